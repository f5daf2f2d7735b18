// Reading a machine's drives for the snapshot and the change report.
#include "tools/kyrmachine/machine_files.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/ascii.h"
#include "platform/names.h"
#include "platform/nls.h"
#include "standins/desklib/profile_format.h"

namespace fs = std::filesystem;

bool PathBefore(const std::string& a, const std::string& b) {
    int order = kyr::CompareNameNoCase(a, b);
    return order != 0 ? order < 0 : a < b;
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

// One walk over the drives: what it leaves out and fills in, and what its reads share.
struct Walk {
    Walk(const fs::path& leaveOut, MachineFiles& files, std::string& error)
        : leaveOut(leaveOut), files(files), error(error) {}
    ~Walk() { XXH3_freeState(hash); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    const fs::path& leaveOut;
    MachineFiles& files;
    std::string& error;
    fs::path driveRoot;   // canonical
    XXH3_state_t* hash = XXH3_createState();
    std::vector<char> buffer = std::vector<char>(1 << 16);
};

bool Fail(Walk& walk, const fs::path& path, const std::string& why) {
    walk.error = "cannot read " + path.string() + ": " + why;
    return false;
}

// Reads one file into the list: its size and hash, and its bytes when it is a configuration file.
bool AddFile(Walk& walk, const fs::path& path, std::string kyrPath, std::string_view kyrName) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!stream) return Fail(walk, path, std::strerror(errno));
    bool keep = IsConfigName(kyrName);
    MachineFile file;
    file.kyrPath = std::move(kyrPath);
    XXH3_64bits_reset(walk.hash);
    while (size_t got = std::fread(walk.buffer.data(), 1, walk.buffer.size(), stream.get())) {
        XXH3_64bits_update(walk.hash, walk.buffer.data(), got);
        if (keep) file.content.append(walk.buffer.data(), got);
        file.size += got;
    }
    if (std::ferror(stream.get())) return Fail(walk, path, std::strerror(errno));
    file.hash = XXH3_64bits_digest(walk.hash);
    file.kind = keep ? KindOf(kyrName, file.content) : ContentKind::Other;
    if (file.kind == ContentKind::Other) file.content.clear();
    walk.files.files.push_back(std::move(file));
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
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::directory_entry& entry = *entries;
        std::string hostName = entry.path().filename().string();
        if (hostName[0] == '.') continue;   // the host layer's own, invisible to KYR programs
        std::string kyrName = kyr::KyrName(hostName);
        std::string kyrPath = kyrDir + (kyrDir.back() == '\\' ? "" : "\\") + kyrName;
        fs::file_status status = entry.symlink_status(ec);
        if (ec) return Fail(walk, entry.path(), ec.message());
        bool added = true;
        if (fs::is_directory(status)) {
            if (entry.path() != walk.leaveOut) added = WalkDirectory(walk, entry.path(), kyrPath);
        } else if (fs::is_regular_file(status) || (fs::is_symlink(status) && LinkLeadsToFileOnDrive(walk, entry.path()))) {
            added = AddFile(walk, entry.path(), std::move(kyrPath), kyrName);
        }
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
    Walk walk(leaveOut, files, error);
    for (const auto& [letter, drive] : machine.drives) {
        std::error_code ec;
        if (!fs::is_directory(drive.hostRoot, ec)) continue;   // no medium in the drive
        walk.driveRoot = fs::canonical(drive.hostRoot, ec);
        if (ec) return Fail(walk, drive.hostRoot, ec.message());
        files.drives += letter;
        if (!WalkDirectory(walk, walk.driveRoot, std::string(1, letter) + ":\\")) return false;
    }
    std::sort(files.files.begin(), files.files.end(),
              [](const MachineFile& a, const MachineFile& b) { return PathBefore(a.kyrPath, b.kyrPath); });
    return true;
}
