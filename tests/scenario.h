// Scenario support: a machine made by kyrmachine in a temporary directory, and runs of the
// real programs on it with their exit codes, output and trace.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace scenario {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The programs of the build.
std::string BinPath(const std::string& program);

class Machine {
public:
    Machine();   // kyrmachine create in a fresh temporary directory
    ~Machine();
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
    // deskini on a profile of the machine given by KYR path.
    RunResult Deskini(const std::string& kyrProfile, const std::vector<std::string>& args) const;

private:
    std::string dir_;
};

// The lines of a CR LF text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace scenario
