// What a machine's drives hold, byte for byte: every host entry below every drive directory
// with its kind, bytes and attributes, so that tests can say "nothing changed" or "the same
// as after that run" and show what differs when it is not.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "tests/scenario.h"

namespace scenario {

struct SnapshotEntry {
    std::string kind;         // "file", "dir", "link", "other"
    std::string bytes;        // a file's content, a link's target
    std::string attributes;   // the host write permission and the KYR attribute bits
    bool operator==(const SnapshotEntry&) const = default;
};

// Entries by host path relative to the machine directory ("drive_c/CONFIG.SYS"; directories
// end in "/"). The machine directory's own invisible entries (.run, .io, ...) are not part of it.
struct MachineSnapshot {
    std::map<std::string, SnapshotEntry> entries;
};

// Every entry of every drive directory under the machine directory (drive directories given
// as absolute paths elsewhere are not taken).
MachineSnapshot TakeSnapshot(const Machine& machine);
// The same for the machine in the host directory `machineDir` (one that is no temporary
// scenario machine, such as the demo's).
MachineSnapshot TakeSnapshot(const std::string& machineDir);

// The snapshot without the entries `drop` says to leave out (given the relative path).
MachineSnapshot Without(const MachineSnapshot& snapshot, const std::function<bool(const std::string&)>& drop);

// One line per entry that differs ("changed drive_c/CONFIG.SYS", "added ...", "removed ...");
// "" when both are the same.
std::string Differences(const MachineSnapshot& before, const MachineSnapshot& after);

// One line per entry of `now` that is as neither in `before` nor in `after` (kind and bytes),
// and per entry of `before` that is gone though `after` has it; "" when every entry is its
// old or its new version.
std::string NeitherOldNorNew(const MachineSnapshot& before, const MachineSnapshot& after, const MachineSnapshot& now);

// True for a host name of the whole-file writer's temporary: ".NAME.newXXXXXX".
bool IsReplaceTemporary(const std::string& relativePath);

// True for the host layer's lock file beside a file: ".NAME.lock".
bool IsHostLockFile(const std::string& relativePath);

// True for the run's own records on the machine: the install log and the run result beside
// it (drive_c/KYR/INSTALL/VIDMOUNT.LOG and .JSON). Every run writes them anew.
bool IsRunRecord(const std::string& relativePath);

}  // namespace scenario
