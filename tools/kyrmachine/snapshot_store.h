// The snapshot directory: a machine's files as MachineFiles, written whole or not at all and
// read back with every part checked.
//
// Layout of the directory:
//   SNAPSHOT   "kyrmachine snapshot 1", then "drives LETTERS", then per file
//              "file SIZE HASH KIND LENGTH:PATH" (HASH 16 hex digits, KIND a ContentKind
//              character, PATH LENGTH bytes), then "end HASH" with the hash of every byte before
//              that line; each line ends with a line feed
//   copies/    the bytes of each Text and Profile file, named by their HASH
#pragma once
#include <filesystem>
#include <string>

#include "tools/kyrmachine/machine_files.h"

// Writes the snapshot into a new directory beside `out` and renames it into place. `out` may
// be missing, empty or hold an earlier snapshot (which is replaced); anything else is refused.
// On failure `out` stays as it was and `error` says why.
bool WriteSnapshot(const std::filesystem::path& out, const MachineFiles& files, std::string& error);

// Reads the snapshot in `out`. False with `error` set when `out` is missing, holds no
// snapshot or a damaged one.
bool ReadSnapshot(const std::filesystem::path& out, MachineFiles& files, std::string& error);
