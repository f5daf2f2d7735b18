// Processes and pipes: program start-up, child programs, anonymous pipes and the one way out.
#pragma once
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace kyr {

// First call of every KYR program: RequireMachine (exit 125 on a missing or invalid
// machine), then argv[0] is replaced by the program's KYR path (the KYR form of the host
// path of argv[0] when it lies on a drive, else the current directory and its base name;
// a KYR path passed by a KYR parent stays). Also arranges that the terminal is restored
// on every way out of the process.
void StartKyrProgram(int argc, char** argv);

// The program's KYR path as StartKyrProgram worked it out.
const std::string& ProgramKyrPath();

// The standard handles a child receives; the parent's own handles are never changed.
struct StdHandles {
    HFILE in = HFILE_STDIN;
    HFILE out = HFILE_STDOUT;
    HFILE err = HFILE_STDERR;
};

using PID = uint32_t;

// Whether a child joins the caller's process group or leads one of its own, so that
// EndChild also reaches the programs it starts in turn.
enum class ChildGroup { Shared, Own };

// Starts a KYR program asynchronously. `argBlock` is the program's path, a NUL, the
// argument text, two NULs; the child gets argv[0] = the program's qualified KYR path and
// the argument text split at blanks, the KYR environment, and `handles`. A program file
// that is missing gives 2, one that cannot be run 193.
ApiRet ExecProgram(const char* argBlock, const StdHandles& handles, PID* pid,
                   ChildGroup group = ChildGroup::Shared);

// Ends a child at once (with its whole group when it leads its own); 87 for no such child.
// The child must still be waited for with WaitChild.
ApiRet EndChild(PID pid);

// Waits for a child and gives its exit code (a signal's number plus 128 for a killed one);
// `exited`, when given, tells whether the child ended through its own exit, not a signal.
ApiRet WaitChild(PID pid, uint32_t* exitCode, bool* exited = nullptr);

// An anonymous pipe; `size` 0 is the host's default. Both ends are closed on exec, so a
// child holds only the ends handed to it.
ApiRet CreatePipe(HFILE* readEnd, HFILE* writeEnd, uint32_t size);

// Reads what a pipe holds, at most `length` bytes, waiting at most `timeoutMs` for the first
// byte: 640 when none came in time; `*actual` 0 at the end of the pipe (no writer left).
ApiRet ReadPipe(HFILE pipe, void* buffer, uint32_t length, uint32_t* actual, uint32_t timeoutMs);

// ReadPipe for a reader that takes a pipe's output in small pieces (a byte at a time, say):
// the pipe is read in blocks, and what a block brings beyond the piece asked for is kept for
// the next call on the same handle, so that a line costs one wait and one read, not one per
// byte. Every read of such a pipe goes through here; CloseFile drops what is kept.
ApiRet ReadPipeBuffered(HFILE pipe, void* buffer, uint32_t length, uint32_t* actual, uint32_t timeoutMs);
// Drops what ReadPipeBuffered keeps for a handle (CloseFile does this).
void ForgetPipeBuffer(HFILE pipe);

// A new handle for the same open file.
ApiRet DupHandle(HFILE handle, HFILE* newHandle);

// Ends the process at once from any thread: restores the terminal, writes the trace's
// screen and "exit CODE" lines, writes the program's exit note (below) on standard error and
// exits with `code`.
[[noreturn]] void ExitProcess(uint32_t code);

// The program's last words: ExitProcess calls `note` with the exit code and whether standard
// error is a terminal, and writes the text it returns (nothing when empty) on standard error
// as the very last output of the process. Set once, early; nullptr removes it.
using ExitNote = std::string (*)(uint32_t code, bool stderrIsTerminal);
void SetExitNote(ExitNote note);

}  // namespace kyr
