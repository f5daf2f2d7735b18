// Test support: a temporary KYR machine made and put in use inside the test process.
#pragma once
#include <string>
#include <vector>

namespace kyr::testing {

struct TestDrive {
    char letter;
    std::string type = "fixed";   // fixed | removable | remote
    bool present = true;          // false: the drive's directory does not exist (no medium)
    std::string label;            // the `label` key; empty = none
};

struct TestMachineOptions {
    char bootDrive = 'C';
    unsigned codepage = 437;
    // Default: C fixed, A removable without medium.
    std::vector<TestDrive> drives = {{'C', "fixed", true, ""}, {'A', "removable", false, ""}};
    // Lines added to [environment] (NAME = 'value' is written for each pair).
    std::vector<std::pair<std::string, std::string>> environment = {
        {"PATH", "C:\\KYR;C:\\KYR\\SYSTEM"}, {"DPATH", "C:\\KYR;C:\\KYR\\SYSTEM;C:\\KYR\\INSTALL"}};
    // Extra TOML text appended to machine.conf as written ("[hardware]\nxga_slot = 3\n").
    std::string extraToml;
};

// Creates a machine in a fresh temporary directory, writes machine.conf, creates the present
// drives' directories and puts the machine in use (kyr::UseMachine). The directory is
// removed when the object goes away.
class TestMachine {
public:
    explicit TestMachine(const TestMachineOptions& options = {});
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const std::string& Dir() const { return dir_; }
    // Puts this machine in use again (after another one was made).
    void Use() const;
    // Host path of a KYR path written in canonical case ("C:\KYR\X.DLL" -> DIR/drive_c/KYR/X.DLL).
    std::string HostPath(const std::string& kyrPath) const;
    // Writes a file (creating its directories) at a KYR path, bytes as given.
    void WriteFile(const std::string& kyrPath, const std::string& content) const;
    // Reads a file at a KYR path; throws std::runtime_error when it cannot.
    std::string ReadFile(const std::string& kyrPath) const;
    bool Exists(const std::string& kyrPath) const;
    void MakeDir(const std::string& kyrPath) const;

private:
    std::string dir_;
};

}  // namespace kyr::testing
