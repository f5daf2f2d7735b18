// Whole-file writes that leave a file either as it was or fully replaced, written in pieces.
// Begin (KYR path) and the attribute step live in files.cpp with the path and attribute rules.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/dir_listing.h"
#include "platform/fault_point.h"
#include "platform/file_ranges.h"
#include "platform/host_file.h"

namespace kyr {

namespace {

// The byte a writer locks in its hidden file while the file is unfinished: far beyond any
// real size, apart from the sharing-mode bytes of the host layer's opens.
constexpr off_t kWritingByte = 0x7FFFFFFF00000100;
constexpr size_t kTempSuffixLength = 6;   // the characters of chance in a hidden file's name


std::string LeftoverPrefix(const std::string& name) {
    return "." + name + ".new";
}

// Removes the hidden files of earlier writes of `name` in `dir` whose writers are gone: their
// lock went with them. A writer still at work holds its lock and keeps its file.
void RemoveLeftovers(const std::string& dir, const std::string& name) {
    std::set<std::string> leftovers;
    WithDirListing(dir, [&](const DirListing& listing) {
        auto [from, to] = listing.writeLeftovers.equal_range(ToUpperAscii(name));
        for (auto at = from; at != to; ++at) leftovers.insert(at->second);
    }, name);
    for (const std::string& entryName : leftovers) {
        std::string path = dir + "/" + entryName;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockHostByte(fd, kWritingByte, F_RDLCK) &&
            lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlink(path.c_str());
        close(fd);
    }
}

// A file's data is sent to the disk as it is written once the file holds this much, so that
// the flush before the rename waits for the last pieces only. A smaller file is sent whole by
// the flush that follows (or by its caller's): starting it earlier would only make the file
// system place its blocks one file at a time.
constexpr uint64_t kWriteBackPiece = 2u << 20;

void StartWriteBack(int fd, uint64_t offset, uint64_t size) {
    sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

// The process's file-creation mask, read without changing it: setting it to learn it would,
// for that moment, give a file another thread creates the wrong permissions. Read once; only a
// host without the status line falls back to setting it and back.
mode_t CreationMask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

// Creates a new file at `prefix` and kTempSuffixLength characters of chance, which are added to
// `prefix`, with no more than the permissions `mode`: the file is never open to anybody the
// finished file is closed to, not even before its permissions are set. -1 (errno set) when no
// name was free or the directory refused.
int CreateHiddenFile(std::string& prefix, mode_t mode) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t base = prefix.size();
    for (int attempt = 0; attempt < 100; ++attempt) {
        prefix.resize(base);
        // The host's random bytes, asked for each name: a random number engine seeded from
        // the processor costs a short-lived program more than all of its names. Should the
        // host have none yet, the clock serves: a name taken already is only tried again.
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
            bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15u +
                   static_cast<uint64_t>(attempt);
        for (size_t i = 0; i < kTempSuffixLength; ++i, bits /= sizeof kLetters - 1)
            prefix += kLetters[bits % (sizeof kLetters - 1)];
        int fd = open(prefix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

mode_t DefaultMode() { return 0666 & ~CreationMask(); }

}  // namespace

AtomicFile::~AtomicFile() {
    Abort();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept {
    *this = std::move(other);
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        Abort();
        fd_ = std::exchange(other.fd_, -1);
        temp_ = std::move(other.temp_);
        target_ = std::move(other.target_);
        attributes_ = other.attributes_;
        mode_ = other.mode_;
        setModified_ = other.setModified_;
        flushed_ = other.flushed_;
        written_.store(other.written_.load());
        modifiedSeconds_ = other.modifiedSeconds_;
        modifiedNanoseconds_ = other.modifiedNanoseconds_;
    }
    return *this;
}

ApiRet AtomicFile::BeginHost(const std::string& hostPath) {
    return BeginHost(hostPath, DefaultMode());
}

ApiRet AtomicFile::BeginHost(const std::string& hostPath, uint32_t mode) {
    FaultPoint("AtomicBegin");
    Abort();
    std::string dir = HostDirOf(hostPath);
    std::string name = HostNameOf(hostPath);
    RemoveLeftovers(dir, name);
    const mode_t wanted = (static_cast<mode_t>(mode) | S_IWUSR) & 07777;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string temp = dir + "/" + LeftoverPrefix(name);
        int fd = CreateHiddenFile(temp, wanted);
        if (fd < 0) return LastDirectoryError();
        struct stat status;
        // Another writer's clean-up may have taken the file between its creation and the lock.
        if (LockHostByte(fd, kWritingByte, F_WRLCK) && fstat(fd, &status) == 0 && status.st_nlink > 0) {
            fd_ = fd;
            temp_ = std::move(temp);
            target_ = hostPath;
            attributes_ = FILE_NORMAL;
            mode_ = mode;
            setModified_ = false;
            flushed_ = false;
            written_.store(0);
            // The creation mask (or the directory's default permissions) may have taken away
            // what the finished file has; only then are they set.
            if ((status.st_mode & 07777) == wanted || fchmod(fd_, wanted) == 0) return NO_ERROR;
            ApiRet rc = MapHostError(errno);
            Abort();
            return rc;
        }
        close(fd);
    }
    return ERROR_ACCESS_DENIED;
}

void AtomicFile::SetAttributes(uint32_t attributes) {
    attributes_ = attributes;
}

void AtomicFile::SetModified(int64_t seconds, int64_t nanoseconds) {
    setModified_ = true;
    modifiedSeconds_ = seconds;
    modifiedNanoseconds_ = nanoseconds;
}

ApiRet AtomicFile::Write(const void* data, uint64_t size) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{1} << 30));
        uint32_t actual = 0;
        flushed_ = false;
        ApiRet rc = WriteFile(static_cast<HFILE>(fd_), bytes, piece, &actual);
        if (rc != NO_ERROR) return rc;
        bytes += piece;
        size -= piece;
    }
    return NO_ERROR;
}

ApiRet AtomicFile::WriteAt(uint64_t offset, const void* data, uint64_t size) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    flushed_ = false;
    ApiRet rc = WriteFileAt(static_cast<HFILE>(fd_), offset, data, size);
    if (rc == NO_ERROR) Written(offset, size);
    return rc;
}

ApiRet AtomicFile::CopyAt(uint64_t offset, HFILE source, uint64_t sourceOffset, uint64_t length) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    flushed_ = false;
    // In pieces, each sent on its way to the disk while the next is copied.
    for (uint64_t done = 0; done < length;) {
        uint64_t piece = std::min<uint64_t>(kWriteBackPiece, length - done), copied = 0;
        ApiRet rc = CopyFileData(source, sourceOffset + done, static_cast<HFILE>(fd_), offset + done, piece, &copied);
        if (rc != NO_ERROR) return rc;
        Written(offset + done, copied);
        if (copied < piece) break;   // the end of the source
        done += copied;
    }
    return NO_ERROR;
}

void AtomicFile::Written(uint64_t offset, uint64_t size) {
    uint64_t before = written_.fetch_add(size);
    if (before + size < kWriteBackPiece) return;
    // The write that makes the file large enough starts everything written so far (to the end
    // of the file: length 0); each write after it starts its own range.
    if (before < kWriteBackPiece) StartWriteBack(fd_, 0, 0);
    else StartWriteBack(fd_, offset, size);
}

ApiRet AtomicFile::Flush() {
    FaultPoint("AtomicFlush");
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    if (fsync(fd_) != 0) return MapHostError(errno);
    flushed_ = true;
    return NO_ERROR;
}

ApiRet AtomicFile::Commit(Durability durability) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    ApiRet rc = flushed_ || durability == Durability::LeftToCaller ? NO_ERROR : Flush();
    if (rc == NO_ERROR) rc = ApplyAttributesToTemp();
    if (rc == NO_ERROR && setModified_) {
        struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(modifiedSeconds_), static_cast<long>(modifiedNanoseconds_)}};
        if (futimens(fd_, times) != 0) rc = MapHostError(errno);
    }
    FaultPoint("AtomicRename");
    if (rc == NO_ERROR && rename(temp_.c_str(), target_.c_str()) != 0)
        rc = LastDirectoryError();
    if (rc != NO_ERROR) {
        Abort();
        return rc;
    }
    // The lock goes with the descriptor, after the rename: until then the file is ours.
    close(fd_);
    fd_ = -1;
    return NO_ERROR;
}

ApiRet FlushFileSystemOf(const std::string& hostPath) {
    FaultPoint("FlushFileSystem");
    int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return MapHostError(errno);
    ApiRet rc = syncfs(fd) == 0 ? NO_ERROR : MapHostError(errno);
    close(fd);
    return rc;
}

void AtomicFile::Abort() {
    if (fd_ < 0) return;
    unlink(temp_.c_str());
    close(fd_);
    fd_ = -1;
}

}  // namespace kyr
