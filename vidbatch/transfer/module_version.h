// Version signatures in the module descriptions of NE and LX module files, and the choice
// between a new module file and the one it replaces.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The signature "@#NAME:MAJOR.MINOR#@" of a module description; absent: empty name, 0 and 0.
struct VersionSignature {
    bool fPresent = false;
    std::string name;
    uint32_t ulMajor = 0;
    uint32_t ulMinor = 0;
};

// The module description of a file (the first entry of its non-resident name table). False,
// with `description` empty, when the file cannot be read or holds no NE or LX description.
bool ReadModuleDescription(const char* path, std::string& description);

// The signature of a description: the first "@#", a later "#@" and a colon between them.
// Each number is read as the run time reads a decimal: leading white space and a sign
// allowed, stopping at the first other character. A magnitude past 32 bits counts as the
// largest value (4294967295); a minus sign negates modulo 2^32, so -1 counts as 4294967295.
VersionSignature ParseVersionSignature(std::string_view description);

enum class VersionChoice { KeepNew, RestoreOld };

// Compares the signatures of the new file and of the old one it replaced: the new file stays
// unless the old one carries a signature the new one lacks, another name, or a higher
// version (major first, then minor).
VersionChoice CompareVersions(const char* newFile, const char* oldFile);

// The signature of a file in words for the log: "NAME MAJOR.MINOR", or "none" when the file
// carries none.
std::string VersionText(const char* path);
