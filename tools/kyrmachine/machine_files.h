// What a machine's drives hold as KYR programs see it: every file with its KYR path, size and
// hash, and the bytes of its configuration files, for the snapshot and the change report.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

// How the change report shows a file's content. Stored in snapshots as one character.
enum class ContentKind : char {
    Other = '-',     // size and hash only
    Text = 'T',      // a text configuration file, shown as a unified diff
    Profile = 'P',   // a desktop profile, shown entry by entry
};

struct MachineFile {
    std::string kyrPath;   // "C:\KYR\KYR.INI", names as the machine's code page has them
    uint64_t size = 0;
    uint64_t hash = 0;     // XXH3 (64 bits) of the bytes
    ContentKind kind = ContentKind::Other;
    std::string content;   // the bytes, for a Text or Profile file only
};

struct MachineFiles {
    std::string drives;              // the letters of the drives whose medium was there
    std::vector<MachineFile> files;  // in PathBefore order
};

// The order of the report: by KYR path without regard to case, then by bytes.
bool PathBefore(const std::string& a, const std::string& b);

// The kind of a file by its KYR name and bytes: CONFIG.SYS, AUTOEXEC.BAT, INI.RC, WINFILE.INS
// and *.INI are configuration files; an *.INI that reads as a desktop profile is a Profile;
// a configuration file without NUL bytes is Text; everything else is Other.
ContentKind KindOf(std::string_view kyrName, std::string_view bytes);

// The 64-bit XXH3 hash of bytes.
uint64_t HashBytes(std::string_view bytes);

// Reads every file of every drive of `machine` whose directory exists (the machine must be in
// use, for its code page). Host entries whose names begin with "." (the host layer's own:
// locks, the whole-file writer's temporaries, labels), what is no file, links that lead off
// their drive or to a directory, and the directory `leaveOut` are not part of it. False with
// `error` set when a file or directory cannot be read.
bool ReadMachineFiles(const kyr::Machine& machine, const std::filesystem::path& leaveOut, MachineFiles& files,
                      std::string& error);
