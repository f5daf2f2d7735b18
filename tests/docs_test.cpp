// The examples of the user's guide: every `console` block of README.md and docs/*.md runs as
// written, and every command's standard output must be what the block shows. One test per
// file; the blocks of a file run in order in one scratch directory that holds a fresh machine.
// The convention is described in docs/testing.md.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCommandSeconds = 120;

// A fenced block of a markdown file: its info string, its lines (the fence's indentation
// taken off) and the line number of its opening fence.
struct Block {
    std::string info;
    std::vector<std::string> lines;
    int line = 0;
};

// A command of a console block: the text after `$ ` and the output lines that follow it.
struct Command {
    std::string text;
    std::vector<std::string> expected;
    int line = 0;
};

std::string SourcePath(const std::string& name) {
    return std::string(KYR_SOURCE_DIR) + "/" + name;
}

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of a fence line after its indentation, or "" when the line is no fence.
std::string Fence(const std::string& line, size_t* indent) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, 3, "```") != 0) return "";
    *indent = start;
    return line.substr(start);
}

std::vector<Block> ReadBlocks(const std::string& path) {
    std::vector<std::string> lines = FileLines(path);
    std::vector<Block> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t indent = 0;
        std::string open = Fence(lines[i], &indent);
        if (open.empty()) continue;
        Block block;
        block.line = static_cast<int>(i + 1);
        size_t info = open.find_first_not_of('`');
        block.info = info == std::string::npos ? "" : open.substr(info);
        for (++i; i < lines.size(); ++i) {
            size_t closeIndent = 0;
            std::string close = Fence(lines[i], &closeIndent);
            if (!close.empty() && close.find_first_not_of('`') == std::string::npos) break;
            const std::string& text = lines[i];
            size_t cut = std::min(indent, text.find_first_not_of(' ') == std::string::npos
                                              ? text.size() : text.find_first_not_of(' '));
            block.lines.push_back(text.substr(cut));
        }
        if (i == lines.size()) throw std::runtime_error("line " + std::to_string(block.line) + ": block not closed");
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool IsConsole(const Block& block) {
    std::vector<std::string> words = Words(block.info);
    return !words.empty() && words[0] == "console";
}

std::vector<Command> Commands(const Block& block) {
    std::vector<Command> commands;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const std::string& line = block.lines[i];
        if (line.rfind("$ ", 0) == 0) {
            Command command;
            command.line = block.line + 1 + static_cast<int>(i);
            command.text = line.substr(2);
            commands.push_back(command);
        } else if (commands.empty()) {
            throw std::runtime_error("line " + std::to_string(block.line + 1 + i) +
                                     ": output before the first command of a console block");
        } else {
            commands.back().expected.push_back(line);
        }
    }
    return commands;
}

// The files whose examples run: README.md and every docs/*.md that holds a console block.
std::vector<std::string> DocFiles() {
    std::vector<std::string> names = {"README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(SourcePath("docs")))
        if (entry.path().extension() == ".md") names.push_back("docs/" + entry.path().filename().string());
    std::sort(names.begin() + 1, names.end());
    // Found by text, so that a file whose blocks cannot be read still gets its test, which says why.
    std::vector<std::string> withExamples;
    for (const std::string& name : names)
        if (scenario::ReadHostFile(SourcePath(name)).find("```console") != std::string::npos)
            withExamples.push_back(name);
    return withExamples;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// CR LF shows as a line end: the system's files and programs end their lines so.
std::string WithoutCarriageReturns(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A scratch directory for the examples (`work`, which will hold the machine `machine`) beside
// the harness's own files (`run`); both are kept when a test fails.
class Scratch {
public:
    Scratch() : root_(scenario::MakeTempDirectory("kyrdocs")) {
        dir_ = root_ + "/work";
        run_ = root_ + "/run";
        fs::create_directories(dir_);
        fs::create_directories(run_);
    }
    ~Scratch() {
        if (keep_) return;
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& Dir() const { return dir_; }
    void Keep() { keep_ = true; }

    // Runs one command with bash in the scratch directory, standard input empty.
    Outcome Run(const std::string& command) const {
        std::string script = run_ + "/command", out = run_ + "/out", err = run_ + "/err";
        std::ofstream(script) << command << "\n";
        const char* hostPath = std::getenv("PATH");
        std::string path = std::string(KYR_BIN_DIR) + ":" + (hostPath != nullptr ? hostPath : "/usr/bin:/bin");
        std::string line = "cd " + scenario::Quote(dir_) + " && env" +
                           " -u KYR_TRACE -u KYR_FAULT_COUNT -u KYR_FAULT_KILL -u BASH_ENV -u ENV" +
                           " HOME=" + scenario::Quote(dir_) +
                           " KYR_MACHINE=" + scenario::Quote(dir_ + "/machine") +
                           " KYR_CONSOLE=none" +
                           " PATH=" + scenario::Quote(path) +
                           " timeout " + std::to_string(kCommandSeconds) + " bash " + scenario::Quote(script) +
                           " </dev/null >" + scenario::Quote(out) + " 2>" + scenario::Quote(err);
        int raw = std::system(line.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = WithoutCarriageReturns(scenario::ReadHostFile(out));
        outcome.err = scenario::ReadHostFile(err);
        return outcome;
    }

    // Writes a `file PATH [crlf] [append]` block's text below the scratch directory.
    void WriteFile(const Block& block) const {
        std::vector<std::string> words = Words(block.info);
        std::string where = "line " + std::to_string(block.line) + ": ";
        if (words.size() < 2) throw std::runtime_error(where + "a file block names no path");
        fs::path relative(words[1]);
        if (relative.is_absolute() || std::find(relative.begin(), relative.end(), "..") != relative.end())
            throw std::runtime_error(where + "the file block's path " + words[1] + " leaves the scratch directory");
        bool crlf = false, append = false;
        for (size_t i = 2; i < words.size(); ++i) {
            if (words[i] == "crlf") crlf = true;
            else if (words[i] == "append") append = true;
            else throw std::runtime_error(where + "unknown word " + words[i] + " in a file block's info string");
        }
        std::string text;
        for (const std::string& line : block.lines) text += line + (crlf ? "\r\n" : "\n");
        fs::path host = fs::path(dir_) / relative;
        fs::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out << text;
        if (!out) throw std::runtime_error("cannot write " + host.string());
    }

private:
    std::string root_, dir_, run_;
    bool keep_ = false;
};

// Runs the blocks of one file in order; false when an example did not give what it shows.
bool RunBlocks(const std::string& name, const Scratch& scratch) {
    bool passed = true;
    for (const Block& block : ReadBlocks(SourcePath(name))) {
        std::vector<std::string> words = Words(block.info);
        if (!words.empty() && words[0] == "file") {
            scratch.WriteFile(block);
            continue;
        }
        if (!IsConsole(block)) continue;
        std::vector<Command> commands = Commands(block);
        if (commands.empty())
            throw std::runtime_error("line " + std::to_string(block.line) + ": a console block without a command");
        for (const Command& command : commands) {
            Outcome run = scratch.Run(command.text);
            std::string expected = Joined(command.expected);
            if (run.status == 0 && run.out == expected) continue;
            passed = false;
            ADD_FAILURE() << name << ":" << command.line << ": the example does not give what it shows\n"
                          << "command:\n  " << command.text << "\n"
                          << "expected output:\n" << expected << "actual output:\n" << run.out
                          << "exit status " << run.status << (run.status == 0 ? "" : " (must be 0)") << "\n"
                          << "standard error:\n" << run.err << "scratch directory: " << scratch.Dir();
        }
    }
    return passed;
}

void RunExamples(const std::string& name) {
    Scratch scratch;
    Outcome created = scratch.Run("kyrmachine create machine");
    ASSERT_EQ(created.status, 0) << created.err;
    try {
        if (RunBlocks(name, scratch)) return;
    } catch (const std::exception& e) {
        ADD_FAILURE() << name << ": " << e.what();
    }
    scratch.Keep();
}

// One test per file, named after it: Docs.README, Docs.catalogue, Docs.display_profiles, ...
class DocExamples : public testing::Test {
public:
    explicit DocExamples(std::string name) : name_(std::move(name)) {}
    void TestBody() override { RunExamples(name_); }

private:
    std::string name_;
};

std::string TestName(const std::string& file) {
    std::string name = fs::path(file).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

[[maybe_unused]] const bool registered = [] {
    for (const std::string& file : DocFiles())
        testing::RegisterTest("Docs", TestName(file).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [file]() -> testing::Test* { return new DocExamples(file); });
    return true;
}();

}  // namespace
