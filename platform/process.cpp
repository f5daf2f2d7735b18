// Program start-up, child programs started with chosen standard handles, pipes and the one
// way out of the process (handle duplication is with the file handles, in files.cpp).
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host_file.h"
#include "platform/machine.h"
#include "platform/names.h"
#include "platform/nls.h"
#include "platform/paths.h"
#include "platform/trace.h"

extern char** environ;

namespace kyr {

namespace {

std::string programKyrPath;
std::atomic<ExitNote> exitNote{nullptr};

// The exit note, written after the terminal is restored so that it stays on the screen.
void WriteExitNote(uint32_t code) {
    ExitNote note = exitNote.load();
    if (note == nullptr) return;
    std::string text = note(code, isatty(STDERR_FILENO) == 1);
    WriteAll(STDERR_FILENO, text.data(), text.size(), nullptr);
}

// A path a KYR parent passed as argv[0]: "X:\...".
bool IsQualifiedKyrPath(const char* path) {
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// The KYR path of the program from the host form of argv[0]: made absolute against the host
// working directory without following links; off the drives, the current KYR directory and
// the base name.
std::string KyrPathOfHostProgram(const char* argv0) {
    std::error_code error;
    std::filesystem::path host(argv0);
    if (host.is_relative()) host = std::filesystem::current_path(error) / host;
    host = host.lexically_normal();
    std::string kyrPath;
    if (HostToKyrPath(host.string(), kyrPath)) return kyrPath;
    std::string base = host.filename().string();
    std::string baseBytes;
    if (!Utf8ToCodePage(base, QueryCodePage(), baseBytes)) baseBytes = base;
    char full[KYR_MAX_PATH];
    if (QueryFullPath(baseBytes.c_str(), full, sizeof full) != NO_ERROR) return baseBytes;
    return full;
}

void RestoreTerminalAtExit() {
    RestoreTerminal();
}

// The terminal is put back before the signal takes its default course (the handler is reset
// on entry, so raising the signal again ends the process the way it would have ended).
void RestoreTerminalOnSignal(int signalNumber) {
    RestoreTerminal();
    raise(signalNumber);
}

void ArrangeTerminalRestore() {
    static bool arranged = false;
    if (arranged) return;
    arranged = true;
    std::atexit(RestoreTerminalAtExit);
    struct sigaction action = {};
    action.sa_handler = RestoreTerminalOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    // Every signal whose default course ends the process and that a program meets in
    // practice: the keyboard's interrupt and quit keys, a hang-up, a request to end, a crash.
    for (int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction previous = {};
        sigaction(signalNumber, nullptr, &previous);
        // A signal the caller of this program chose to ignore stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

// Finds the host file of the program named in an argument block and its qualified KYR path.
// A bare name (no backslash or colon) is looked for along the KYR environment's PATH.
ApiRet FindProgram(const std::string& program, std::string& kyrPath, std::string& hostPath) {
    char full[KYR_MAX_PATH];
    ApiRet rc;
    if (FindNameChar(program, "\\:") == std::string::npos) {
        rc = SearchEnvPath("PATH", program.c_str(), full, sizeof full);
        if (rc == ERROR_ENVVAR_NOT_FOUND) rc = ERROR_FILE_NOT_FOUND;   // no PATH: nowhere to look
    } else {
        rc = QueryFullPath(program.c_str(), full, sizeof full);
    }
    if (rc != NO_ERROR) return rc;
    kyrPath = full;
    rc = ResolveHostPath(full, hostPath);
    if (rc != NO_ERROR) return rc;
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return MapHostError(errno);
    if (!S_ISREG(info.st_mode) || access(hostPath.c_str(), X_OK) != 0) return ERROR_BAD_EXE_FORMAT;
    return NO_ERROR;
}

std::vector<std::string> SplitAtBlanks(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Spawns `hostPath` with `argv` and the three handles as its standard input, output and
// error. The handles are first copied above the standard numbers, so that any mix of them
// (standard output as the child's error, the handles swapped) arrives as asked.
ApiRet Spawn(const std::string& hostPath, std::vector<char*>& argv, const StdHandles& handles,
             ChildGroup group, pid_t* child) {
    const HFILE wanted[3] = {handles.in, handles.out, handles.err};
    int copies[3] = {-1, -1, -1};
    ApiRet rc = NO_ERROR;
    for (int i = 0; i < 3 && rc == NO_ERROR; ++i) {
        copies[i] = fcntl(static_cast<int>(wanted[i]), F_DUPFD_CLOEXEC, 3);
        if (copies[i] < 0) rc = MapHostError(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (rc == NO_ERROR) {
        posix_spawn_file_actions_init(&actions);
        for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, copies[i], i);
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signalNumber : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
            sigaddset(&defaults, signalNumber);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (group == ChildGroup::Own) {
            posix_spawnattr_setpgroup(&attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attributes, flags);
        int error = posix_spawn(child, hostPath.c_str(), &actions, &attributes, argv.data(), environ);
        if (error != 0)
            rc = (error == ENOEXEC || error == EACCES || error == ENOENT) ? ERROR_BAD_EXE_FORMAT
                                                                          : MapHostError(error);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    for (int copy : copies)
        if (copy >= 0) close(copy);
    return rc;
}

}  // namespace

void StartKyrProgram(int argc, char** argv) {
    RequireMachine();
    ArrangeTerminalRestore();
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) return;
    programKyrPath = IsQualifiedKyrPath(argv[0]) ? argv[0] : KyrPathOfHostProgram(argv[0]);
    argv[0] = programKyrPath.data();
}

const std::string& ProgramKyrPath() {
    return programKyrPath;
}

ApiRet ExecProgram(const char* argBlock, const StdHandles& handles, PID* pid, ChildGroup group) {
    if (argBlock == nullptr || pid == nullptr || *argBlock == '\0') return ERROR_INVALID_PARAMETER;
    std::string program(argBlock);
    const char* argumentText = argBlock + program.size() + 1;
    std::string kyrPath, hostPath;
    ApiRet rc = FindProgram(program, kyrPath, hostPath);
    if (rc != NO_ERROR) return rc;

    std::vector<std::string> words = SplitAtBlanks(argumentText);
    words.insert(words.begin(), kyrPath);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    rc = Spawn(hostPath, argv, handles, group, &child);
    if (rc != NO_ERROR) return rc;
    *pid = static_cast<PID>(child);
    return NO_ERROR;
}

ApiRet WaitChild(PID pid, uint32_t* exitCode, bool* exited) {
    if (exitCode == nullptr) return ERROR_INVALID_PARAMETER;
    int status = 0;
    pid_t rc;
    do rc = waitpid(static_cast<pid_t>(pid), &status, 0);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return errno == ECHILD ? ERROR_INVALID_PARAMETER : MapHostError(errno);
    if (exited != nullptr) *exited = WIFEXITED(status);
    if (WIFEXITED(status))
        *exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else
        *exitCode = 128 + static_cast<uint32_t>(WTERMSIG(status));
    return NO_ERROR;
}

ApiRet EndChild(PID pid) {
    if (pid == 0) return ERROR_INVALID_PARAMETER;
    // A child that leads its own group takes the programs it started along.
    if (kill(-static_cast<pid_t>(pid), SIGKILL) == 0) return NO_ERROR;
    if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) return NO_ERROR;
    return errno == ESRCH ? ERROR_INVALID_PARAMETER : MapHostError(errno);
}

ApiRet ReadPipe(HFILE pipe, void* buffer, uint32_t length, uint32_t* actual, uint32_t timeoutMs) {
    if (actual == nullptr) return ERROR_INVALID_PARAMETER;
    *actual = 0;
    struct pollfd wanted = {static_cast<int>(pipe), POLLIN, 0};
    int ready;
    do ready = poll(&wanted, 1, timeoutMs > INT32_MAX ? INT32_MAX : static_cast<int>(timeoutMs));
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return MapHostError(errno);
    if (ready == 0) return ERROR_TIMEOUT;
    ssize_t got;
    do got = read(static_cast<int>(pipe), buffer, length);
    while (got < 0 && errno == EINTR);
    if (got < 0) return MapHostError(errno);
    *actual = static_cast<uint32_t>(got);
    return NO_ERROR;
}

namespace {

std::mutex g_pipeMutex;
std::map<HFILE, std::string> g_pipeBuffers;   // bytes read from a pipe and not yet asked for

}  // namespace

ApiRet ReadPipeBuffered(HFILE pipe, void* buffer, uint32_t length, uint32_t* actual, uint32_t timeoutMs) {
    if (actual == nullptr) return ERROR_INVALID_PARAMETER;
    *actual = 0;
    std::lock_guard<std::mutex> lock(g_pipeMutex);
    std::string& kept = g_pipeBuffers[pipe];
    if (kept.empty()) {
        char block[4096];
        uint32_t got = 0;
        ApiRet rc = ReadPipe(pipe, block, sizeof block, &got, timeoutMs);
        if (rc != NO_ERROR) return rc;
        kept.assign(block, got);
    }
    uint32_t given = std::min<uint32_t>(length, static_cast<uint32_t>(kept.size()));
    std::memcpy(buffer, kept.data(), given);
    kept.erase(0, given);
    *actual = given;
    return NO_ERROR;
}

void ForgetPipeBuffer(HFILE pipe) {
    std::lock_guard<std::mutex> lock(g_pipeMutex);
    g_pipeBuffers.erase(pipe);
}

ApiRet CreatePipe(HFILE* readEnd, HFILE* writeEnd, uint32_t size) {
    if (readEnd == nullptr || writeEnd == nullptr) return ERROR_INVALID_PARAMETER;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return MapHostError(errno);
    // The host may refuse the size (above its limit); the default pipe then serves.
    if (size > 0) fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size));
    *readEnd = static_cast<HFILE>(ends[0]);
    *writeEnd = static_cast<HFILE>(ends[1]);
    return NO_ERROR;
}

void ExitProcess(uint32_t code) {
    static std::atomic<bool> ending{false};
    thread_local bool endingHere = false;
    if (ending.exchange(true)) {
        // Re-entered on this thread's way out: leave at once. Another thread that is ending
        // the process finishes the job; this one waits for it.
        if (endingHere) _exit(static_cast<int>(code));
        for (;;) pause();
    }
    endingHere = true;
    RestoreTerminal();
    TraceScreen();
    TraceLine("exit " + std::to_string(code));
    std::fflush(nullptr);
    WriteExitNote(code);
    _exit(static_cast<int>(code));
}

void SetExitNote(ExitNote note) {
    exitNote.store(note);
}

}  // namespace kyr
