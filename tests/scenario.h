// Scenario support: a machine made by kyrmachine in a temporary directory, and runs of the
// real programs on it with their exit codes, output and trace.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scenario {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The largest resident size, in KiB, that any program of a Machine::Run reached: the
    // shell, the program and every child it waited for (wait4's peak). Linux starts a child's
    // peak from the size of the process that started it, so this is never below the test
    // program's own size: an upper bound.
    long peakMemoryKiB = 0;
};

// The programs of the build.
std::string BinPath(const std::string& program);

class Background;

class Machine {
public:
    Machine();   // kyrmachine create in a fresh temporary directory
    ~Machine();
    // A machine of its own holding what `original` holds (bytes, modes, attributes), in a
    // fresh temporary directory: quicker than creating and preparing one again.
    static std::unique_ptr<Machine> CopyOf(const Machine& original);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::string& Dir() const { return dir_; }
    // Host path of a KYR path in the case it was created with ("C:\KYR\KYR.INI").
    std::string Host(const std::string& kyrPath) const;
    void Write(const std::string& kyrPath, const std::string& content) const;
    std::string Read(const std::string& kyrPath) const;   // "" when missing
    bool Exists(const std::string& kyrPath) const;
    void MakeDir(const std::string& kyrPath) const;

    // Appends TOML text to machine.conf as written.
    void AppendConf(const std::string& toml) const;
    // Replaces a text of machine.conf (which must be there) by another.
    void ReplaceInConf(const std::string& from, const std::string& to) const;
    // Adds a drive table (its directory is created when `present`).
    void AddDrive(char letter, const std::string& type, bool present = true) const;

    // Runs a host program with the machine's environment, the host working directory being
    // the machine directory (outside every drive). `env` adds variables (KYR_CONSOLE=none is
    // always set unless given); `input` is the program's standard input.
    RunResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::string& input = "", const std::map<std::string, std::string>& env = {}) const;
    // The installer as installed on the machine (C:\KYR\INSTALL\VIDBATCH.EXE).
    RunResult Vidbatch(const std::vector<std::string>& args, const std::string& input = "",
                       const std::map<std::string, std::string>& env = {}) const;
    // Starts a host program like Run, in the background.
    std::unique_ptr<Background> Start(const std::string& program, const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env = {}) const;
    // deskini on a profile of the machine given by KYR path.
    RunResult Deskini(const std::string& kyrProfile, const std::vector<std::string>& args) const;

private:
    struct Empty {};
    explicit Machine(Empty);   // a fresh temporary directory only
    std::string Command(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const std::string& io) const;
    std::string dir_;
};

// A program started in the background whose standard input the test feeds as it goes.
class Background {
public:
    Background(const std::string& dir, const std::string& command);
    ~Background();   // kills the program if it still runs
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void Send(const std::string& input);   // written to the program's standard input
    void CloseInput();
    bool Finished() const;
    std::string Output() const;   // what the program has written to its standard output so far
    // Waits up to `seconds` for the end; exitCode -1 when it has not ended.
    RunResult Wait(int seconds = 30);
    void Kill();

private:
    std::string io_;
    int input_ = -1;
};

// The lines of a CR LF text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The lines of a log that tell the run's steps as the installer has always written them:
// the lines that account for the run to an auditor (its first and last line, the hardware
// detected, the entries chosen, the profiles and sections passed over, the warnings) are
// left out, so that tests of a step's own lines see them in their order.
std::vector<std::string> StepLines(const std::string& log);
// True for one of those audit lines.
bool IsAuditLine(const std::string& line);

// Lines joined with LF, for showing a log in a failed expectation.
std::string Joined(const std::vector<std::string>& lines);

// True when one of the lines is exactly `line`.
bool HasLine(const std::vector<std::string>& lines, const std::string& line);

// Waits up to `seconds` until `done` is true; returns its last answer.
bool WaitFor(const std::function<bool()>& done, int seconds = 30);

// The text as one word of a shell command line.
std::string Quote(const std::string& text);

// A new, empty directory of its own under the host's temporary directory, its name beginning
// with `prefix`.
std::string MakeTempDirectory(const std::string& prefix);

// The text of a host file ("" when missing).
std::string ReadHostFile(const std::string& path);

}  // namespace scenario
