// Files and directories on KYR paths: opens with sharing modes that hold across processes,
// I/O, handle copies, attributes, delete, rename, copy, directories, directory search and
// whole-file helpers.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/dir_listing.h"
#include "platform/fault_point.h"
#include "platform/host_file.h"
#include "platform/names.h"
#include "platform/nls.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace kyr {

namespace {

// ---- Host helpers -------------------------------------------------------------------------

ApiRet LastHostError() {
    return MapHostError(errno);
}

// The error for a path that does not exist: 2 when its directory exists, else 3.
ApiRet MissingError(const std::string& hostPath) {
    struct stat status;
    std::string dir = HostDirOf(hostPath);
    return stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                        : ERROR_PATH_NOT_FOUND;
}

// A FIFO, a device or a socket on a drive is no file to a KYR program.
bool IsFileOrDirectory(const struct stat& status) {
    return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
}

// Resolves a KYR path and looks at what is there. `exists` tells whether the path names an
// entry; a path through a file (C:\FILE\X) is a missing path. Every call on a path that
// names what is neither a file nor a directory is refused with 5, as a link out of the
// drive is when the path is resolved.
ApiRet StatPath(const char* path, std::string& hostPath, struct stat& status, bool& exists) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    ApiRet rc = ResolveHostPath(path, hostPath);
    if (rc != NO_ERROR) return rc;
    exists = stat(hostPath.c_str(), &status) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) return LastHostError();
    if (exists && !IsFileOrDirectory(status)) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// The same for a path that must exist.
ApiRet StatExisting(const char* path, std::string& hostPath, struct stat& status) {
    bool exists = false;
    ApiRet rc = StatPath(path, hostPath, status, exists);
    if (rc != NO_ERROR) return rc;
    return exists ? NO_ERROR : MissingError(hostPath);
}

// A drive's root is never renamed or removed: it is the drive.
bool IsDriveRoot(const char* path) {
    char full[KYR_MAX_PATH];
    return QueryFullPath(path, full, sizeof full) == NO_ERROR && std::strlen(full) == 3;
}

// ---- Attributes ---------------------------------------------------------------------------

constexpr const char* kAttribName = "user.kyr.attrib";
constexpr uint32_t kStoredBits = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
constexpr uint32_t kSettableBits = FILE_READONLY | kStoredBits;

bool IsReadOnly(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Hidden, system and archive from the extended attribute; clear where there is none.
uint32_t StoredBits(const std::string& hostPath) {
    char text[16];
    ssize_t length = getxattr(hostPath.c_str(), kAttribName, text, sizeof text - 1);
    if (length <= 0) return 0;
    text[length] = '\0';
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) & kStoredBits;
}

uint32_t AttributesOf(const std::string& hostPath, const struct stat& status) {
    uint32_t attributes = StoredBits(hostPath);
    if (S_ISDIR(status.st_mode)) attributes |= FILE_DIRECTORY;
    if (IsReadOnly(status)) attributes |= FILE_READONLY;
    return attributes;
}

// Gives an existing entry the read-only, hidden, system and archive bits of `attributes`.
ApiRet ApplyAttributes(const std::string& hostPath, uint32_t attributes) {
    struct stat status;
    if (stat(hostPath.c_str(), &status) != 0) return LastHostError();
    uint32_t stored = attributes & kStoredBits;
    if (stored != StoredBits(hostPath)) {
        // Changing an extended attribute takes write permission on the file.
        if ((status.st_mode & S_IWUSR) == 0) chmod(hostPath.c_str(), (status.st_mode | S_IWUSR) & 07777);
        int result = stored == 0 ? removexattr(hostPath.c_str(), kAttribName)
                                 : setxattr(hostPath.c_str(), kAttribName, std::to_string(stored).c_str(),
                                            std::to_string(stored).size(), 0);
        // A file system without extended attributes keeps these bits clear.
        if (result != 0 && errno != ENODATA && errno != ENOTSUP) {
            ApiRet rc = LastHostError();
            chmod(hostPath.c_str(), status.st_mode & 07777);
            return rc;
        }
    }
    mode_t mode = status.st_mode & 07777;
    if (attributes & FILE_READONLY) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (IsReadOnly(status)) mode |= S_IWUSR;
    if (chmod(hostPath.c_str(), mode) != 0) return LastHostError();
    return NO_ERROR;
}

// ---- Sharing modes ------------------------------------------------------------------------
//
// Every open holds a shared lock on one byte per access it has (read, write) and per access
// it denies to others. An open conflicts with another when either one's access meets the
// other's denial; the test is whether an exclusive lock on the byte in question could be had,
// which a shared lock held through any other open file description prevents. The bytes lie
// far beyond any real file size, where no data lock of a program would reach.

constexpr off_t kLockBase = 0x7FFFFFFF00000000;
constexpr off_t kAccessReadByte = kLockBase + 0;
constexpr off_t kAccessWriteByte = kLockBase + 1;
constexpr off_t kDenyReadByte = kLockBase + 2;
constexpr off_t kDenyWriteByte = kLockBase + 3;

bool Reads(Access access) {
    return access != Access::Write;
}
bool Writes(Access access) {
    return access != Access::Read;
}
bool DeniesRead(Share share) {
    return share == Share::DenyRead || share == Share::DenyBoth;
}
bool DeniesWrite(Share share) {
    return share == Share::DenyWrite || share == Share::DenyBoth;
}

ApiRet HoldByte(int fd, off_t byte) {
    return LockHostByte(fd, byte, F_RDLCK) ? NO_ERROR : LastHostError();
}

// True when another open holds the byte.
bool HeldElsewhere(int fd, off_t byte) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

// Takes the open's own bytes first and then looks for conflicts, so that of two conflicting
// opens racing each other at least one sees the other: both may fail, never both succeed.
ApiRet TakeSharingLocks(int fd, Access access, Share share) {
    struct Need {
        bool wanted;
        off_t own;
        off_t conflicting;
    };
    const Need needs[] = {
        {Reads(access), kAccessReadByte, kDenyReadByte},
        {Writes(access), kAccessWriteByte, kDenyWriteByte},
        {DeniesRead(share), kDenyReadByte, kAccessReadByte},
        {DeniesWrite(share), kDenyWriteByte, kAccessWriteByte},
    };
    for (const Need& need : needs) {
        if (!need.wanted) continue;
        ApiRet rc = HoldByte(fd, need.own);
        if (rc != NO_ERROR) return rc;
    }
    for (const Need& need : needs)
        if (need.wanted && HeldElsewhere(fd, need.conflicting)) return ERROR_SHARING_VIOLATION;
    return NO_ERROR;
}

// ---- Handles ------------------------------------------------------------------------------
//
// A handle is the host descriptor. Where the host descriptor has more access than the open
// asked for (the locks need read access; a replace needs write access), the KYR access is
// recorded here with the file's identity, so that a descriptor number closed and reused
// elsewhere is not mistaken for the old file.

struct RestrictedHandle {
    Access access;
    dev_t device;
    ino_t inode;
};

std::mutex g_handleMutex;
std::map<int, RestrictedHandle> g_restrictedHandles;

void RecordRestricted(int fd, Access access) {
    struct stat status;
    if (fstat(fd, &status) != 0) return;
    std::lock_guard<std::mutex> lock(g_handleMutex);
    g_restrictedHandles[fd] = {access, status.st_dev, status.st_ino};
}

// 5 when the handle's access does not allow reading (or writing), 6 for no handle at all.
ApiRet CheckAccess(HFILE handle, bool write) {
    int fd = static_cast<int>(handle);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return ERROR_INVALID_HANDLE;
    if ((flags & O_ACCMODE) == (write ? O_RDONLY : O_WRONLY)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto found = g_restrictedHandles.find(fd);
    if (found == g_restrictedHandles.end()) return NO_ERROR;
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_dev != found->second.device || status.st_ino != found->second.inode) {
        g_restrictedHandles.erase(found);
        return NO_ERROR;
    }
    bool allowed = write ? Writes(found->second.access) : Reads(found->second.access);
    return allowed ? NO_ERROR : ERROR_ACCESS_DENIED;
}

void ForgetHandle(HFILE handle) {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    g_restrictedHandles.erase(static_cast<int>(handle));
}

// A copy of a handle allows what the original allows.
void RecordCopy(HFILE original, int copy) {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto found = g_restrictedHandles.find(static_cast<int>(original));
    if (found != g_restrictedHandles.end()) g_restrictedHandles[copy] = found->second;
    else g_restrictedHandles.erase(copy);
}

// The host name folded to one spelling for its lock file: UTF-8 folds its ASCII letters; a
// name kept as code page bytes folds by character, so that its double-byte characters stay apart.
std::string LockNameOf(const std::string& hostName) {
    std::string bytes;
    if (Utf8ToCodePage(hostName, QueryCodePage(), bytes)) return ToUpperAscii(hostName);
    return ToUpperName(hostName);
}

// ---- Directory search ---------------------------------------------------------------------

struct Search {
    std::vector<FindData> entries;
    size_t next = 0;
};

std::mutex g_searchMutex;
std::map<HDIR, Search> g_searches;
HDIR g_nextSearch = 1;

constexpr uint32_t kFilteredBits = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;

// True when entry `name` of KYR directory `dirPath`, a link, may be used: resolving its KYR
// path refuses a link out of the drive.
bool LeadsToDrive(const std::string& dirPath, const std::string& name) {
    std::string kyrPath = dirPath + (dirPath.back() == '\\' ? "" : "\\") + name;
    std::string hostPath;
    return ResolveHostPath(kyrPath.c_str(), hostPath) == NO_ERROR;
}

// True when the character at `p` of the pattern takes the one at `n` of the name: '?' any
// character, a letter either case of itself, any other character only itself. Both positions
// start a character.
bool TakesChar(std::string_view pattern, size_t p, std::string_view name, size_t n) {
    if (pattern[p] == '?') return true;
    size_t length = NameCharLength(pattern, p);
    if (length != NameCharLength(name, n)) return false;
    if (length == 1) return AsciiUpper(pattern[p]) == AsciiUpper(name[n]);
    return pattern.substr(p, length) == name.substr(n, length);
}

bool MatchFrom(std::string_view pattern, std::string_view name) {
    // Greedy match by character with one point to come back to after the last '*'.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && TakesChar(pattern, p, name, n)) {
            p += NameCharLength(pattern, p);
            n += NameCharLength(name, n);
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            starN += NameCharLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Opens the host file for OpenFile: the existing file, or a new one. `done` tells which.
// EEXIST means that another program created the file between the look and the create. What
// took the file's place since the look (a FIFO, say) never blocks the open and is refused.
int OpenHostFile(const std::string& hostPath, bool exists, int hostMode, uint32_t newAttributes, uint32_t& done) {
    if (exists) {
        done = FILE_EXISTED;
        return OpenRegularHostFile(hostPath, hostMode);
    }
    // Created without the host's write permission when it is to be read-only; the creating
    // open may write all the same.
    done = FILE_CREATED;
    return OpenRegularHostFile(hostPath, O_RDWR | O_CREAT | O_EXCL, (newAttributes & FILE_READONLY) ? 0444 : 0666);
}

}  // namespace

// ---- Opens and I/O ------------------------------------------------------------------------

ApiRet OpenFile(const char* path, HFILE* handle, uint32_t* action, Access access, Share share,
                OpenAction openAction, uint32_t newAttributes) {
    if (Writes(access) || openAction != OpenAction::OpenOnly) FaultPoint("OpenFile");
    if (handle == nullptr) return ERROR_INVALID_PARAMETER;
    std::string hostPath;
    struct stat status;
    bool exists = false;
    int fd = -1;
    int hostMode = O_RDONLY;
    uint32_t done = FILE_EXISTED;
    for (int attempt = 0; fd < 0; ++attempt) {
        ApiRet rc = StatPath(path, hostPath, status, exists);
        if (rc != NO_ERROR) return rc;
        if (exists) {
            if (S_ISDIR(status.st_mode)) return ERROR_ACCESS_DENIED;
            if (openAction == OpenAction::CreateOnly) return ERROR_FILE_EXISTS;
            if ((Writes(access) || openAction == OpenAction::Replace) && IsReadOnly(status)) return ERROR_ACCESS_DENIED;
        } else if (openAction == OpenAction::OpenOnly) {
            return MissingError(hostPath);
        }
        bool truncate = exists && openAction == OpenAction::Replace;
        hostMode = (!exists || Writes(access) || truncate) ? O_RDWR : O_RDONLY;
        fd = OpenHostFile(hostPath, exists, hostMode, newAttributes, done);
        if (fd >= 0) break;
        if (errno == ENOENT || errno == ENOTDIR) return MissingError(hostPath);
        if (errno != EEXIST || attempt == 2) return LastHostError();
    }
    if (done == FILE_EXISTED && openAction == OpenAction::Replace) done = FILE_TRUNCATED;

    // Nothing changes in the file before the sharing modes allow the open.
    ApiRet rc = TakeSharingLocks(fd, access, share);
    if (rc == NO_ERROR && done == FILE_TRUNCATED && ftruncate(fd, 0) != 0) rc = LastHostError();
    if (rc == NO_ERROR && done != FILE_EXISTED) rc = ApplyAttributes(hostPath, newAttributes & kSettableBits);
    if (rc != NO_ERROR) {
        close(fd);
        if (done == FILE_CREATED) unlink(hostPath.c_str());
        return rc;
    }
    if (hostMode == O_RDWR && access != Access::ReadWrite) RecordRestricted(fd, access);
    else ForgetHandle(static_cast<HFILE>(fd));
    *handle = static_cast<HFILE>(fd);
    if (action != nullptr) *action = done;
    return NO_ERROR;
}

ApiRet ReadFile(HFILE handle, void* buffer, uint32_t length, uint32_t* actual) {
    if (actual != nullptr) *actual = 0;
    ApiRet rc = CheckAccess(handle, false);
    if (rc != NO_ERROR) return rc;
    ssize_t got;
    do {
        got = read(static_cast<int>(handle), buffer, length);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return LastHostError();
    if (actual != nullptr) *actual = static_cast<uint32_t>(got);
    return NO_ERROR;
}

ApiRet WriteFile(HFILE handle, const void* buffer, uint32_t length, uint32_t* actual) {
    FaultPoint("WriteFile");
    if (actual != nullptr) *actual = 0;
    ApiRet rc = CheckAccess(handle, true);
    if (rc != NO_ERROR) return rc;
    size_t written = 0;
    rc = WriteAll(static_cast<int>(handle), buffer, length, &written);
    if (actual != nullptr) *actual = static_cast<uint32_t>(written);
    return rc;
}

ApiRet SetFilePtr(HFILE handle, int64_t offset, SeekFrom from, uint64_t* newPosition) {
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t position = lseek(static_cast<int>(handle), offset, whence);
    if (position < 0) return LastHostError();
    if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(position);
    return NO_ERROR;
}

ApiRet SetFileSize(HFILE handle, uint64_t size) {
    FaultPoint("SetFileSize");
    ApiRet rc = CheckAccess(handle, true);
    if (rc != NO_ERROR) return rc;
    if (ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) != 0) return LastHostError();
    return NO_ERROR;
}

ApiRet QueryFileSize(HFILE handle, uint64_t* size) {
    struct stat status;
    if (fstat(static_cast<int>(handle), &status) != 0) return LastHostError();
    if (size != nullptr) *size = static_cast<uint64_t>(status.st_size);
    return NO_ERROR;
}

ApiRet FlushFile(HFILE handle) {
    // Pipes and devices have nothing to flush.
    if (fsync(static_cast<int>(handle)) != 0 && errno != EINVAL && errno != EROFS) return LastHostError();
    return NO_ERROR;
}

ApiRet DupHandle(HFILE handle, HFILE* newHandle) {
    if (newHandle == nullptr) return ERROR_INVALID_PARAMETER;
    int copy = fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return LastHostError();
    RecordCopy(handle, copy);
    *newHandle = static_cast<HFILE>(copy);
    return NO_ERROR;
}

ApiRet CloseFile(HFILE handle) {
    ForgetHandle(handle);
    ForgetPipeBuffer(handle);
    if (close(static_cast<int>(handle)) != 0 && errno != EINTR) return LastHostError();
    return NO_ERROR;
}

// ---- Path information and attributes ------------------------------------------------------

ApiRet QueryPathInfo(const char* path, PathInfo* info) {
    std::string hostPath;
    struct stat status;
    ApiRet rc = StatExisting(path, hostPath, status);
    if (rc != NO_ERROR) return rc;
    if (info != nullptr) {
        info->attributes = AttributesOf(hostPath, status);
        info->size = S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
        info->modified = static_cast<int64_t>(status.st_mtime);
    }
    return NO_ERROR;
}

ApiRet QueryPathAttributes(const char* path, uint32_t* attributes) {
    PathInfo info;
    ApiRet rc = QueryPathInfo(path, &info);
    if (rc == NO_ERROR && attributes != nullptr) *attributes = info.attributes;
    return rc;
}

ApiRet SetPathAttributes(const char* path, uint32_t attributes) {
    FaultPoint("SetPathAttributes");
    std::string hostPath;
    struct stat status;
    ApiRet rc = StatExisting(path, hostPath, status);
    if (rc != NO_ERROR) return rc;
    return ApplyAttributes(hostPath, attributes & kSettableBits);
}

// ---- Delete, rename, copy -----------------------------------------------------------------

ApiRet DeleteFile(const char* path) {
    FaultPoint("DeleteFile");
    std::string hostPath;
    struct stat status;
    ApiRet rc = StatExisting(path, hostPath, status);
    if (rc != NO_ERROR) return rc;
    if (S_ISDIR(status.st_mode) || IsReadOnly(status)) return ERROR_ACCESS_DENIED;
    if (unlink(hostPath.c_str()) != 0) return LastHostError();
    return NO_ERROR;
}

ApiRet ForceDeleteFile(const char* path) {
    return DeleteFile(path);
}

ApiRet MoveFile(const char* from, const char* to, bool replace) {
    FaultPoint("MoveFile");
    std::string fromHost, toHost;
    struct stat fromStatus, toStatus;
    bool toExists = false;
    ApiRet rc = StatExisting(from, fromHost, fromStatus);
    if (rc == NO_ERROR) rc = StatPath(to, toHost, toStatus, toExists);
    if (rc != NO_ERROR) return rc;
    if (IsDriveRoot(from) || IsDriveRoot(to)) return ERROR_ACCESS_DENIED;
    if (toExists && toStatus.st_dev == fromStatus.st_dev && toStatus.st_ino == fromStatus.st_ino) {
        // The same entry under another spelling: a change of case takes the name as written.
        char full[KYR_MAX_PATH];
        rc = QueryFullPath(to, full, sizeof full);
        if (rc != NO_ERROR) return rc;
        std::string_view written(full);
        toHost = HostDirOf(toHost) + "/" + HostName(written.substr(FindLastNameChar(written, "\\") + 1));
    } else if (toExists && (!replace || S_ISDIR(toStatus.st_mode))) {
        return ERROR_ACCESS_DENIED;
    }
    if (rename(fromHost.c_str(), toHost.c_str()) != 0) return LastDirectoryError();
    return NO_ERROR;
}

ApiRet CopyFile(const char* from, const char* to, bool replace) {
    FaultPoint("CopyFile");
    std::string fromHost, toHost;
    struct stat fromStatus, toStatus;
    bool toExists = false;
    ApiRet rc = StatExisting(from, fromHost, fromStatus);
    if (rc == NO_ERROR) rc = StatPath(to, toHost, toStatus, toExists);
    if (rc != NO_ERROR) return rc;
    if (S_ISDIR(fromStatus.st_mode)) return ERROR_ACCESS_DENIED;
    if (toExists) {
        if (!replace) return ERROR_FILE_EXISTS;
        if (S_ISDIR(toStatus.st_mode) || IsReadOnly(toStatus)) return ERROR_ACCESS_DENIED;
    }
    HFILE source;
    rc = OpenFile(from, &source, nullptr, Access::Read, Share::DenyWrite, OpenAction::OpenOnly);
    if (rc != NO_ERROR) return rc;
    // The copy takes the target's place by rename: a program holding the old target keeps
    // its file, which is how a module in use is released.
    AtomicFile copy;
    rc = copy.BeginHost(toHost);
    if (rc == NO_ERROR) {
        copy.SetAttributes(AttributesOf(fromHost, fromStatus));
        copy.SetModified(fromStatus.st_mtim.tv_sec, fromStatus.st_mtim.tv_nsec);
        rc = copy.CopyAt(0, source, 0, UINT64_MAX);
    }
    if (rc == NO_ERROR) rc = copy.Commit();
    CloseFile(source);
    return rc;
}

ApiRet CreateDir(const char* path) {
    FaultPoint("CreateDir");
    std::string hostPath;
    struct stat status;
    bool exists = false;
    ApiRet rc = StatPath(path, hostPath, status, exists);
    if (rc != NO_ERROR) return rc;
    if (exists) return ERROR_ACCESS_DENIED;
    if (mkdir(hostPath.c_str(), 0777) != 0) return LastDirectoryError();
    return NO_ERROR;
}

ApiRet DeleteDir(const char* path) {
    FaultPoint("DeleteDir");
    std::string hostPath;
    struct stat status;
    bool exists = false;
    ApiRet rc = StatPath(path, hostPath, status, exists);
    if (rc != NO_ERROR) return rc;
    if (!exists) return ERROR_PATH_NOT_FOUND;
    if (!S_ISDIR(status.st_mode) || IsDriveRoot(path)) return ERROR_ACCESS_DENIED;
    // A link to a directory is no directory of its own: removing it would only empty what
    // it leads to.
    struct stat own;
    if (lstat(hostPath.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return ERROR_ACCESS_DENIED;
    // Invisible host-layer files (lock files) do not keep a directory alive.
    if (DIR* stream = opendir(hostPath.c_str())) {
        std::vector<std::string> invisible;
        bool visible = false;
        while (dirent* entry = readdir(stream)) {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (name[0] == '.') invisible.emplace_back(name);
            else visible = true;
        }
        closedir(stream);
        if (visible) return ERROR_ACCESS_DENIED;
        for (const std::string& name : invisible) unlink((hostPath + "/" + name).c_str());
    }
    if (rmdir(hostPath.c_str()) != 0) return LastHostError();
    return NO_ERROR;
}

ApiRet ReplaceModule(const char* module, const char* replacement, const char* backup) {
    if (module == nullptr || replacement == nullptr || backup == nullptr) return ERROR_INVALID_PARAMETER;
    uint32_t attributes = 0;
    ApiRet rc = QueryPathAttributes(replacement, &attributes);
    if (rc != NO_ERROR) return rc;
    // An existing backup is never written over: it may be the only copy of another module.
    rc = MoveFile(module, backup);
    if (rc != NO_ERROR) return rc;
    rc = CopyFile(replacement, module, true);
    if (rc != NO_ERROR) MoveFile(backup, module, true);   // the module goes back where it was
    return rc;
}

// ---- Whole files and locks ----------------------------------------------------------------

ApiRet AtomicFile::Begin(const char* path) {
    // The name's lookup and the search for leftovers of its earlier writes read one listing.
    DirListingOperation operation;
    std::string hostPath;
    struct stat status;
    bool exists = false;
    ApiRet rc = StatPath(path, hostPath, status, exists);
    if (rc != NO_ERROR) return rc;
    if (exists && (S_ISDIR(status.st_mode) || IsReadOnly(status))) return ERROR_ACCESS_DENIED;
    rc = exists ? BeginHost(hostPath, status.st_mode & 07777) : BeginHost(hostPath);
    if (rc == NO_ERROR && exists) attributes_ = AttributesOf(hostPath, status);
    return rc;
}

// The hidden file is the writer's own: it has no stored bits, and the permissions BeginHost gave
// it (with the owner's write). Only what differs from that is changed, through the open file.
ApiRet AtomicFile::ApplyAttributesToTemp() {
    uint32_t stored = attributes_ & kStoredBits;
    if (stored != 0) {
        std::string text = std::to_string(stored);
        // A file system without extended attributes keeps these bits clear.
        if (fsetxattr(fd_, kAttribName, text.c_str(), text.size(), 0) != 0 && errno != ENOTSUP) return LastHostError();
    }
    mode_t written = (static_cast<mode_t>(mode_) | S_IWUSR) & 07777;
    mode_t mode = (attributes_ & FILE_READONLY) != 0 ? written & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : written;
    if (mode != written && fchmod(fd_, mode) != 0) return LastHostError();
    return NO_ERROR;
}

ApiRet WriteFileAtomically(const char* path, const void* data, uint64_t size) {
    FaultPoint("WriteFileAtomically");
    AtomicFile file;
    ApiRet rc = file.Begin(path);
    if (rc == NO_ERROR) rc = file.Write(data, size);
    if (rc == NO_ERROR) rc = file.Commit();
    return rc;
}

ApiRet ReadToEnd(HFILE handle, std::string& content) {
    content.clear();
    char buffer[65536];
    for (;;) {
        uint32_t got = 0;
        ApiRet rc = ReadFile(handle, buffer, sizeof buffer, &got);
        if (rc != NO_ERROR) return rc;
        if (got == 0) return NO_ERROR;
        content.append(buffer, got);
    }
}

ApiRet ReadWholeFile(const char* path, std::string& content) {
    HFILE handle;
    ApiRet rc = OpenFile(path, &handle, nullptr, Access::Read, Share::DenyWrite, OpenAction::OpenOnly);
    if (rc != NO_ERROR) return rc;
    rc = ReadToEnd(handle, content);
    CloseFile(handle);
    return rc;
}

ApiRet LockFileExclusive(const char* path, FileLock* lock) {
    if (lock == nullptr) return ERROR_INVALID_PARAMETER;
    std::string hostPath;
    ApiRet rc = path == nullptr ? ERROR_INVALID_PARAMETER : ResolveHostPath(path, hostPath);
    if (rc != NO_ERROR) return rc;
    // One lock file per name whatever the spelling the caller used.
    std::string lockPath = HostDirOf(hostPath) + "/." + LockNameOf(HostNameOf(hostPath)) + ".lock";
    // The lock file is the host layer's own: a link or a FIFO in its place is never followed.
    int fd = OpenRegularHostFile(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : LastDirectoryError();
    int result;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        rc = LastHostError();
        close(fd);
        return rc;
    }
    lock->fd = fd;
    return NO_ERROR;
}

void UnlockFile(FileLock* lock) {
    if (lock == nullptr || lock->fd < 0) return;
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    lock->fd = -1;
}

// ---- Directory search ---------------------------------------------------------------------

bool MatchName(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    std::string_view p(pattern), n(name);
    if (MatchFrom(p, n)) return true;
    // A pattern ending in ".*" also takes a name without an extension ("*.*", "README.*").
    size_t dot = FindLastNameChar(p, ".");
    return dot != std::string_view::npos && p.substr(dot) == ".*" && FindNameChar(n, ".") == std::string_view::npos &&
           MatchFrom(p.substr(0, dot), n);
}

ApiRet FindFirst(const char* pattern, uint32_t attributeFilter, HDIR* dir, FindData* found) {
    if (pattern == nullptr || dir == nullptr) return ERROR_INVALID_PARAMETER;
    char full[KYR_MAX_PATH];
    ApiRet rc = QueryFullPath(pattern, full, sizeof full);
    if (rc != NO_ERROR) return rc;
    std::string_view qualified(full);
    size_t cut = FindLastNameChar(qualified, "\\");
    std::string namePattern(qualified.substr(cut + 1));
    std::string dirPath(qualified.substr(0, cut == 2 ? 3 : cut));
    if (namePattern.empty()) return ERROR_NO_MORE_FILES;   // the root itself names no entry

    std::string hostDir;
    rc = ResolveHostPath(dirPath.c_str(), hostDir);
    if (rc != NO_ERROR) return rc;
    DIR* stream = opendir(hostDir.c_str());
    if (stream == nullptr) return LastDirectoryError();
    Search search;
    while (dirent* entry = readdir(stream)) {
        std::string hostName(entry->d_name);
        if (hostName[0] == '.') continue;
        std::string name = KyrName(hostName);
        if (!MatchName(namePattern.c_str(), name.c_str())) continue;
        std::string hostPath = hostDir + "/" + hostName;
        struct stat status;
        if (lstat(hostPath.c_str(), &status) != 0) continue;
        // A link shows what it leads to, and only when that lies on the drive: every call
        // that names a link out of the drive is refused, and a search does not list one.
        // Nor does it list what is no file (a FIFO, a device, a socket).
        if (S_ISLNK(status.st_mode) && !LeadsToDrive(dirPath, name)) continue;
        if (stat(hostPath.c_str(), &status) != 0 || !IsFileOrDirectory(status)) continue;
        uint32_t attributes = AttributesOf(hostPath, status);
        if ((attributes & kFilteredBits & ~attributeFilter) != 0) continue;
        search.entries.push_back({name, attributes, S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size)});
    }
    closedir(stream);
    if (search.entries.empty()) return ERROR_NO_MORE_FILES;
    std::sort(search.entries.begin(), search.entries.end(), [](const FindData& a, const FindData& b) {
        int order = CompareNameNoCase(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    if (found != nullptr) *found = search.entries[0];
    search.next = 1;
    std::lock_guard<std::mutex> lock(g_searchMutex);
    while (g_nextSearch == 0 || g_searches.count(g_nextSearch) != 0) ++g_nextSearch;
    *dir = g_nextSearch++;
    g_searches[*dir] = std::move(search);
    return NO_ERROR;
}

ApiRet FindNext(HDIR dir, FindData* found) {
    std::lock_guard<std::mutex> lock(g_searchMutex);
    auto search = g_searches.find(dir);
    if (search == g_searches.end()) return ERROR_INVALID_HANDLE;
    if (search->second.next >= search->second.entries.size()) return ERROR_NO_MORE_FILES;
    if (found != nullptr) *found = search->second.entries[search->second.next];
    ++search->second.next;
    return NO_ERROR;
}

ApiRet FindClose(HDIR dir) {
    std::lock_guard<std::mutex> lock(g_searchMutex);
    return g_searches.erase(dir) != 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

}  // namespace kyr
