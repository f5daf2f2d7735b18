// Scenario support: temporary machines and runs of the built programs on them.
#include "tests/scenario.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace scenario {

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteHostFile(const fs::path& path, const std::string& content, std::ios::openmode mode) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | mode);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string BinPath(const std::string& program) {
    return std::string(KYR_BIN_DIR) + "/" + program;
}

Machine::Machine() {
    std::string pattern = (fs::temp_directory_path() / "kyrscenario.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::string command = Quote(BinPath("kyrmachine")) + " create " + Quote(dir_);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("kyrmachine create failed");
}

Machine::~Machine() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string Machine::Host(const std::string& kyrPath) const {
    if (kyrPath.size() < 2 || kyrPath[1] != ':') throw std::runtime_error("not a drive path: " + kyrPath);
    std::string rest = kyrPath.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    fs::path path = fs::path(dir_) / (std::string("drive_") + static_cast<char>(std::tolower(kyrPath[0])));
    return (rest.empty() ? path : path / rest).string();
}

void Machine::Write(const std::string& kyrPath, const std::string& content) const {
    WriteHostFile(Host(kyrPath), content, std::ios::trunc);
}

std::string Machine::Read(const std::string& kyrPath) const {
    return ReadHostFile(Host(kyrPath));
}

bool Machine::Exists(const std::string& kyrPath) const {
    return fs::exists(Host(kyrPath));
}

void Machine::MakeDir(const std::string& kyrPath) const {
    fs::create_directories(Host(kyrPath));
}

void Machine::AppendConf(const std::string& toml) const {
    WriteHostFile(fs::path(dir_) / "machine.conf", "\n" + toml + "\n", std::ios::app);
}

void Machine::AddDrive(char letter, const std::string& type, bool present) const {
    std::string name = std::string("drive_") + static_cast<char>(std::tolower(letter));
    AppendConf(std::string("[drives.") + letter + "]\npath = \"" + name + "\"\ntype = \"" + type + "\"\n");
    if (present) fs::create_directories(fs::path(dir_) / name);
}

RunResult Machine::Run(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, const std::map<std::string, std::string>& env) const {
    fs::path io = fs::path(dir_) / ".io";
    fs::create_directories(io);
    WriteHostFile(io / "in", input, std::ios::trunc);
    std::map<std::string, std::string> variables = {{"KYR_CONSOLE", "none"}, {"KYR_MACHINE", dir_}};
    for (const auto& [name, value] : env) variables[name] = value;
    std::string command = "cd " + Quote(dir_) + " && env";
    for (const auto& [name, value] : variables) command += " " + Quote(name + "=" + value);
    command += " " + Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " <" + Quote((io / "in").string()) + " >" + Quote((io / "out").string()) + " 2>" +
               Quote((io / "err").string());
    int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadHostFile(io / "out");
    result.err = ReadHostFile(io / "err");
    return result;
}

RunResult Machine::Vidbatch(const std::vector<std::string>& args, const std::string& input,
                            const std::map<std::string, std::string>& env) const {
    return Run(Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), args, input, env);
}

RunResult Machine::Deskini(const std::string& kyrProfile, const std::vector<std::string>& args) const {
    std::vector<std::string> all = {Host(kyrProfile)};
    all.insert(all.end(), args.begin(), args.end());
    return Run(BinPath("deskini"), all);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace scenario
