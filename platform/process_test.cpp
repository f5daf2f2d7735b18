// Tests of program start-up, child programs with chosen handles, pipes and the way out.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/testing/test_machine.h"
#include "platform/threads.h"

namespace fs = std::filesystem;

namespace {

// Reads a descriptor to its end and closes it.
std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

std::string ArgBlock(const std::string& program, const std::string& arguments) {
    std::string block = program;
    block += '\0';
    block += arguments;
    block += '\0';
    block += '\0';
    return block;
}

class ProcessTest : public ::testing::Test {
protected:
    // Places an executable file at a KYR path of the machine.
    void WriteProgram(const std::string& kyrPath, const std::string& content) {
        machine.WriteFile(kyrPath, content);
        fs::permissions(machine.HostPath(kyrPath), fs::perms::owner_all);
    }
    void CopyShowArgs(const std::string& kyrPath) {
        machine.MakeDir(kyrPath.substr(0, kyrPath.rfind('\\')));
        fs::copy_file(KYR_BIN_DIR "/kyr_test_show_args", machine.HostPath(kyrPath));
    }

    kyr::testing::TestMachine machine;
};

TEST_F(ProcessTest, ChildWritesIntoAPipeGivenAsItsOutput) {
    WriteProgram("C:\\KYR\\HELLO.CMD", "#!/bin/sh\necho \"hello $1 $KYR_MACHINE\"\nexit 5\n");
    kyr::HFILE readEnd = 0, writeEnd = 0;
    ASSERT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
    struct stat before;
    ASSERT_EQ(fstat(STDOUT_FILENO, &before), 0);

    kyr::StdHandles handles;
    handles.out = writeEnd;
    kyr::PID pid = 0;
    std::string block = ArgBlock("C:\\KYR\\HELLO.CMD", " world");
    ASSERT_EQ(kyr::ExecProgram(block.c_str(), handles, &pid), kyr::NO_ERROR);
    close(static_cast<int>(writeEnd));

    // The child holds the only write end: the read ends when the child has ended.
    EXPECT_EQ(ReadToEnd(static_cast<int>(readEnd)), "hello world " + machine.Dir() + "\n");
    uint32_t exitCode = 0;
    ASSERT_EQ(kyr::WaitChild(pid, &exitCode), kyr::NO_ERROR);
    EXPECT_EQ(exitCode, 5u);
    struct stat after;
    ASSERT_EQ(fstat(STDOUT_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

// Runs the program of an argument block with pipes as its standard input and output and gives
// what it wrote: the test program that shows its arguments, which ends with exit code 3.
std::string ShowArgsOutput(const std::string& program, const std::string& arguments) {
    kyr::HFILE readEnd = 0, writeEnd = 0, inRead = 0, inWrite = 0;
    if (kyr::CreatePipe(&readEnd, &writeEnd, 0) != kyr::NO_ERROR || kyr::CreatePipe(&inRead, &inWrite, 0) != kyr::NO_ERROR) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    kyr::StdHandles handles;
    handles.in = inRead;
    handles.out = writeEnd;
    kyr::PID pid = 0;
    std::string block = ArgBlock(program, arguments);
    kyr::ApiRet rc = kyr::ExecProgram(block.c_str(), handles, &pid);
    for (kyr::HFILE end : {writeEnd, inRead, inWrite}) close(static_cast<int>(end));
    std::string output = ReadToEnd(static_cast<int>(readEnd));
    if (rc != kyr::NO_ERROR) {
        ADD_FAILURE() << "ExecProgram gave " << rc;
        return output;
    }
    uint32_t exitCode = 0;
    EXPECT_EQ(kyr::WaitChild(pid, &exitCode), kyr::NO_ERROR);
    EXPECT_EQ(exitCode, 3u);
    return output;
}

struct ArgumentCase {
    const char* program;     // the program as the argument block names it
    const char* arguments;
    const char* expected;    // the child's argv joined by "|"
};

TEST_F(ProcessTest, ChildGetsItsKyrPathAndTheArgumentsSplitAtBlanks) {
    CopyShowArgs("C:\\KYR\\SHOWARGS.EXE");
    const ArgumentCase cases[] = {
        {"C:\\KYR\\SHOWARGS.EXE", " one  two\tthree ", "C:\\KYR\\SHOWARGS.EXE|one|two|three"},
        {"c:\\kyr\\showargs.exe", "", "C:\\kyr\\showargs.exe"},
        {"\\KYR\\.\\SHOWARGS.EXE", "/SHOW", "C:\\KYR\\SHOWARGS.EXE|/SHOW"},
        // A bare name is found along the PATH of the machine's environment.
        {"showargs.exe", "x", "C:\\KYR\\showargs.exe|x"},
    };
    for (const ArgumentCase& test : cases) {
        SCOPED_TRACE(test.program);
        EXPECT_EQ(ShowArgsOutput(test.program, test.arguments), std::string(test.expected) + "\n");
    }
}

TEST_F(ProcessTest, HandlesArriveAsAskedEvenWhenTheyAreStandardHandles) {
    CopyShowArgs("C:\\KYR\\SHOWARGS.EXE");
    int parentOut[2], childOut[2], childIn[2];
    ASSERT_EQ(pipe2(parentOut, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(childOut, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(childIn, O_CLOEXEC), 0);
    pid_t harness = fork();
    if (harness == 0) {
        // This process's standard output is `parentOut`; the child's output goes to
        // `childOut` and its error to this process's standard output.
        dup2(parentOut[1], STDOUT_FILENO);
        close(childIn[1]);
        kyr::StdHandles handles;
        handles.in = static_cast<kyr::HFILE>(childIn[0]);
        handles.out = static_cast<kyr::HFILE>(childOut[1]);
        handles.err = kyr::HFILE_STDOUT;
        kyr::PID pid = 0;
        std::string block = ArgBlock("C:\\KYR\\SHOWARGS.EXE", "a");
        if (kyr::ExecProgram(block.c_str(), handles, &pid) != kyr::NO_ERROR) _exit(1);
        uint32_t exitCode = 0;
        _exit(kyr::WaitChild(pid, &exitCode) == kyr::NO_ERROR && exitCode == 3 ? 0 : 2);
    }
    close(parentOut[1]);
    close(childOut[1]);
    close(childIn[0]);
    ASSERT_EQ(write(childIn[1], "typed", 5), 5);
    close(childIn[1]);
    EXPECT_EQ(ReadToEnd(childOut[0]), "C:\\KYR\\SHOWARGS.EXE|a\n");
    EXPECT_EQ(ReadToEnd(parentOut[0]), "typed");
    int status = 0;
    ASSERT_EQ(waitpid(harness, &status, 0), harness);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ProcessTest, ProgramsThatCannotStart) {
    machine.WriteFile("C:\\KYR\\DATA.TXT", "not a program\n");
    machine.MakeDir("C:\\KYR\\TOOLS.EXE");
    const struct {
        const char* program;
        kyr::ApiRet expected;
    } cases[] = {
        {"C:\\KYR\\MISSING.EXE", kyr::ERROR_FILE_NOT_FOUND},
        {"C:\\NODIR\\MISSING.EXE", kyr::ERROR_FILE_NOT_FOUND},
        {"MISSING.EXE", kyr::ERROR_FILE_NOT_FOUND},
        {"C:\\KYR\\DATA.TXT", kyr::ERROR_BAD_EXE_FORMAT},
        {"C:\\KYR\\TOOLS.EXE", kyr::ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& test : cases) {
        kyr::PID pid = 0;
        std::string block = ArgBlock(test.program, "");
        EXPECT_EQ(kyr::ExecProgram(block.c_str(), kyr::StdHandles{}, &pid), test.expected) << test.program;
    }
}

TEST_F(ProcessTest, ExitCodeOfAKilledChildIsItsSignalPlus128) {
    const struct {
        const char* script;
        uint32_t exitCode;
    } cases[] = {
        {"#!/bin/sh\nexit 0\n", 0},
        {"#!/bin/sh\nexit 200\n", 200},
        {"#!/bin/sh\nkill -KILL $$\n", 128 + SIGKILL},
        {"#!/bin/sh\nkill -TERM $$\n", 128 + SIGTERM},
    };
    for (const auto& test : cases) {
        WriteProgram("C:\\KYR\\END.CMD", test.script);
        kyr::PID pid = 0;
        std::string block = ArgBlock("C:\\KYR\\END.CMD", "");
        ASSERT_EQ(kyr::ExecProgram(block.c_str(), kyr::StdHandles{}, &pid), kyr::NO_ERROR);
        uint32_t exitCode = 999;
        ASSERT_EQ(kyr::WaitChild(pid, &exitCode), kyr::NO_ERROR);
        EXPECT_EQ(exitCode, test.exitCode) << test.script;
    }
}

TEST_F(ProcessTest, SilentChildTimesOutAndIsEndedWithTheProgramsItStarted) {
    // The script starts a program of its own that keeps the pipe open; only ending the whole
    // group lets the pipe reach its end.
    WriteProgram("C:\\KYR\\QUIET.CMD", "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf 'x'\nsleep 600 &\nsleep 600\n");
    kyr::HFILE readEnd = 0, writeEnd = 0;
    ASSERT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
    kyr::StdHandles handles;
    handles.out = writeEnd;
    kyr::PID pid = 0;
    std::string block = ArgBlock("C:\\KYR\\QUIET.CMD", "");
    ASSERT_EQ(kyr::ExecProgram(block.c_str(), handles, &pid, kyr::ChildGroup::Own), kyr::NO_ERROR);
    close(static_cast<int>(writeEnd));

    char buffer[16];
    uint32_t got = 0;
    ASSERT_EQ(kyr::ReadPipe(readEnd, buffer, sizeof buffer, &got, 5000), kyr::NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), "x");
    EXPECT_EQ(kyr::ReadPipe(readEnd, buffer, sizeof buffer, &got, 100), kyr::ERROR_TIMEOUT);
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(kyr::EndChild(pid), kyr::NO_ERROR);
    uint32_t exitCode = 0;
    bool exited = true;
    ASSERT_EQ(kyr::WaitChild(pid, &exitCode, &exited), kyr::NO_ERROR);
    EXPECT_EQ(exitCode, 128u + SIGKILL);
    EXPECT_FALSE(exited);
    // Every writer is gone: the pipe ends at once instead of timing out.
    EXPECT_EQ(kyr::ReadPipe(readEnd, buffer, sizeof buffer, &got, 5000), kyr::NO_ERROR);
    EXPECT_EQ(got, 0u);
    close(static_cast<int>(readEnd));
}

TEST(CreatePipe, EndsAreNotInheritedAndTheSizeIsApplied) {
    kyr::HFILE readEnd = 0, writeEnd = 0;
    ASSERT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 8192), kyr::NO_ERROR);
    EXPECT_EQ(fcntl(static_cast<int>(writeEnd), F_GETPIPE_SZ), 8192);
    kyr::HFILE copy = 0;
    ASSERT_EQ(kyr::DupHandle(writeEnd, &copy), kyr::NO_ERROR);
    for (kyr::HFILE handle : {readEnd, writeEnd, copy})
        EXPECT_TRUE(fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC) << handle;
    ASSERT_EQ(write(static_cast<int>(copy), "via copy", 8), 8);
    close(static_cast<int>(copy));
    close(static_cast<int>(writeEnd));
    EXPECT_EQ(ReadToEnd(static_cast<int>(readEnd)), "via copy");

    EXPECT_EQ(kyr::DupHandle(9999, &copy), kyr::ERROR_INVALID_HANDLE);
}

// A pipe read a byte at a time through the buffered read: the bytes come in order with one
// host read for what the writer wrote at once, the end of the pipe comes after them, and what
// was kept for a closed handle never reaches a new pipe that gets the same handle number.
TEST(ReadPipeBuffered, GivesEveryByteInOrderAndForgetsThemWhenTheHandleCloses) {
    kyr::HFILE readEnd = 0, writeEnd = 0;
    ASSERT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
    ASSERT_EQ(write(static_cast<int>(writeEnd), "one\r\ntwo", 8), 8);
    ASSERT_EQ(kyr::CloseFile(writeEnd), kyr::NO_ERROR);
    std::string read;
    for (;;) {
        char c = 0;
        uint32_t got = 0;
        ASSERT_EQ(kyr::ReadPipeBuffered(readEnd, &c, 1, &got, 1000), kyr::NO_ERROR);
        if (got == 0) break;
        read += c;
        // After the first byte the rest is the process's own: the pipe itself is empty.
        int pending = -1;
        ASSERT_EQ(ioctl(static_cast<int>(readEnd), FIONREAD, &pending), 0);
        EXPECT_EQ(pending, 0);
    }
    EXPECT_EQ(read, "one\r\ntwo");

    // A half-read pipe closed; the next pipe takes the same handle number.
    ASSERT_EQ(kyr::CloseFile(readEnd), kyr::NO_ERROR);
    kyr::HFILE first = readEnd;
    ASSERT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
    ASSERT_EQ(write(static_cast<int>(writeEnd), "abc", 3), 3);
    char c = 0;
    uint32_t got = 0;
    ASSERT_EQ(kyr::ReadPipeBuffered(readEnd, &c, 1, &got, 1000), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CloseFile(readEnd), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
    EXPECT_EQ(readEnd, first) << "the host gives the lowest free number";
    ASSERT_EQ(write(static_cast<int>(writeEnd), "xyz", 3), 3);
    char rest[8] = {};
    ASSERT_EQ(kyr::ReadPipeBuffered(readEnd, rest, sizeof rest, &got, 1000), kyr::NO_ERROR);
    EXPECT_EQ(std::string(rest, got), "xyz");
    EXPECT_EQ(kyr::ReadPipeBuffered(readEnd, rest, sizeof rest, &got, 50), kyr::ERROR_TIMEOUT);
    kyr::CloseFile(readEnd);
    kyr::CloseFile(writeEnd);
}

struct Argv0Case {
    std::string argv0;
    std::string expected;
};

TEST_F(ProcessTest, StartKyrProgramGivesArgv0ItsKyrPath) {
    machine.WriteFile("C:\\KYR\\INSTALL\\VIDBATCH.EXE", "");
    const Argv0Case cases[] = {
        {machine.HostPath("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), "C:\\KYR\\INSTALL\\VIDBATCH.EXE"},
        {machine.HostPath("C:\\KYR") + "/../KYR/./INSTALL/VIDBATCH.EXE", "C:\\KYR\\INSTALL\\VIDBATCH.EXE"},
        {"D:\\TOOLS\\UNPACK.EXE", "D:\\TOOLS\\UNPACK.EXE"},   // passed by a KYR parent
        // Off the drives: the current directory (the boot drive's root) and the base name.
        {"/nonexistent/bin/vidbatch", "C:\\vidbatch"},
    };
    for (const Argv0Case& test : cases) {
        std::string argv0 = test.argv0;
        char* argv[] = {argv0.data(), nullptr};
        kyr::StartKyrProgram(1, argv);
        EXPECT_EQ(std::string(argv[0]), test.expected) << test.argv0;
        EXPECT_EQ(kyr::ProgramKyrPath(), test.expected);
    }
}

TEST_F(ProcessTest, SignalsStillEndTheProgramAfterTheTerminalRestore) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGABRT}) {
        pid_t child = fork();
        if (child == 0) {
            std::string argv0 = "/nonexistent/prog";
            char* argv[] = {argv0.data(), nullptr};
            kyr::StartKyrProgram(1, argv);
            raise(signalNumber);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << signalNumber;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
    }
}

std::vector<std::string> ReadLines(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A pseudo-terminal whose other side a child takes as its controlling terminal.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        struct winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master_, TIOCSWINSZ, &size);
        name_ = ptsname(master_);
    }
    ~PseudoTerminal() {
        StopDraining();
        close(master_);
    }
    // In the child: a new session with this terminal as its controlling terminal.
    void TakeInChild() const {
        setsid();
        int slave = open(name_.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(90);
    }
    // In the parent: reads what the child draws, so that its output never blocks.
    void StartDraining() {
        drainer_ = std::thread([fd = master_] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }
    void StopDraining() {
        if (drainer_.joinable()) drainer_.join();   // the read ends when the child has gone
    }
    // The terminal's line settings as the child's side has them.
    bool Echoes() const {
        struct termios settings;
        return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0 &&
               (settings.c_lflag & ICANON) != 0;
    }

private:
    int master_ = -1;
    std::string name_;
    std::thread drainer_;
};

// How a run of the drawing test program in a pseudo-terminal went.
struct TerminalRun {
    bool drawn = false;      // the terminal's echo was off while the program drew
    int status = 0;          // as waitpid gives it
    bool restored = false;   // echo and line editing are back after the end
};

// Runs the test program with `how` and `number` (see draw_then_end.cpp) on a terminal of its
// own, with the machine and the trace file in its environment.
TerminalRun RunOnTerminal(const std::string& machineDir, const std::string& how, int number) {
    std::vector<std::string> environment = {"KYR_MACHINE=" + machineDir, "TERM=xterm",
                                            "KYR_TRACE=" + machineDir + "/trace." + how + std::to_string(number)};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = KYR_BIN_DIR "/kyr_test_draw_then_end";
    const std::string argument = std::to_string(number);

    TerminalRun run;
    PseudoTerminal terminal;
    if (!terminal.Echoes()) return run;
    int drawn[2], go[2];
    if (pipe2(drawn, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        terminal.TakeInChild();
        dup2(go[0], STDIN_FILENO);
        dup2(drawn[1], STDOUT_FILENO);
        execle(program.c_str(), program.c_str(), how.c_str(), argument.c_str(), nullptr, envp.data());
        _exit(92);
    }
    close(drawn[1]);
    close(go[0]);
    terminal.StartDraining();
    char byte = 0;
    if (read(drawn[0], &byte, 1) == 1) {
        run.drawn = !terminal.Echoes();
        if (write(go[1], "g", 1) != 1) run.drawn = false;
    }
    close(drawn[0]);
    close(go[1]);
    waitpid(child, &run.status, 0);
    terminal.StopDraining();
    run.restored = terminal.Echoes();
    return run;
}

TEST_F(ProcessTest, TheTerminalIsRestoredWhenASignalEndsTheProgram) {
    for (int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TerminalRun run = RunOnTerminal(machine.Dir(), "signal", signalNumber);
        EXPECT_TRUE(run.drawn);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
        EXPECT_EQ(WTERMSIG(run.status), signalNumber);
        EXPECT_TRUE(run.restored);
    }
}

TEST_F(ProcessTest, ExitProcessFromAnotherThreadRestoresTheTerminalDuringAKeyWait) {
    TerminalRun run = RunOnTerminal(machine.Dir(), "exit", 12);
    EXPECT_TRUE(run.drawn);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 12);
    EXPECT_TRUE(run.restored);
    std::vector<std::string> lines = ReadLines(machine.Dir() + "/trace.exit12");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 12");
}


void ExitWithCodeFromArgument(void* code) {
    kyr::ExitProcess(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)));
}

TEST_F(ProcessTest, ExitProcessFromOtherThreadsEndsOnceWithScreenAndExitLines) {
    std::string trace = machine.Dir() + "/trace.txt";
    pid_t child = fork();
    if (child == 0) {
        setenv("KYR_TRACE", trace.c_str(), 1);
        kyr::WriteCharStrAtt("BYE", 3, 0, 0, 0x70);
        kyr::TID tid = 0;
        kyr::CreateThread(ExitWithCodeFromArgument, reinterpret_cast<void*>(uintptr_t{7}), 0, &tid);
        kyr::CreateThread(ExitWithCodeFromArgument, reinterpret_cast<void*>(uintptr_t{9}), 0, &tid);
        for (;;) pause();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 7 || code == 9) << code;

    std::vector<std::string> lines = ReadLines(trace);
    ASSERT_EQ(lines.size(), 1u + 25u + 1u);
    EXPECT_EQ(lines[0], "screen 80x25");
    EXPECT_EQ(lines[1], "|BYE" + std::string(77, ' '));
    EXPECT_EQ(lines[25], "|" + std::string(80, ' '));
    EXPECT_EQ(lines[26], "exit " + std::to_string(code));
}

std::string NoteNamingTheCode(uint32_t code, bool stderrIsTerminal) {
    return "ended " + std::to_string(code) + (stderrIsTerminal ? " on a terminal\n" : " off a terminal\n");
}

TEST_F(ProcessTest, ExitNoteIsTheLastOutputOnStandardErrorFromAnyThread) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        kyr::SetExitNote(NoteNamingTheCode);
        std::fputs("before\n", stderr);
        kyr::TID tid = 0;
        kyr::CreateThread(ExitWithCodeFromArgument, reinterpret_cast<void*>(uintptr_t{23}), 0, &tid);
        for (;;) pause();
    }
    close(err[1]);
    std::string written;
    char buffer[256];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 23);
    EXPECT_EQ(written, "before\nended 23 off a terminal\n");
}

// In code page 932 the bytes 0x95 0x5C are one character (表): a name holding it is still a
// bare name, looked for along the PATH.
TEST(ExecProgram, ABareNameWithADoubleByteCharacterIsLookedForAlongThePath) {
    kyr::testing::TestMachineOptions options;
    options.codepage = 932;
    kyr::testing::TestMachine machine(options);
    machine.MakeDir("C:\\KYR");
    fs::copy_file(KYR_BIN_DIR "/kyr_test_show_args", machine.HostPath("C:\\KYR") + "/表.EXE");
    EXPECT_EQ(ShowArgsOutput("\x95\x5C.exe", "x"), "C:\\KYR\\\x95\x5C.exe|x\n");
}

}  // namespace
