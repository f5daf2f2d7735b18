// Reading many host files at once, on every CPU the process may use: each file's size and
// XXH3 hash, and its bytes where they are asked for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One file to read: its host name in one of the directories of the read.
struct FileToRead {
    size_t dir = 0;           // index into the directories
    std::string name;
    bool keepBytes = false;   // whether its bytes are wanted beside its size and hash
};

struct FileRead {
    uint64_t size = 0;
    uint64_t hash = 0;        // XXH3 (64 bits) of the bytes
    std::string bytes;        // for a file with keepBytes only
};

// Reads every file of `files` into the same place of `read`. The files of one directory are
// best listed together: a reader opens each directory once for the run of its files. False
// with `error` ("cannot read PATH: WHY") for the first file of the list that could not be read.
bool ReadFiles(const std::vector<std::string>& dirs, const std::vector<FileToRead>& files, std::vector<FileRead>& read,
               std::string& error);
