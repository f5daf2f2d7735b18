// Reading a machine's drives for the snapshot and the change report.
#include "tools/kyrmachine/machine_files.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "platform/ascii.h"
#include "platform/names.h"
#include "platform/nls.h"
#include "standins/desklib/profile_format.h"
#include "tools/kyrmachine/file_reads.h"

namespace fs = std::filesystem;

bool PathBefore(const std::string& a, const std::string& b) {
    int order = kyr::CompareNameNoCase(a, b);
    return order != 0 ? order < 0 : a < b;
}

void SortByPath(std::vector<MachineFile>& files) {
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(kyr::ToUpperName(files[i].kyrPath), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : files[a.second].kyrPath < files[b.second].kyrPath;
    });
    std::vector<MachineFile> sorted;
    sorted.reserve(files.size());
    for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
    files = std::move(sorted);
}

namespace {

bool IsIniName(std::string_view name) {
    return name.size() > 4 && kyr::EqualNoCase(name.substr(name.size() - 4), ".INI");
}

bool IsConfigName(std::string_view name) {
    for (std::string_view configName : {"CONFIG.SYS", "AUTOEXEC.BAT", "INI.RC", "WINFILE.INS"})
        if (kyr::EqualNoCase(name, configName)) return true;
    return IsIniName(name);
}

// One walk over the drives: what it leaves out and fills in. It lists the files; their reads
// come after the walk, all at once.
struct Walk {
    const fs::path& leaveOut;
    MachineFiles& files;
    std::string& error;
    fs::path driveRoot;              // canonical
    std::vector<std::string> dirs;   // host directories of the files to read
    std::vector<FileToRead> reads;   // one per entry of files.files
};

bool Fail(Walk& walk, const fs::path& path, const std::string& why) {
    walk.error = "cannot read " + path.string() + ": " + why;
    return false;
}

// Lists one file of a directory of the walk, to be read with the others.
void AddFile(Walk& walk, size_t dirIndex, const std::string& hostName, std::string kyrPath, std::string_view kyrName) {
    MachineFile file;
    file.kyrPath = std::move(kyrPath);
    walk.files.files.push_back(std::move(file));
    walk.reads.push_back(FileToRead{dirIndex, hostName, IsConfigName(kyrName)});
}

// Reads every listed file: its size and hash, and its bytes and kind when it is a
// configuration file.
bool ReadListedFiles(Walk& walk) {
    std::vector<FileRead> read;
    if (!ReadFiles(walk.dirs, walk.reads, read, walk.error)) return false;
    for (size_t i = 0; i < read.size(); ++i) {
        MachineFile& file = walk.files.files[i];
        file.size = read[i].size;
        file.hash = read[i].hash;
        if (!walk.reads[i].keepBytes) continue;
        std::string_view kyrName = std::string_view(file.kyrPath).substr(file.kyrPath.rfind('\\') + 1);
        file.kind = KindOf(kyrName, read[i].bytes);
        if (file.kind != ContentKind::Other) file.content = std::move(read[i].bytes);
    }
    return true;
}

// True when a link leads to a regular file on the drive: KYR programs see that file in its place.
bool LinkLeadsToFileOnDrive(const Walk& walk, const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !fs::is_regular_file(target, ec)) return false;
    return std::mismatch(walk.driveRoot.begin(), walk.driveRoot.end(), target.begin(), target.end()).first ==
           walk.driveRoot.end();
}

bool WalkDirectory(Walk& walk, const fs::path& dir, const std::string& kyrDir) {
    std::error_code ec;
    fs::directory_iterator entries(dir, ec);
    if (ec) return Fail(walk, dir, ec.message());
    size_t dirIndex = walk.dirs.size();
    walk.dirs.push_back(dir.string());
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::directory_entry& entry = *entries;
        std::string hostName = entry.path().filename().string();
        if (hostName[0] == '.') continue;   // the host layer's own, invisible to KYR programs
        std::string kyrName = kyr::KyrName(hostName);
        std::string kyrPath = kyrDir + (kyrDir.back() == '\\' ? "" : "\\") + kyrName;
        // The entry's type as the directory listing gave it: no further look at the host for most.
        bool added = true;
        if (entry.is_symlink(ec)) {
            if (LinkLeadsToFileOnDrive(walk, entry.path())) AddFile(walk, dirIndex, hostName, std::move(kyrPath), kyrName);
        } else if (entry.is_directory(ec)) {
            if (entry.path() != walk.leaveOut) added = WalkDirectory(walk, entry.path(), kyrPath);
        } else if (entry.is_regular_file(ec)) {
            AddFile(walk, dirIndex, hostName, std::move(kyrPath), kyrName);
        }
        if (ec) return Fail(walk, entry.path(), ec.message());
        if (!added) return false;
    }
    if (ec) return Fail(walk, dir, ec.message());
    return true;
}

}  // namespace

ContentKind KindOf(std::string_view kyrName, std::string_view bytes) {
    if (!IsConfigName(kyrName)) return ContentKind::Other;
    if (IsIniName(kyrName)) {
        DeskProfile profile;
        std::string why;
        if (ParseProfile(bytes, profile, why)) return ContentKind::Profile;
    }
    return bytes.find('\0') == std::string_view::npos ? ContentKind::Text : ContentKind::Other;
}

uint64_t HashBytes(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

bool ReadMachineFiles(const kyr::Machine& machine, const fs::path& leaveOut, MachineFiles& files,
                      std::string& error) {
    files = MachineFiles();
    Walk walk{leaveOut, files, error, {}, {}, {}};
    for (const auto& [letter, drive] : machine.drives) {
        std::error_code ec;
        if (!fs::is_directory(drive.hostRoot, ec)) continue;   // no medium in the drive
        walk.driveRoot = fs::canonical(drive.hostRoot, ec);
        if (ec) return Fail(walk, drive.hostRoot, ec.message());
        files.drives += letter;
        if (!WalkDirectory(walk, walk.driveRoot, std::string(1, letter) + ":\\")) return false;
    }
    if (!ReadListedFiles(walk)) return false;
    SortByPath(files.files);
    return true;
}
