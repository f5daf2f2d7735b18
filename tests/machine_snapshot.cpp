// Snapshots of a machine's drives and their differences.
#include "tests/machine_snapshot.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace scenario {

namespace {

// Gives "rw" or "ro" by the owner's write bit, followed by a space and the text of the extended
// attribute if there is one. The bit is read from the mode, so the answer is the same for a user
// who may write regardless of it.
std::string AttributesOf(const fs::path& path, const struct stat& status) {
    char bits[16] = {};
    ssize_t length = getxattr(path.c_str(), "user.kyr.attrib", bits, sizeof bits - 1);
    std::string attributes = (status.st_mode & S_IWUSR) ? "rw" : "ro";
    // A length of -1, as for a file without the attribute, adds nothing.
    if (length > 0) attributes += " " + std::string(bits, static_cast<size_t>(length));
    return attributes;
}

// Records one entry and, for a directory, everything below it. lstat keeps links from being
// followed, so a link to a parent directory cannot make the walk endless. An entry whose status
// cannot be read is left out.
void Take(const fs::path& root, const fs::path& path, MachineSnapshot& snapshot) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return;
    // Needs a root without a slash at its end: with "/tmp/m", "/tmp/m/drive_c/X" is cut at 7 and
    // gives "drive_c/X".
    std::string relative = path.string().substr(root.string().size() + 1);
    SnapshotEntry entry;
    if (S_ISLNK(status.st_mode)) {
        entry.kind = "link";
        entry.bytes = fs::read_symlink(path).string();
    } else if (S_ISDIR(status.st_mode)) {
        entry.kind = "dir";
        entry.attributes = AttributesOf(path, status);
        // The slash gives directories keys of their own, so a file replaced by a directory shows
        // as one removal and one addition. The return below keeps the entry from being stored
        // again without the slash.
        snapshot.entries[relative + "/"] = entry;
        for (const fs::directory_entry& child : fs::directory_iterator(path)) Take(root, child.path(), snapshot);
        return;
    } else if (S_ISREG(status.st_mode)) {
        entry.kind = "file";
        entry.bytes = ReadHostFile(path.string());
        entry.attributes = AttributesOf(path, status);
    } else {
        // FIFOs and devices are not opened, since reading one could block or never end.
        entry.kind = "other";
    }
    snapshot.entries[relative] = entry;
}

}  // namespace

MachineSnapshot TakeSnapshot(const Machine& machine) {
    return TakeSnapshot(machine.Dir());
}

MachineSnapshot TakeSnapshot(const std::string& machineDir) {
    MachineSnapshot snapshot;
    fs::path root(machineDir);
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("drive_", 0) == 0) Take(root, entry.path(), snapshot);
    }
    return snapshot;
}

// Dropping a directory's entry does not drop what lies below it; `drop` is asked about each path
// separately.
MachineSnapshot Without(const MachineSnapshot& snapshot, const std::function<bool(const std::string&)>& drop) {
    MachineSnapshot kept;
    for (const auto& [path, entry] : snapshot.entries)
        if (!drop(path)) kept.entries[path] = entry;
    return kept;
}

std::string Differences(const MachineSnapshot& before, const MachineSnapshot& after) {
    std::string differences;
    for (const auto& [path, entry] : before.entries) {
        auto found = after.entries.find(path);
        if (found == after.entries.end()) differences += "removed " + path + "\n";
        else if (!(found->second == entry)) differences += "changed " + path + "\n";
    }
    for (const auto& [path, entry] : after.entries)
        if (before.entries.count(path) == 0) differences += "added " + path + "\n";
    return differences;
}

// Attributes do not count here, unlike in Differences. An entry that only `after` has may be
// missing from `now`, as that is still the old state.
std::string NeitherOldNorNew(const MachineSnapshot& before, const MachineSnapshot& after, const MachineSnapshot& now) {
    auto Same = [](const MachineSnapshot& snapshot, const std::string& path, const SnapshotEntry& entry) {
        auto found = snapshot.entries.find(path);
        return found != snapshot.entries.end() && found->second.kind == entry.kind && found->second.bytes == entry.bytes;
    };
    std::string neither;
    for (const auto& [path, entry] : now.entries)
        if (!Same(before, path, entry) && !Same(after, path, entry)) neither += "neither old nor new: " + path + "\n";
    for (const auto& [path, entry] : before.entries)
        if (now.entries.count(path) == 0 && after.entries.count(path) != 0) neither += "gone: " + path + "\n";
    return neither;
}

// For ".A.newXXXXXX" the size is 12 and ".new" is found at 2 = 12 - 10. The size check demands at
// least one character of NAME.
bool IsReplaceTemporary(const std::string& relativePath) {
    std::string name = relativePath.substr(relativePath.rfind('/') + 1);
    return name.size() > 11 && name[0] == '.' && name.find(".new", 1) == name.size() - 10;
}

bool IsRunRecord(const std::string& relativePath) {
    return relativePath == "drive_c/KYR/INSTALL/VIDMOUNT.LOG" || relativePath == "drive_c/KYR/INSTALL/VIDMOUNT.JSON";
}

// The shortest match has 7 characters, such as ".A.lock".
bool IsHostLockFile(const std::string& relativePath) {
    std::string name = relativePath.substr(relativePath.rfind('/') + 1);
    return name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".lock") == 0;
}

}  // namespace scenario
