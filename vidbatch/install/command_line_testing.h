// Test support: a command line of the installer, built from words, for the switch passes
// and start-up.
#pragma once
#include <string>
#include <vector>

class TestCommandLine {
public:
    // The words after the program path.
    explicit TestCommandLine(std::vector<std::string> words) : words_(std::move(words)) {
        words_.insert(words_.begin(), "C:\\KYR\\INSTALL\\VIDBATCH.EXE");
        for (std::string& word : words_) argv_.push_back(word.data());
    }
    int argc() const { return static_cast<int>(argv_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};
