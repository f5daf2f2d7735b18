// Drives and KYR paths: qualification, the current drive and directories, drive queries and
// the mapping between KYR paths and host paths.
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/host_file.h"
#include "platform/machine.h"
#include "platform/names.h"
#include "platform/nls.h"

namespace kyr {

namespace {

// The current drive and, per drive, its current directory without the leading backslash.
std::mutex g_pathMutex;
char g_currentDrive = 'C';
std::array<std::string, 26> g_currentDirs;

std::atomic<bool> g_criticalErrors{true};

const Drive* FindDrive(char letter) {
    const Machine& machine = CurrentMachine();
    auto found = machine.drives.find(AsciiUpper(letter));
    return found == machine.drives.end() ? nullptr : &found->second;
}

bool IsHostDirectory(const std::string& hostPath) {
    struct stat status;
    return stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A drive whose directory does not exist holds no medium.
bool DriveReady(const Drive& drive) {
    return IsHostDirectory(drive.hostRoot);
}

// KYR text is read by character, so that the second byte of a double-byte character never
// separates; a host path (UTF-8) splits at every separator byte.
enum class TextKind { Kyr, Host };

// The non-empty parts of `text` between separators (any of `separators`).
std::vector<std::string> SplitComponents(std::string_view text, std::string_view separators, TextKind kind) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = kind == TextKind::Kyr ? FindNameChar(text, separators, start) : text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Both the backslash and "/" separate the names of a KYR path. They are looked for by
// character and never rewritten into each other: a backslash put after a lead byte would
// make a pair with it.
constexpr std::string_view kKyrSeparators = "\\/";

bool IsKyrSeparator(char c) {
    return c == '\\' || c == '/';
}

// A name that ends in a lead byte standing alone (before a "/", say) has no qualified form:
// joined to the next name by a backslash, that lead byte and the backslash would read as one
// character.
bool EndsInLoneLeadByte(std::string_view name) {
    size_t last = 0;
    for (size_t at = 0; at < name.size(); at += NameCharLength(name, at)) last = at;
    return !name.empty() && last == name.size() - 1 && IsDbcsLeadByte(name[last]);
}

// "X:\A\B" from any KYR path, without a length limit.
ApiRet Qualify(std::string_view path, std::string& full) {
    if (path.empty()) return ERROR_INVALID_NAME;
    std::string_view text = path;
    if (text.size() >= 2 && IsKyrSeparator(text[0]) && IsKyrSeparator(text[1])) return ERROR_BAD_NET_NAME;
    // A colon never stands second in a pair: after a lead byte it still marks a drive.
    bool hasDrive = text.size() >= 2 && text[1] == ':';

    CurrentMachine();   // a library copy of the host layer loads the machine here
    std::string_view rest = text;
    char letter;
    std::string currentDir;
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        letter = g_currentDrive;
        if (hasDrive) {
            letter = AsciiUpper(text[0]);
            rest.remove_prefix(2);
        }
        if (letter >= 'A' && letter <= 'Z') currentDir = g_currentDirs[letter - 'A'];
    }
    if (letter < 'A' || letter > 'Z' || FindDrive(letter) == nullptr) return ERROR_INVALID_DRIVE;

    std::vector<std::string> components;
    if (rest.empty() || !IsKyrSeparator(rest[0])) components = SplitComponents(currentDir, "\\", TextKind::Kyr);
    for (std::string& component : SplitComponents(rest, kKyrSeparators, TextKind::Kyr)) {
        if (EndsInLoneLeadByte(component)) return ERROR_INVALID_NAME;
        if (component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(std::move(component));
    }
    full = std::string(1, letter) + ":\\";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) full += '\\';
        full += components[i];
    }
    return NO_ERROR;
}

ApiRet CopyOut(const std::string& text, char* out, uint32_t size) {
    if (text.size() + 1 > size || text.size() + 1 > KYR_MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

// The entry of host directory `dir` for KYR name `name` (`hostName` its host form), without
// regard to case: the exact host name when it exists, else the first such entry in byte order.
// An entry is compared by its KYR name; a host name that has no form in the code page reaches
// KYR programs as its bytes, so those are compared as well. Empty when there is none; `link`
// tells whether the entry is a symbolic link.
std::string FindEntryNoCase(const std::string& dir, const std::string& name, const std::string& hostName,
                            bool& link) {
    struct stat status;
    for (const std::string* exact : {&hostName, &name}) {
        if (exact == &name && name == hostName) break;   // the same host name, looked at already
        if (lstat((dir + "/" + *exact).c_str(), &status) == 0) {
            link = S_ISLNK(status.st_mode);
            return *exact;
        }
    }
    // Directories of driver files hold many plain ASCII names: those are found by their
    // upper-case form, without building each one's KYR form.
    bool asciiName = IsPrintableAscii(name) && AsciiNamesAreTheirOwnForm();
    std::string best;
    auto consider = [&](const std::string& candidate) {
        if (best.empty() || candidate < best) best = candidate;
    };
    auto same = [&](const std::string& candidate) {
        return EqualNameNoCase(KyrName(candidate), name) || EqualNameNoCase(candidate, name);
    };
    bool readable = WithDirListing(dir, [&](const DirListing& listing) {
        if (asciiName) {
            auto [from, to] = listing.asciiNames.equal_range(ToUpperAscii(name));
            for (auto at = from; at != to; ++at) consider(at->second);
        } else {
            for (const auto& [upper, candidate] : listing.asciiNames)
                if (same(candidate)) consider(candidate);
        }
        for (const std::string& candidate : listing.otherNames)
            if (same(candidate)) consider(candidate);
    }, asciiName ? std::string_view(name) : std::string_view());
    if (!readable) return {};
    link = !best.empty() && lstat((dir + "/" + best).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    return best;
}

// A name that the host would read as more than one entry of a directory: the host form of a
// KYR name never begins with "." (the host layer's own entries, and "." and "..") and never
// holds the host's separator, whatever the code page turns its bytes into.
bool IsHostEntryName(const std::string& hostName) {
    return !hostName.empty() && hostName[0] != '.' && hostName.find('/') == std::string::npos;
}

// A symbolic link on a drive is followed only while it leads to a place on the same drive:
// `existing`, the part of a host path that exists, with every link in it followed, must lie
// at or below the drive's root. A link that leads nowhere cannot show where it would lead,
// so it is refused as well.
ApiRet CheckStaysOnDrive(const Drive& drive, const std::string& existing) {
    char root[PATH_MAX], target[PATH_MAX];
    if (realpath(drive.hostRoot.c_str(), root) == nullptr) return MapHostError(errno);
    if (realpath(existing.c_str(), target) == nullptr) return ERROR_ACCESS_DENIED;
    std::string_view rootView(root), targetView(target);
    bool below = targetView.substr(0, rootView.size()) == rootView &&
                 (targetView.size() == rootView.size() || rootView == "/" || targetView[rootView.size()] == '/');
    return below ? NO_ERROR : ERROR_ACCESS_DENIED;
}

// Host path of a qualified KYR path ("X:\..."), components found without regard to case.
ApiRet HostPathOfQualified(const std::string& full, std::string& hostPath) {
    const Drive* drive = FindDrive(full[0]);
    if (drive == nullptr) return ERROR_INVALID_DRIVE;
    if (!DriveReady(*drive)) return ERROR_NOT_READY;
    hostPath = drive->hostRoot;
    size_t existing = hostPath.size();   // the start of hostPath that names entries that exist
    bool throughLink = false;
    bool searching = true;
    for (const std::string& component : SplitComponents(std::string_view(full).substr(3), "\\", TextKind::Kyr)) {
        // Host entries beginning with "." belong to the host layer and are invisible.
        std::string hostName = HostName(component);
        if (component[0] == '.' || !IsHostEntryName(hostName)) return ERROR_INVALID_NAME;
        bool link = false;
        std::string found = searching ? FindEntryNoCase(hostPath, component, hostName, link) : std::string();
        if (found.empty()) {
            searching = false;
            found = hostName;
        }
        hostPath += '/';
        hostPath += found;
        if (searching) {
            existing = hostPath.size();
            throughLink = throughLink || link;
        }
    }
    return throughLink ? CheckStaysOnDrive(*drive, hostPath.substr(0, existing)) : NO_ERROR;
}

// The KYR path below drive root `root` of host path `path`, or false when it is not below it.
bool KyrPathBelow(const Drive& drive, const std::string& root, const std::string& path,
                  std::string& kyrPath) {
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() > root.size() && path[root.size()] != '/' && root != "/") return false;
    kyrPath = std::string(1, drive.letter) + ":\\";
    bool first = true;
    for (const std::string& component : SplitComponents(std::string_view(path).substr(root.size()), "/", TextKind::Host)) {
        if (component[0] == '.') return false;
        if (!first) kyrPath += '\\';
        kyrPath += KyrName(component);
        first = false;
    }
    return kyrPath.size() < KYR_MAX_PATH;
}

// The drive whose root holds `path`, the deepest one when roots nest.
bool MatchDrive(const std::string& path, bool resolveRoots, std::string& kyrPath) {
    size_t bestLength = 0;
    bool found = false;
    for (const auto& [letter, drive] : CurrentMachine().drives) {
        std::string root = drive.hostRoot;
        if (resolveRoots) {
            char resolved[PATH_MAX];
            if (realpath(root.c_str(), resolved) == nullptr) continue;
            root = resolved;
        }
        std::string candidate;
        if (root.size() >= bestLength && KyrPathBelow(drive, root, path, candidate)) {
            bestLength = root.size();
            kyrPath = candidate;
            found = true;
        }
    }
    return found;
}

}  // namespace

ApiRet QueryCurrentDisk(uint32_t* driveNumber, uint32_t* logicalDriveMap) {
    uint32_t map = 0;
    for (const auto& [letter, drive] : CurrentMachine().drives) map |= 1u << (letter - 'A');
    std::lock_guard<std::mutex> lock(g_pathMutex);
    if (driveNumber != nullptr) *driveNumber = static_cast<uint32_t>(g_currentDrive - 'A' + 1);
    if (logicalDriveMap != nullptr) *logicalDriveMap = map;
    return NO_ERROR;
}

ApiRet SetDefaultDisk(uint32_t driveNumber) {
    if (driveNumber < 1 || driveNumber > 26) return ERROR_INVALID_DRIVE;
    char letter = static_cast<char>('A' + driveNumber - 1);
    if (FindDrive(letter) == nullptr) return ERROR_INVALID_DRIVE;
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        g_currentDrive = letter;
    }
    // The host working directory follows, so that children and library copies of the host
    // layer start where this program stands. A drive without a medium leaves it alone.
    std::string hostPath;
    if (ResolveHostPath((std::string(1, letter) + ":").c_str(), hostPath) == NO_ERROR) {
        int ignored = chdir(hostPath.c_str());
        (void)ignored;
    }
    return NO_ERROR;
}

ApiRet QueryCurrentDir(uint32_t driveNumber, std::string& dir) {
    CurrentMachine();
    char letter;
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (driveNumber > 26) return ERROR_INVALID_DRIVE;
        letter = driveNumber == 0 ? g_currentDrive : static_cast<char>('A' + driveNumber - 1);
    }
    const Drive* drive = FindDrive(letter);
    if (drive == nullptr) return ERROR_INVALID_DRIVE;
    if (!DriveReady(*drive)) return ERROR_NOT_READY;
    std::lock_guard<std::mutex> lock(g_pathMutex);
    dir = g_currentDirs[letter - 'A'];
    return NO_ERROR;
}

ApiRet SetCurrentDir(const char* path) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    std::string full, hostPath;
    ApiRet rc = Qualify(path, full);
    if (rc == NO_ERROR && full.size() >= KYR_MAX_PATH) rc = ERROR_FILENAME_EXCED_RANGE;
    if (rc == NO_ERROR) rc = HostPathOfQualified(full, hostPath);
    if (rc != NO_ERROR) return rc;
    if (!IsHostDirectory(hostPath)) return ERROR_PATH_NOT_FOUND;
    bool current;
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        g_currentDirs[full[0] - 'A'] = full.substr(3);
        current = full[0] == g_currentDrive;
    }
    if (current) {
        int ignored = chdir(hostPath.c_str());
        (void)ignored;
    }
    return NO_ERROR;
}

void InitCurrentDirectories() {
    char letter = CurrentMachine().bootDrive;
    std::string dir;
    char cwd[PATH_MAX];
    std::string kyrPath;
    if (getcwd(cwd, sizeof cwd) != nullptr && HostToKyrPath(cwd, kyrPath)) {
        letter = kyrPath[0];
        dir = kyrPath.substr(3);
    }
    std::lock_guard<std::mutex> lock(g_pathMutex);
    for (std::string& each : g_currentDirs) each.clear();
    g_currentDrive = letter;
    g_currentDirs[letter - 'A'] = dir;
}

ApiRet QueryFullPath(const char* path, char* out, uint32_t size) {
    if (path == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
    std::string full;
    ApiRet rc = Qualify(path, full);
    if (rc != NO_ERROR) return rc;
    return CopyOut(full, out, size);
}

ApiRet QueryBootDrive(uint32_t* driveNumber) {
    if (driveNumber == nullptr) return ERROR_INVALID_PARAMETER;
    *driveNumber = static_cast<uint32_t>(CurrentMachine().bootDrive - 'A' + 1);
    return NO_ERROR;
}

ApiRet QueryFsAttach(const char* deviceName, FsAttachInfo* info) {
    if (deviceName == nullptr || info == nullptr) return ERROR_INVALID_PARAMETER;
    if (std::strlen(deviceName) != 2 || deviceName[1] != ':') return ERROR_INVALID_DRIVE;
    const Drive* drive = FindDrive(deviceName[0]);
    if (drive == nullptr) return ERROR_INVALID_DRIVE;
    if (!DriveReady(*drive)) return ERROR_NOT_READY;
    bool remote = drive->type == DriveType::Remote;
    info->type = remote ? FSAT_REMOTEDRV : FSAT_LOCALDRV;
    info->fsName = remote ? "REMOTE" : "FAT";
    return NO_ERROR;
}

ApiRet QueryVolumeLabel(uint32_t driveNumber, VolumeLabelInfo* info) {
    if (info == nullptr) return ERROR_INVALID_PARAMETER;
    if (driveNumber < 1 || driveNumber > 26) return ERROR_INVALID_DRIVE;
    const Drive* drive = FindDrive(static_cast<char>('A' + driveNumber - 1));
    if (drive == nullptr) return ERROR_INVALID_DRIVE;
    if (!DriveReady(*drive)) return ERROR_NOT_READY;

    std::string label = drive->label;
    // The label file is the host layer's own: a link or a FIFO in its place is never followed.
    int fd = OpenRegularHostFile(drive->hostRoot + "/.label", O_RDONLY | O_NOFOLLOW);
    if (fd >= 0) {
        char line[256];
        ssize_t got;
        do got = read(fd, line, sizeof line);
        while (got < 0 && errno == EINTR);
        close(fd);
        label = got > 0 ? std::string(line, static_cast<size_t>(got)) : std::string();
        label = KyrName(label.substr(0, label.find_first_of("\r\n")));
    }
    label.resize(NameCutLength(label, 11));
    *info = VolumeLabelInfo{};
    info->length = static_cast<uint8_t>(label.size());
    std::memcpy(info->label, label.data(), label.size());
    return NO_ERROR;
}

ApiRet SetCriticalErrors(bool enabled) {
    g_criticalErrors = enabled;
    return NO_ERROR;
}

bool CriticalErrorsEnabled() {
    return g_criticalErrors;
}

ApiRet ResolveHostPath(const char* kyrPath, std::string& hostPath) {
    if (kyrPath == nullptr) return ERROR_INVALID_PARAMETER;
    std::string full;
    ApiRet rc = Qualify(kyrPath, full);
    if (rc != NO_ERROR) return rc;
    if (full.size() >= KYR_MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    return HostPathOfQualified(full, hostPath);
}

bool HostToKyrPath(const std::string& hostPath, std::string& kyrPath) {
    std::filesystem::path path(hostPath);
    if (!path.is_absolute()) return false;
    std::string normal = path.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (MatchDrive(normal, false, kyrPath)) return true;
    // The host may reach a drive through a link (a temporary directory behind one, say). Only
    // the directories on the way are resolved: the last component stays as written, so that a
    // program file that is a link to a build elsewhere still lies where it was started from.
    size_t slash = normal.rfind('/');
    std::string directory = slash == 0 ? "/" : normal.substr(0, slash);
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved) == nullptr) return false;
    std::string resolvedPath = resolved;
    if (slash + 1 < normal.size()) resolvedPath += (resolvedPath == "/" ? "" : "/") + normal.substr(slash + 1);
    return MatchDrive(resolvedPath, true, kyrPath);
}

ApiRet SearchPathList(const char* pathList, const char* name, char* out, uint32_t size) {
    if (pathList == nullptr || name == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
    for (const std::string& dir : SplitComponents(pathList, ";", TextKind::Kyr)) {
        std::string candidate = dir;
        if (FindLastNameChar(candidate, "\\/:") != candidate.size() - 1) candidate += '\\';
        candidate += name;
        std::string full, hostPath;
        if (Qualify(candidate, full) != NO_ERROR || full.size() >= KYR_MAX_PATH) continue;
        // A link out of the drive is refused, not passed over for a file further along; so
        // is a FIFO, a device or a socket under the name.
        ApiRet rc = HostPathOfQualified(full, hostPath);
        if (rc == ERROR_ACCESS_DENIED) return rc;
        struct stat status;
        if (rc != NO_ERROR || stat(hostPath.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
        return S_ISREG(status.st_mode) ? CopyOut(full, out, size) : ERROR_ACCESS_DENIED;
    }
    return ERROR_FILE_NOT_FOUND;
}

ApiRet SearchEnvPath(const char* variable, const char* name, char* out, uint32_t size) {
    const char* pathList = nullptr;
    ApiRet rc = ScanEnv(variable, &pathList);
    if (rc != NO_ERROR) return rc;
    return SearchPathList(pathList, name, out, size);
}

}  // namespace kyr
