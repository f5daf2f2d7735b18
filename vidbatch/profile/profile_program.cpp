// Running the program of a :RUN line and reading its output back as profile lines.
#include "vidbatch/profile/profile_program.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"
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

// How taking a program's output ended.
enum class OutputEnd { Whole, TimeLimit, SizeLimit, Failed };

using Clock = std::chrono::steady_clock;

// Takes the program's output up to its end, but no longer than `seconds` and no more than
// RUN_OUTPUT_LIMIT bytes: a program that never ends its output (or leaves a program of its
// own holding it) cannot hold up the install, nor one that prints without end fill its memory.
OutputEnd TakeOutput(kyr::HFILE pipe, uint32_t seconds, std::string& output, kyr::ApiRet* error) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    char buffer[READ_BUFFER_SIZE];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return OutputEnd::TimeLimit;
        uint32_t got = 0;
        *error = kyr::ReadPipe(pipe, buffer, sizeof buffer, &got, static_cast<uint32_t>(left));
        if (*error == kyr::ERROR_TIMEOUT) return OutputEnd::TimeLimit;
        if (*error != kyr::NO_ERROR) return OutputEnd::Failed;
        if (got == 0) return OutputEnd::Whole;
        if (output.size() + got > RUN_OUTPUT_LIMIT) return OutputEnd::SizeLimit;
        output.append(buffer, got);
    }
}

// A program stopped at a limit: its output is no whole answer, none of it is used, and the
// profile's part that the program was to give is undone.
void NoteProgramStopped(const char* program, const std::string& limit, const std::string& cause) {
    std::string text = std::string("The program ") + program + " of a :RUN line " + limit +
                       "; it was stopped and its output was not used.";
    LogLine(text.c_str());
    NoteUndone((std::string("the :RUN program ") + program).c_str(), cause.c_str());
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
    // The program leads a group of its own, so that stopping it stops the programs it started.
    kyr::ApiRet started = kyr::ExecProgram(block.data(), handles, &pid, kyr::ChildGroup::Own);
    // The child now holds the only write end, so the output ends when the program closes it.
    kyr::CloseFile(writeEnd);
    if (started != kyr::NO_ERROR) {
        NoteProgramNotRun(chosen,
                          "it cannot be started, error " + std::to_string(started) + ", " + SystemErrorText(started, chosen));
        kyr::CloseFile(readEnd);
        return;
    }
    std::string output;
    kyr::ApiRet error = kyr::NO_ERROR;
    const uint32_t seconds = g_state.ulRunTimeoutSeconds;
    OutputEnd end = TakeOutput(readEnd, seconds, output, &error);
    kyr::CloseFile(readEnd);
    if (end != OutputEnd::Whole) {
        kyr::EndChild(pid);
        uint32_t exitCode = 0;
        kyr::WaitChild(pid, &exitCode);   // it was ended: this does not wait long
    }
    switch (end) {
    case OutputEnd::TimeLimit:
        NoteProgramStopped(chosen, "did not end within " + std::to_string(seconds) + " seconds (VIDMOUNT_RUN_TIMEOUT)",
                           "stopped after " + std::to_string(seconds) + " seconds");
        return;
    case OutputEnd::SizeLimit:
        NoteProgramStopped(chosen, "printed more than " + std::to_string(RUN_OUTPUT_LIMIT) + " bytes",
                           "stopped after more than " + std::to_string(RUN_OUTPUT_LIMIT) + " bytes of output");
        return;
    case OutputEnd::Failed:
        NoteProgramStopped(chosen, "gave output that could not be read, error " + std::to_string(error),
                           "its output could not be read, error " + std::to_string(error));
        return;
    case OutputEnd::Whole:
        break;
    }
    // Output that is no profile text (it does not start with a section header, or a line is
    // too long) adds nothing; the log says so, since the program may have meant lines.
    ProfileInput input(output);
    ProfileReadNotes notes;
    int32_t read = ReadProfileLines(input, profile->pFirstLine, profile->pLastLine, &notes);
    if (read != 0) {
        std::string text = std::string("The output of the program ") + chosen + " of a :RUN line is not profile text (" +
                           std::to_string(read) + (notes.fault.empty() ? "" : ", " + notes.fault) + "); it was not used.";
        LogLine(text.c_str());
    }
}
