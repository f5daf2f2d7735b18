// Running the program of a :RUN line and reading its output back as profile lines.
#include "vidbatch/profile/profile_program.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/common/words.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/profile/profile_execution.h"

namespace {

constexpr const char* RUN_SEPARATORS = " \t";

// The program word without its directory or drive.
const char* BaseName(const char* program) {
    const char* slash = std::strrchr(program, '\\');
    if (slash != nullptr) return slash + 1;
    const char* colon = std::strrchr(program, ':');
    return colon != nullptr ? colon + 1 : program;
}

// The first of: the base name in the profile directory, the base name along PATH, the
// program word as written. False when none exists.
bool ChooseProgramFile(const DisplayProfile* profile, const char* program, char* chosen, uint32_t size) {
    const char* base = BaseName(program);
    char profileDir[CCHMAXPATH];
    DirectoryOfPath(profile->pszPath, profileDir, sizeof profileDir);
    JoinPath(base, profileDir, chosen, size);
    if (FileExists(chosen)) return true;
    if (kyr::SearchEnvPath("PATH", base, chosen, size) == kyr::NO_ERROR) return true;
    if (std::strlen(program) >= size || !FileExists(program)) return false;
    std::memcpy(chosen, program, std::strlen(program) + 1);
    return true;
}

// A :RUN program that does not run leaves its part of the profile undone: the log says which
// and why, and the run counts it.
void NoteProgramNotRun(const char* program, const std::string& why) {
    std::string text = std::string("The program ") + program + " of a :RUN line was not run: " + why + ".";
    LogLine(text.c_str());
    std::string what = std::string("the :RUN program ") + program;
    NoteUndone(what.c_str(), why.c_str());
}

// The watch over a :RUN program with a time limit: a thread of its own ends the program (and
// the programs it started) when it has not ended its output in time.
struct ProgramWatch {
    kyr::PID pid = 0;
    uint32_t limitMs = 0;
    kyr::HEV outputEnded = nullptr;   // posted by the reader when the output has ended
    kyr::HEV watchEnded = nullptr;    // posted by the watch as its last step
    std::atomic<bool> expired{false};
};

void WatchProgram(void* argument) {
    ProgramWatch* watch = static_cast<ProgramWatch*>(argument);
    if (kyr::WaitEventSem(watch->outputEnded, watch->limitMs) == kyr::ERROR_TIMEOUT) {
        watch->expired = true;
        kyr::EndChild(watch->pid);
    }
    kyr::PostEventSem(watch->watchEnded);
}

constexpr uint32_t kWatchStackSize = 65536;

// Starts the watch; false when it cannot be set up (the program is then ended at once).
bool StartWatch(ProgramWatch& watch) {
    if (kyr::CreateEventSem(&watch.outputEnded, false) != kyr::NO_ERROR) return false;
    if (kyr::CreateEventSem(&watch.watchEnded, false) != kyr::NO_ERROR) return false;
    kyr::TID tid = 0;
    return kyr::CreateThread(WatchProgram, &watch, kWatchStackSize, &tid) == kyr::NO_ERROR;
}

void EndWatch(ProgramWatch& watch, bool started) {
    if (started) {
        kyr::PostEventSem(watch.outputEnded);
        kyr::WaitEventSem(watch.watchEnded, kyr::SEM_INDEFINITE_WAIT);
    }
    if (watch.outputEnded != nullptr) kyr::CloseEventSem(watch.outputEnded);
    if (watch.watchEnded != nullptr) kyr::CloseEventSem(watch.watchEnded);
}

// Drops the lines appended after `keptLast` (none: the profile had no line before).
void DropLinesAfter(DisplayProfile* profile, ProfileLine* keptLast) {
    ProfileLine* dropped = keptLast != nullptr ? keptLast->next : profile->pFirstLine;
    if (keptLast != nullptr) {
        keptLast->next = nullptr;
    } else {
        profile->pFirstLine = nullptr;
    }
    profile->pLastLine = keptLast;
    FreeProfileLines(dropped);
}

}  // namespace

void RunProfileProgram(DisplayProfile* profile, const char* text) {
    std::string line = text;
    char* cursor = line.data();
    const char* program = CutWord(&cursor, RUN_SEPARATORS);
    if (program == nullptr) return;
    char chosen[CCHMAXPATH];
    if (!ChooseProgramFile(profile, program, chosen, sizeof chosen)) {
        NoteProgramNotRun(program, "it cannot be found");
        return;
    }

    // The chosen path, a NUL, each argument after one blank, two NULs.
    std::string block = chosen;
    block += '\0';
    while (const char* word = CutWord(&cursor, RUN_SEPARATORS)) {
        block += ' ';
        block += word;
    }
    block.append(2, '\0');
    // A block that does not fit cannot be handed over whole; such a program is not started.
    if (block.size() > CCHMAXPATH - 1) {
        NoteProgramNotRun(chosen, "its arguments are too long");
        return;
    }

    kyr::HFILE readEnd = 0;
    kyr::HFILE writeEnd = 0;
    kyr::ApiRet rc = kyr::CreatePipe(&readEnd, &writeEnd, 0);
    if (rc != kyr::NO_ERROR) {
        NoteProgramNotRun(chosen, "no pipe for its output, error " + std::to_string(rc) + ", " + SystemErrorText(rc, chosen));
        return;
    }
    // Only the child gets the pipe as its standard output; the installer's own stays as it is.
    kyr::StdHandles handles;
    handles.out = writeEnd;
    kyr::PID pid = 0;
    const bool limited = g_state.ulRunTimeoutSeconds != SETTING_NO_LIMIT;
    // A program that may be stopped leads a group of its own, so that its own children stop too.
    kyr::ApiRet started =
        kyr::ExecProgram(block.data(), handles, &pid, limited ? kyr::ChildGroup::Own : kyr::ChildGroup::Shared);
    // The child now holds the only write end, so the read ends when the program closes it.
    kyr::CloseFile(writeEnd);
    if (started == kyr::NO_ERROR) {
        ProgramWatch watch;
        watch.pid = pid;
        watch.limitMs = limited ? g_state.ulRunTimeoutSeconds * 1000 : 0;
        bool watching = limited && StartWatch(watch);
        if (limited && !watching) {
            watch.expired = true;
            kyr::EndChild(pid);
        }
        ProfileLine* keptLast = profile->pLastLine;
        // Output that is no profile text (it does not start with a section header, or a line
        // is too long) adds nothing; the log says so, since the program may have meant lines.
        ProfileReadNotes notes;
        int32_t read = ReadProfileLines(readEnd, profile->pFirstLine, profile->pLastLine, &notes);
        EndWatch(watch, watching);
        if (watch.expired) {
            uint32_t exitCode = 0;
            kyr::WaitChild(pid, &exitCode);   // it was ended: this does not wait long
            // Output cut off by the end of the program is no whole answer: none of it is used.
            if (read == 0) DropLinesAfter(profile, keptLast);
            std::string limit = std::to_string(g_state.ulRunTimeoutSeconds) + " seconds";
            std::string text = std::string("The program ") + chosen + " of a :RUN line did not end within " + limit +
                               " (VIDMOUNT_RUN_TIMEOUT); it was stopped and its output was not used.";
            LogLine(text.c_str());
            NoteUndone((std::string("the :RUN program ") + chosen).c_str(), ("stopped after " + limit).c_str());
        } else if (read != 0) {
            std::string text = std::string("The output of the program ") + chosen +
                               " of a :RUN line is not profile text (" + std::to_string(read) +
                               (notes.fault.empty() ? "" : ", " + notes.fault) + "); it was not used.";
            LogLine(text.c_str());
        }
    } else {
        NoteProgramNotRun(chosen,
                          "it cannot be started, error " + std::to_string(started) + ", " + SystemErrorText(started, chosen));
    }
    kyr::CloseFile(readEnd);
}
