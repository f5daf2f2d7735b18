// The unpack program run as a child twice per :FILES line: the listing that names the target
// files and the unpack run with its progress and status lines.
#include "vidbatch/transfer/packed_files.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "platform/process.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/transfer/transfer_text.h"

char szUnpackCurrentFile[CCHMAXPATH] = "";

namespace {

constexpr uint32_t MSG_WRONG_UNPACK = 707;
constexpr uint32_t SYS_WRONG_VERSION = 1003;
constexpr uint32_t UNPACK_FAILED = 1;

constexpr uint32_t LISTING_LINE_SIZE = 1024;
constexpr uint32_t STATUS_LINE_SIZE = CCHMAXPATH;
constexpr uint32_t UNPACK_PIPE_SIZE = 8192;
// Output after the answer is not part of the protocol: a child that keeps writing past this
// much is ended rather than read for ever.
constexpr uint32_t MAX_TRAILING_OUTPUT = 65536;

const char* const LISTING_PROGRAM = "UNPACK.EXE";
const char* const UNPACK_PROGRAM = "unpack.exe";

// "UNPACK: what" and CR LF, the form of every failure the program reports without a number.
char* UnpackText(std::string_view what) {
    std::string text = "UNPACK: ";
    text.append(what);
    text += "\r\n";
    return DupString(text.c_str());
}

char* TimeOutText(uint32_t timeoutMs) {
    return UnpackText("no answer within " + std::to_string(timeoutMs / 1000) + " seconds; the program was ended");
}

// A line of at least 8 characters, "SYS" in any case, a colon as the eighth character.
bool IsSysLine(const char* line) {
    return std::strlen(line) >= 8 && (line[0] | 0x20) == 's' && (line[1] | 0x20) == 'y' &&
           (line[2] | 0x20) == 's' && line[7] == ':';
}

uint32_t SysLineNumber(const char* line) {
    char digits[5];
    std::memcpy(digits, line + 3, 4);
    digits[4] = '\0';
    return static_cast<uint32_t>(std::strtoul(digits, nullptr, 10));
}


// The directory the listed names are put under; a bare drive is its root, in root mode.
std::string ListingBase(const char* targetDir, bool* rootMode) {
    std::string base = UnpackTarget(targetDir);
    *rootMode = HasDriveLetter(targetDir) && targetDir[2] == '\0';
    if (*rootMode || kyr::FindLastNameChar(base, "\\") != base.size() - 1) base += '\\';
    return base;
}

// The part of a "->" line that goes below the base.
std::string_view ListedName(std::string_view line, bool rootMode) {
    std::string_view stored = line.substr(2);
    size_t lastSlash = kyr::FindLastNameChar(line, "\\");
    bool driveForm = stored.size() >= 2 && stored[1] == ':' && !g_state.abDbcsLead[static_cast<unsigned char>(stored[0])];
    if (driveForm) {
        std::string_view rest = stored.substr(2);
        if (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
        return rootMode || lastSlash == std::string_view::npos ? rest : line.substr(lastSlash + 1);
    }
    if (!stored.empty() && stored[0] == '\\') return rootMode ? stored.substr(1) : line.substr(lastSlash + 1);
    return stored;
}

// A name that stays below the base: no empty, "." or ".." component and no drive inside.
bool StaysBelowBase(std::string_view name) {
    if (kyr::FindNameChar(name, ":") != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = kyr::FindNameChar(name, "\\", start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The source's own name: after its last backslash, else after its last colon.
std::string_view SourceName(std::string_view source) {
    size_t at = kyr::FindLastNameChar(source, "\\");
    if (at == std::string_view::npos) at = kyr::FindLastNameChar(source, ":");
    return at == std::string_view::npos ? source : source.substr(at + 1);
}

uint32_t AppendTarget(const std::string& base, std::string_view name, TargetFile*& head, TargetFile*& tail,
                      char** errorText) {
    std::string path = kyr::ToUpperName(base + std::string(name));
    if (path.size() >= CCHMAXPATH) {
        *errorText = UpdateFailedText(kyr::ERROR_FILENAME_EXCED_RANGE, path.c_str());
        return kyr::ERROR_FILENAME_EXCED_RANGE;
    }
    // A name listed twice is one target: set aside once, settled once.
    for (const TargetFile* listed = head; listed != nullptr; listed = listed->next)
        if (path == listed->pszTargetPath) return 0;
    TargetFile* file = new (AllocMem(sizeof(TargetFile))) TargetFile{};
    file->pszTargetPath = DupString(path.c_str());
    if (tail != nullptr) {
        tail->next = file;
    } else {
        head = file;
    }
    tail = file;
    return 0;
}

// True when the unpack program reads the text back as it stands: the argument block is split
// at blanks and tabs, and the program joins the words again with one blank, so a tab, blanks
// in a row, a blank at either end or a last word "/SHOW" would give another path or another
// command.
bool PassesArgumentBlock(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find('\t') != std::string_view::npos ||
        text.find("  ") != std::string_view::npos)
        return false;
    size_t blank = text.rfind(' ');
    return blank == std::string_view::npos || !kyr::EqualNameNoCase(text.substr(blank + 1), "/SHOW");
}

// Logs the system's message for a failed start, naming the program.
void LogStartFailure(kyr::ApiRet rc, const char* program) {
    SetMsgInsert(program);
    ReportError(rc, nullptr, REPORT_SYSMSG | REPORT_LOG, 0);
}

kyr::ApiRet StartChild(const char* program, const std::string& arguments, kyr::HFILE writeEnd, kyr::PID* pid) {
    std::string block = program;
    block += '\0';
    block += arguments;
    block.append(2, '\0');
    kyr::StdHandles handles;
    handles.out = writeEnd;
    handles.err = writeEnd;
    // Its own group, so that ending it also ends whatever it started.
    return kyr::ExecProgram(block.data(), handles, pid, kyr::ChildGroup::Own);
}

// Reads what the child still writes up to its end and waits for it; a child that stays
// silent (or was already found silent) or writes on and on is ended first. True when the
// child ended through its own exit.
bool ReapChild(kyr::PID pid, kyr::HFILE pipe, uint32_t timeoutMs, bool silent) {
    bool end = silent;
    uint32_t trailing = 0;
    while (!end) {
        char buffer[4096];
        uint32_t got = 0;
        kyr::ApiRet rc = kyr::ReadPipeBuffered(pipe, buffer, sizeof buffer, &got, timeoutMs);
        if (rc == kyr::ERROR_TIMEOUT) end = true;
        if (rc != kyr::NO_ERROR || got == 0) break;
        trailing += got;
        end = trailing > MAX_TRAILING_OUTPUT;
    }
    if (end) kyr::EndChild(pid);
    uint32_t exitCode = 0;
    bool exited = false;
    kyr::WaitChild(pid, &exitCode, &exited);
    return exited;
}

// Reads one line into `buffer`; with `cut` the rest of a line too long for it is dropped.
int32_t ReadLine(kyr::HFILE pipe, char* buffer, uint32_t size, uint32_t timeoutMs, bool cut) {
    if (size < 2) return PIPE_LINE_END;   // no room for a character
    uint32_t kept = 0;
    bool full = false;
    for (;;) {
        char c = 0;
        uint32_t got = 0;
        kyr::ApiRet rc = kyr::ReadPipeBuffered(pipe, &c, 1, &got, timeoutMs);
        if (rc == kyr::ERROR_TIMEOUT) return PIPE_LINE_TIMED_OUT;
        if (rc != kyr::NO_ERROR || got == 0) {
            if (kept == 0 && !full) return PIPE_LINE_END;
            break;
        }
        if (c == '\r' || c == 0x1A) break;
        if (c == '\n') continue;
        if (full) continue;
        buffer[kept++] = c;
        if (kept == size - 1) {
            if (!cut) break;
            full = true;
        }
    }
    buffer[kept] = '\0';
    return static_cast<int32_t>(kept);
}

// Drops the child's output up to and including the first line feed.
int32_t DropBanner(kyr::HFILE pipe, uint32_t timeoutMs) {
    for (;;) {
        char c = 0;
        uint32_t got = 0;
        kyr::ApiRet rc = kyr::ReadPipeBuffered(pipe, &c, 1, &got, timeoutMs);
        if (rc == kyr::ERROR_TIMEOUT) return PIPE_LINE_TIMED_OUT;
        if (rc != kyr::NO_ERROR || got == 0) return PIPE_LINE_END;
        if (c == '\n') return 0;
    }
}

// The listing's lines after the banner, appended as target files.
uint32_t ReadListing(kyr::HFILE pipe, uint32_t timeoutMs, const char* sourcePath, const char* targetDir,
                     TargetFile*& head, TargetFile*& tail, char** errorText, bool* timedOut) {
    char line[LISTING_LINE_SIZE];
    int32_t length = ReadPipeLine(pipe, line, sizeof line, timeoutMs);
    *timedOut = length == PIPE_LINE_TIMED_OUT;
    if (*timedOut) {
        *errorText = TimeOutText(timeoutMs);
        return UNPACK_FAILED;
    }
    if (length == PIPE_LINE_END) {
        // Without a listing nothing could be set aside before the unpack: no transfer.
        *errorText = UnpackText(std::string(sourcePath) + " /SHOW gave no answer");
        return UNPACK_FAILED;
    }
    if (IsSysLine(line)) {
        uint32_t number = SysLineNumber(line);
        *errorText = number == SYS_WRONG_VERSION ? MessageText(MSG_WRONG_UNPACK) : DupString(line);
        return number != 0 ? number : UNPACK_FAILED;
    }
    bool rootMode = false;
    std::string base = ListingBase(targetDir, &rootMode);
    bool listed = false;
    uint32_t result = 0;
    while (result == 0) {
        length = ReadPipeLine(pipe, line, sizeof line, timeoutMs);
        if (length == PIPE_LINE_TIMED_OUT) {
            *timedOut = true;
            *errorText = TimeOutText(timeoutMs);
            return UNPACK_FAILED;
        }
        if (length == PIPE_LINE_END) break;
        if (line[0] == '-' && line[1] == '>') {
            listed = true;
            std::string_view name = ListedName(line, rootMode);
            if (!StaysBelowBase(name)) {
                *errorText = UnpackText(std::string("a listed name leaves the target directory: ") + line);
                return kyr::ERROR_INVALID_NAME;
            }
            result = AppendTarget(base, name, head, tail, errorText);
        } else if (IsSysLine(line) && SysLineNumber(line) != 0) {
            *errorText = DupString(line);
            result = SysLineNumber(line);
        }
    }
    if (result == 0 && !listed) result = AppendTarget(base, SourceName(sourcePath), head, tail, errorText);
    return result;
}

// A listing started before its turn: the child runs while the installer still works on the
// :FILES line before. Only the source path goes into its command line.
struct ListingAhead {
    std::string sourcePath;
    kyr::PID pid = 0;
    kyr::HFILE readEnd = 0;
    bool running = false;
};
ListingAhead g_listingAhead;

// Starts the program with its standard output and error on a new pipe of `pipeSize` bytes
// (0: the system's default) and keeps its read end; `*startFailed` tells a failed start from
// a pipe that could not be made.
kyr::ApiRet StartOnPipe(const char* program, const std::string& arguments, uint32_t pipeSize, kyr::HFILE* readEnd,
                        kyr::PID* pid, bool* startFailed = nullptr) {
    if (startFailed != nullptr) *startFailed = false;
    kyr::HFILE writeEnd = 0;
    kyr::ApiRet rc = kyr::CreatePipe(readEnd, &writeEnd, pipeSize);
    if (rc != kyr::NO_ERROR) return rc;
    rc = StartChild(program, arguments, writeEnd, pid);
    // The child holds the only write end: its output ends when it ends, and a silent child is
    // caught by the time-out.
    kyr::CloseFile(writeEnd);
    if (rc != kyr::NO_ERROR) {
        if (startFailed != nullptr) *startFailed = true;
        kyr::CloseFile(*readEnd);
    }
    return rc;
}

// Starts "UNPACK.EXE SOURCE /SHOW".
kyr::ApiRet StartListing(const char* sourcePath, kyr::HFILE* readEnd, kyr::PID* pid, bool* startFailed) {
    return StartOnPipe(LISTING_PROGRAM, std::string(sourcePath) + " /SHOW", 0, readEnd, pid, startFailed);
}

// The listing started ahead for `sourcePath`, handed over; one for another source is ended.
bool TakeListingAhead(const char* sourcePath, kyr::HFILE* readEnd, kyr::PID* pid) {
    if (!g_listingAhead.running) return false;
    if (g_listingAhead.sourcePath != sourcePath) {
        DropListingAhead();
        return false;
    }
    *readEnd = g_listingAhead.readEnd;
    *pid = g_listingAhead.pid;
    g_listingAhead.running = false;
    return true;
}

}  // namespace

void ListPackedFileAhead(const char* sourcePath) {
    DropListingAhead();
    if (!FileExists(sourcePath) || !PassesArgumentBlock(sourcePath)) return;
    bool startFailed = false;
    if (StartListing(sourcePath, &g_listingAhead.readEnd, &g_listingAhead.pid, &startFailed) != kyr::NO_ERROR) return;
    g_listingAhead.sourcePath = sourcePath;
    g_listingAhead.running = true;
}

void DropListingAhead() {
    if (!g_listingAhead.running) return;
    g_listingAhead.running = false;
    ReapChild(g_listingAhead.pid, g_listingAhead.readEnd, UnpackTimeoutMs(), true);
    kyr::CloseFile(g_listingAhead.readEnd);
}

std::string UnpackTarget(const char* targetDir) {
    if (HasDriveLetter(targetDir)) return targetDir;
    return std::string(1, g_state.szTargetDrive[0]) + ":" + targetDir;
}

void FreeTargetFiles(TargetFile*& head, TargetFile*& tail) {
    while (head != nullptr) {
        TargetFile* next = head->next;
        FreeMem(head->pszSetAsidePath);
        FreeMem(head->pszTargetPath);
        FreeMem(head);
        head = next;
    }
    tail = nullptr;
}

uint32_t UnpackTimeoutMs() {
    return g_state.ulUnpackTimeoutSeconds * 1000;
}

int32_t ReadPipeLine(kyr::HFILE pipe, char* buffer, uint32_t size, uint32_t timeoutMs) {
    return ReadLine(pipe, buffer, size, timeoutMs, false);
}

uint32_t ReadUnpackStatus(kyr::HFILE pipe, uint32_t timeoutMs, char** errorText, bool* timedOut) {
    *timedOut = false;
    char line[STATUS_LINE_SIZE];
    for (;;) {
        int32_t length = ReadLine(pipe, line, sizeof line, timeoutMs, true);
        if (length == PIPE_LINE_TIMED_OUT) {
            *timedOut = true;
            *errorText = TimeOutText(timeoutMs);
            return UNPACK_FAILED;
        }
        if (length == PIPE_LINE_END) {
            *errorText = UnpackText("the program ended without a status line");
            return UNPACK_FAILED;
        }
        if (line[0] == '-') {
            const char* file = length >= 2 ? line + 2 : "";
            LogLine(file);
            CopyText(szUnpackCurrentFile, sizeof szUnpackCurrentFile, file);
            continue;
        }
        if (line[0] == ' ') return 0;
        if (IsSysLine(line)) {
            std::string text = std::string(szUnpackCurrentFile) + "\r\n" + line;
            *errorText = DupString(text.c_str());
            uint32_t number = SysLineNumber(line);
            // A "SYS" line always reports a failure, whatever number it carries.
            return number != 0 ? number : UNPACK_FAILED;
        }
        *errorText = UnpackText(line);
        return UNPACK_FAILED;
    }
}

uint32_t ListPackedFile(const char* sourcePath, const char* targetDir, TargetFile*& head, TargetFile*& tail,
                        char** errorText) {
    *errorText = nullptr;
    if (!FileExists(sourcePath)) {
        *errorText = MessageText(MSG_FILE_MISSING, sourcePath);
        return kyr::ERROR_FILE_NOT_FOUND;
    }
    // Refused before anything is listed, set aside or made: the installer would check and set
    // aside other files than the ones the program writes.
    for (const std::string& path : {std::string(sourcePath), UnpackTarget(targetDir)}) {
        if (PassesArgumentBlock(path)) continue;
        std::string text = "The path \"" + path + "\" of the :FILES line of " + sourcePath +
                           " cannot be handed to the unpack program as it stands (it holds a tab, blanks in a row, "
                           "a blank at an end or a last word /SHOW); nothing of it was transferred.";
        *errorText = DupString(text.c_str());
        return kyr::ERROR_INVALID_NAME;
    }
    kyr::HFILE readEnd = 0;
    kyr::PID pid = 0;
    if (!TakeListingAhead(sourcePath, &readEnd, &pid)) {
        bool startFailed = false;
        kyr::ApiRet rc = StartListing(sourcePath, &readEnd, &pid, &startFailed);
        if (rc != kyr::NO_ERROR && startFailed) {
            LogStartFailure(rc, LISTING_PROGRAM);
            *errorText = MessageText(MSG_UNPACK_NOT_RUN);
        }
        if (rc != kyr::NO_ERROR) return rc;
    }
    uint32_t timeoutMs = UnpackTimeoutMs();
    bool timedOut = false;
    uint32_t result = ReadListing(readEnd, timeoutMs, sourcePath, targetDir, head, tail, errorText, &timedOut);
    bool exited = ReapChild(pid, readEnd, timeoutMs, timedOut);
    kyr::CloseFile(readEnd);
    // A listing whose program was ended from outside may lack names, and a file it does not
    // name is not set aside before the unpack: no transfer.
    if (result == 0 && !exited) {
        *errorText = UnpackText(std::string(sourcePath) + " /SHOW was ended before its listing was complete");
        result = UNPACK_FAILED;
    }
    if (result != 0) FreeTargetFiles(head, tail);
    return result;
}

uint32_t UnpackFile(const char* sourcePath, const char* targetDir, char** errorText) {
    *errorText = nullptr;
    kyr::HFILE readEnd = 0;
    kyr::PID pid = 0;
    kyr::ApiRet rc =
        StartOnPipe(UNPACK_PROGRAM, std::string(sourcePath) + " " + UnpackTarget(targetDir), UNPACK_PIPE_SIZE, &readEnd, &pid);
    if (rc != kyr::NO_ERROR) {
        LogStartFailure(rc, UNPACK_PROGRAM);
        return MSG_UNPACK_NOT_RUN;
    }
    uint32_t timeoutMs = UnpackTimeoutMs();
    bool timedOut = DropBanner(readEnd, timeoutMs) == PIPE_LINE_TIMED_OUT;
    uint32_t result = UNPACK_FAILED;
    if (timedOut) {
        *errorText = TimeOutText(timeoutMs);
    } else {
        result = ReadUnpackStatus(readEnd, timeoutMs, errorText, &timedOut);
    }
    bool exited = ReapChild(pid, readEnd, timeoutMs, timedOut);
    kyr::CloseFile(readEnd);
    return result == 0 && !exited ? UNPACK_FAILED : result;
}
