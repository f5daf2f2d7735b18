// Scenario support: temporary machines and runs of the built programs on them.
#include "tests/scenario.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <chrono>

namespace fs = std::filesystem;

namespace scenario {

// Wraps the text in single quotes, inside which the shell takes everything literally but the quote
// itself. A quote in the text closes the word, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b'. Empty text gives '', which still counts as one argument.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// `mode` is `trunc` to replace the file or `app` to add at its end. Parent directories are made
// first, so a test can write to a drive path whose directories do not exist yet.
void WriteHostFile(const fs::path& path, const std::string& content, std::ios::openmode mode) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | mode);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// A missing file and an empty one read the same; use Machine::Exists where the difference matters.
std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    // Twenty polls of 50 ms make a second, so 30 seconds is 600 polls, plus the time `done` itself
    // takes.
    for (int tick = 0; tick < seconds * 20; ++tick) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asks once more after the last sleep, so a condition met during it still counts; with
    // `seconds` 0 this is the only question.
    return done();
}

std::string BinPath(const std::string& program) {
    return std::string(KYR_BIN_DIR) + "/" + program;
}

std::string MakeTempDirectory(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

Machine::Machine(Empty) : dir_(MakeTempDirectory("kyrscenario")) {}

// Delegating first means the object counts as constructed before the body runs: if the create
// command fails, the throw still runs the destructor and the directory is removed.
Machine::Machine() : Machine(Empty{}) {
    std::string command = Quote(BinPath("kyrmachine")) + " create " + Quote(dir_);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("kyrmachine create failed");
}

std::unique_ptr<Machine> Machine::CopyOf(const Machine& original) {
    std::unique_ptr<Machine> copy(new Machine(Empty{}));
    // The "/." copies the directory's contents, dot files included, rather than the directory
    // itself into the new one. `copy` already owns its directory, so a failed copy leaves nothing
    // behind.
    std::string command = "cp -a " + Quote(original.dir_ + "/.") + " " + Quote(copy->dir_);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot copy the machine " + original.dir_);
    return copy;
}

// The files of a Background started on this machine lie below `dir_`, so destroy it before the
// machine: without its pid file, Kill cannot find the program. The error code overload keeps a
// failed removal from throwing out of the destructor.
Machine::~Machine() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

// Maps C:\KYR\KYR.INI to drive_c/KYR/KYR.INI below `dir_`. Only the drive letter is lowered; the
// rest keeps its case. machine.conf is not consulted, so a drive has to use the drive_x directory
// name that AddDrive gives it.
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
    // The leading newline starts the text on a line of its own even if the file lacks a final one.
    // In TOML, keys given without a table header fall into the file's last table.
    WriteHostFile(fs::path(dir_) / "machine.conf", "\n" + toml + "\n", std::ios::app);
}

void Machine::ReplaceInConf(const std::string& from, const std::string& to) const {
    fs::path conf = fs::path(dir_) / "machine.conf";
    std::string text = ReadHostFile(conf.string());
    // Only the first occurrence is replaced. A missing text throws, so that a test does not run on
    // with a configuration it believes changed.
    size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("machine.conf lacks: " + from);
    text.replace(at, from.size(), to);
    WriteHostFile(conf, text, std::ios::trunc);
}

// 'D' and "fixed" give the table [drives.D] with path "drive_d", the name Host works out too. TOML
// forbids defining a table twice, so the letter must not have one already.
void Machine::AddDrive(char letter, const std::string& type, bool present) const {
    std::string name = std::string("drive_") + static_cast<char>(std::tolower(letter));
    AppendConf(std::string("[drives.") + letter + "]\npath = \"" + name + "\"\ntype = \"" + type + "\"\n");
    if (present) fs::create_directories(fs::path(dir_) / name);
}

std::string Machine::Command(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const std::string& io) const {
    // The defaults go in first so that an entry of `env` with the same name overrides them.
    std::map<std::string, std::string> variables = {{"KYR_CONSOLE", "none"}, {"KYR_MACHINE", dir_}};
    for (const auto& [name, value] : env) variables[name] = value;
    std::string command = "cd " + Quote(dir_) + " && env";
    for (const auto& [name, value] : variables) command += " " + Quote(name + "=" + value);
    command += " " + Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    // The redirections belong to the program alone, not to the `cd` before it. `io` must already
    // hold `in`; the shell creates `out` and `err`.
    return command + " <" + Quote(io + "/in") + " >" + Quote(io + "/out") + " 2>" + Quote(io + "/err");
}

std::unique_ptr<Background> Machine::Start(const std::string& program, const std::vector<std::string>& args,
                                           const std::map<std::string, std::string>& env) const {
    // Each background program gets a directory of its own, so several can run at once beside a
    // Run. Its `in` is a FIFO, made before the shell opens it, which lets Send feed the program
    // while it runs.
    std::string pattern = dir_ + "/.bg.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    if (mkfifo((pattern + "/in").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return std::make_unique<Background>(pattern, Command(program, args, env, pattern));
}

Background::Background(const std::string& io, const std::string& command) : io_(io) {
    // The exit code is written to rc.tmp and then renamed, so whoever sees `rc` finds it complete.
    // The `&` lets std::system return at once, and `$!` is the pid of the subshell, not of the
    // program.
    std::string shell = "( " + command + " ; echo $? >" + Quote(io_ + "/rc.tmp") + " && mv " +
                        Quote(io_ + "/rc.tmp") + " " + Quote(io_ + "/rc") + " ) & echo $! >" + Quote(io_ + "/pid");
    if (std::system(shell.c_str()) != 0) throw std::runtime_error("cannot start: " + command);
    // Not inherited by programs started later, so that closing it ends this one's input.
    input_ = open((io_ + "/in").c_str(), O_WRONLY | O_CLOEXEC);   // waits until the program's side is open
    if (input_ < 0) throw std::runtime_error("cannot open the program's input");
}

Background::~Background() {
    // Killing comes before closing, so that a program still running does not see the end of its
    // input and carry on from there.
    Kill();
    CloseInput();
}

void Background::Send(const std::string& text) {
    // After CloseInput this quietly does nothing; a partial write counts as a failure.
    if (input_ >= 0 && write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write the program's input");
}

void Background::CloseInput() {
    if (input_ >= 0) close(input_);
    // Marks the input as closed, so that the destructor does not close the same descriptor number
    // again after an explicit call.
    input_ = -1;
}

bool Background::Finished() const {
    return fs::exists(io_ + "/rc");
}

std::string Background::Output() const {
    return ReadHostFile(io_ + "/out");
}

// Does not close the input: a program that reads to the end of it needs CloseInput first. On a
// timeout the output stays empty too, and the program runs on, so Wait can be called again.
RunResult Background::Wait(int seconds) {
    RunResult result;
    if (!WaitFor([this] { return Finished(); }, seconds)) return result;
    result.exitCode = std::stoi(ReadHostFile(io_ + "/rc"));
    result.out = ReadHostFile(io_ + "/out");
    result.err = ReadHostFile(io_ + "/err");
    return result;
}

// Kills the subshell's child and spares the subshell, which then records the exit code (137 for
// SIGKILL) and so makes Finished true. The wait of up to 5 seconds is for that file.
void Background::Kill() {
    if (Finished()) return;
    std::string pid = ReadHostFile(io_ + "/pid");
    // The program runs as a child of the background subshell.
    if (!pid.empty()) std::system(("pkill -KILL -P " + pid + " 2>/dev/null").c_str());
    WaitFor([this] { return Finished(); }, 5);
}

RunResult Machine::Run(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, const std::map<std::string, std::string>& env) const {
    // Every Run on a machine shares this directory, so two must not overlap. Here `in` is an
    // ordinary file: the program meets the end of input after `input`.
    fs::path io = fs::path(dir_) / ".io";
    fs::create_directories(io);
    WriteHostFile(io / "in", input, std::ios::trunc);
    std::string command = Command(program, args, env, io.string());
    // The shell runs the command line as std::system would; waiting with wait4 also gives
    // the peak memory of what it ran.
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t shell = 0;
    // posix_spawn returns its error number instead of setting errno, hence the comparison with 0.
    if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot start the shell for: " + command);
    int status = 0;
    struct rusage usage {};
    // A signal can interrupt the wait while the shell still runs; only other errors are final.
    while (wait4(shell, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for: " + command);
    RunResult result;
    // A shell ended by a signal is reported the way shells report their children: signal 9 gives
    // 128 + 9 = 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakMemoryKiB = usage.ru_maxrss;
    result.out = ReadHostFile((io / "out").string());
    result.err = ReadHostFile((io / "err").string());
    return result;
}

RunResult Machine::Vidbatch(const std::vector<std::string>& args, const std::string& input,
                            const std::map<std::string, std::string>& env) const {
    return Run(Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), args, input, env);
}

RunResult Machine::Deskini(const std::string& kyrProfile, const std::vector<std::string>& args) const {
    // Only the profile is turned into a host path; `args` are passed on as given.
    std::vector<std::string> all = {Host(kyrProfile)};
    all.insert(all.end(), args.begin(), args.end());
    return Run(BinPath("deskini"), all);
}

bool IsAuditLine(const std::string& line) {
    static const char* const kPrefixes[] = {"Vidmount Run Started ", "Vidmount Run Ended ", "Vidmount Hardware: ",
                                            "Vidmount Entry (",      "Vidmount Profile ",  "Vidmount Warning: ",
                                            "Vidmount Section "};
    // Searching backwards from position 0 can match only at the start of the line. "Vidmount
    // finished, but ..." has none of these prefixes and so remains a step line.
    for (const char* prefix : kPrefixes)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<std::string> StepLines(const std::string& log) {
    std::vector<std::string> lines;
    // The temporary vector lives until the loop ends, so its lines can be moved out.
    for (std::string& line : Lines(log))
        if (!IsAuditLine(line)) lines.push_back(std::move(line));
    return lines;
}

// Only CR LF ends a line; a lone LF stays inside it. "A\r\n\r\nB" gives "A", "" and "B", while a
// final CR LF adds no empty line and empty text gives none.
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

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    // Compares whole lines, case included; part of a line is no match.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace scenario
