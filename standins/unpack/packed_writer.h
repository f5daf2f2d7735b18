// Writing a packed file from host files: what kyrpack does, for the tools and the tests.
#pragma once
#include <string>
#include <vector>

struct PackInput {
    std::string storedName;   // the name unpack gives the file (drive, rooted or relative form)
    std::string hostFile;
};

// Writes the packed file `outHostPath` (replaced whole or not at all) holding each host file
// under its stored name, in the order given. False, with a message, for a bad or repeated
// stored name, an input that cannot be read and a packed file that cannot be written.
bool WritePackedFile(const std::string& outHostPath, const std::vector<PackInput>& inputs, std::string& error);
