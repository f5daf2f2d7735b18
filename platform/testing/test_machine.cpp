// A temporary KYR machine for unit tests.
#include "platform/testing/test_machine.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/machine.h"

namespace fs = std::filesystem;

namespace kyr::testing {

namespace {

// Builds a throwaway machine directory from the options, with a machine.conf and a subdirectory
// for each present drive, then loads it through Use(). The file methods turn a KYR path into a
// host path with HostPath and work on the host file directly. The configuration and HostPath both
// take directory names from DriveDirName, so they have to agree on it. Destruction deletes the
// whole directory.
std::string DriveDirName(char letter) {
    return std::string("drive_") + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

}  // namespace

TestMachine::TestMachine(const TestMachineOptions& options) {
    std::string pattern = (fs::temp_directory_path() / "kyrtest.XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer that ends in a
    // null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buffer.data();

    std::ostringstream conf;
    conf << "boot_drive = \"" << options.bootDrive << "\"\n";
    conf << "codepage = " << options.codepage << "\n\n";
    for (const TestDrive& drive : options.drives) {
        conf << "[drives." << drive.letter << "]\n";
        conf << "path = \"" << DriveDirName(drive.letter) << "\"\n";
        conf << "type = \"" << drive.type << "\"\n";
        if (!drive.label.empty()) conf << "label = \"" << drive.label << "\"\n";
        conf << "\n";
        // A drive without a medium keeps its section in the configuration; only its directory is
        // left out.
        if (drive.present) fs::create_directories(fs::path(dir_) / DriveDirName(drive.letter));
    }
    conf << "[environment]\n";
    // Single quotes make TOML literal strings, so the backslashes of C:\KYR stay as written. A
    // value must not contain a single quote itself.
    for (const auto& [name, value] : options.environment) conf << name << " = '" << value << "'\n";
    // This text follows the [environment] table, so keys placed before a new table header would
    // belong to the environment.
    conf << "\n" << options.extraToml;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Use() reads it.
    std::ofstream(fs::path(dir_) / "machine.conf", std::ios::binary) << conf.str();

    Use();
}

void TestMachine::Use() const {
    Machine machine;
    std::string error;
    if (!ReadMachineConf(dir_, machine, error)) throw std::runtime_error("test machine: " + error);
    UseMachine(machine);
}

TestMachine::~TestMachine() {
    // The error code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string TestMachine::HostPath(const std::string& kyrPath) const {
    if (kyrPath.size() < 2 || kyrPath[1] != ':') throw std::runtime_error("not a drive path: " + kyrPath);
    std::string rest = kyrPath.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    fs::path path = fs::path(dir_) / DriveDirName(kyrPath[0]);
    if (!rest.empty()) path /= rest;
    return path.string();
}

void TestMachine::WriteFile(const std::string& kyrPath, const std::string& content) const {
    fs::path path = HostPath(kyrPath);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string TestMachine::ReadFile(const std::string& kyrPath) const {
    std::ifstream in(HostPath(kyrPath), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + kyrPath);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TestMachine::Exists(const std::string& kyrPath) const {
    return fs::exists(HostPath(kyrPath));
}

void TestMachine::MakeDir(const std::string& kyrPath) const {
    fs::create_directories(HostPath(kyrPath));
}

}  // namespace kyr::testing
