// Whole-file writes that leave a file either as it was or fully replaced, written in pieces.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace kyr {

// The new content of one file. It goes into a hidden file beside the file (".NAME.new"
// and six characters), which Commit flushes, gives its attributes and renames over the
// file; until then the file stays as it was, and a file that is never committed goes away
// again. The hidden file is locked while it is written: a program that was killed before it
// committed leaves its hidden file unlocked, and the next Begin of the same file removes
// such leftovers.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();   // drops an uncommitted file
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Begins the new content of the file at a KYR path, which need not exist yet. A directory
    // or a read-only file gives 5. The finished file keeps the attributes and permissions of
    // the file it replaces; a new file gets normal attributes.
    ApiRet Begin(const char* path);
    // The same for a host path, for the host tools that write their own output files.
    ApiRet BeginHost(const std::string& hostPath);

    // What the finished file gets in place of the replaced file's attributes and time.
    void SetAttributes(uint32_t attributes);
    void SetModified(int64_t seconds, int64_t nanoseconds);

    // Appends data; 112 when the disk is full.
    ApiRet Write(const void* data, uint64_t size);
    // Writes data at an offset; several threads may write different ranges at once.
    ApiRet WriteAt(uint64_t offset, const void* data, uint64_t size);
    // Copies `length` bytes of an open file from `sourceOffset` (UINT64_MAX: to its end) to
    // `offset`, with the kernel's copy where it serves; several threads may copy at once.
    ApiRet CopyAt(uint64_t offset, HFILE source, uint64_t sourceOffset, uint64_t length);

    // Sends the data to the disk and waits for it; 112 when the disk is full. Commit does this
    // itself; a writer of several files flushes them all first and then commits each, so that
    // the renames do not make every flush wait for a journal commit of its own.
    ApiRet Flush();
    // Whether Commit sends the data to the disk first. A program whose caller flushes the
    // whole file system at its own commit point (the unpack runs of an install) leaves it out:
    // a kill needs no flush, as the data is in the host's cache once written.
    enum class Durability { Flushed, LeftToCaller };

    // Flushes the data to the disk (unless Flush did since the last write, or `durability`
    // leaves it to the caller), gives the attributes and renames the file into place. On
    // failure the file stays as it was and the new content is gone.
    ApiRet Commit(Durability durability = Durability::Flushed);
    // Drops the new content; the file stays as it was.
    void Abort();

private:
    ApiRet ApplyAttributesToTemp();   // with the attribute rules of files.cpp
    // Begins the hidden file with the host permissions of the finished file (`mode`, with the
    // owner's write while it is written) from its creation, so that the flush takes them to
    // the disk with the data and nothing changes the file after it.
    ApiRet BeginHost(const std::string& hostPath, uint32_t mode);
    // Counts data written at `offset` and sends it on its way to the disk once the file is
    // large enough for that to shorten the flush; several threads may call it at once.
    void Written(uint64_t offset, uint64_t size);

    int fd_ = -1;
    std::string temp_;        // host path of the hidden file
    std::string target_;      // host path of the file
    uint32_t attributes_ = FILE_NORMAL;
    uint32_t mode_ = 0;       // host permissions of the finished file
    bool setModified_ = false;
    bool flushed_ = false;    // nothing written since the last Flush
    std::atomic<uint64_t> written_{0};   // bytes written by WriteAt and CopyAt
    int64_t modifiedSeconds_ = 0;
    int64_t modifiedNanoseconds_ = 0;
};

// Sends everything written to the file system that holds host path `hostPath` to the disk
// and waits for it (the commit point of a writer that left the flush of its files to it).
ApiRet FlushFileSystemOf(const std::string& hostPath);

}  // namespace kyr
