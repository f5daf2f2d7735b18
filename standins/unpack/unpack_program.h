// The unpack program: lists what a source file produces ("SOURCE /SHOW") and writes it into
// a target ("SOURCE TARGET"), answering in the output lines the installer reads.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Receives each output line with its CR LF.
using UnpackOutput = std::function<void(std::string_view line)>;

// Runs unpack with the words of its command line after the program name and gives the exit
// code: 0 on success, else the system error number of the "SYS" line (1 past 255).
int RunUnpack(const std::vector<std::string>& words, const UnpackOutput& output);
