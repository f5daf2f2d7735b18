// Positional reads and writes of open files and the kernel's file-to-file copy.
#include "platform/file_ranges.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/fault_point.h"

namespace kyr {

// `actual` is set on failure too, to the bytes that arrived before the error.
ApiRet ReadFileAt(HFILE handle, uint64_t offset, void* buffer, uint64_t length, uint64_t* actual) {
    char* bytes = static_cast<char*>(buffer);
    uint64_t done = 0;
    ApiRet rc = NO_ERROR;
    while (done < length) {
        // One pread may return less than asked, so each pass continues at `offset + done` for the
        // rest.
        ssize_t got = pread(static_cast<int>(handle), bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            rc = MapHostError(errno);
            break;
        }
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    if (actual != nullptr) *actual = done;
    return rc;
}

// On an error the bytes already written stay in the file, and their number is not reported.
ApiRet WriteFileAt(HFILE handle, uint64_t offset, const void* data, uint64_t length) {
    FaultPoint("WriteFileAt");
    const char* bytes = static_cast<const char*>(data);
    uint64_t done = 0;
    while (done < length) {
        ssize_t put = pwrite(static_cast<int>(handle), bytes + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return MapHostError(errno);
        // Without this exit a write that makes no progress would loop forever.
        if (put == 0) return ERROR_DISK_FULL;
        done += static_cast<uint64_t>(put);
    }
    return NO_ERROR;
}

namespace {

// The kernel's copy does not serve between these file systems or for these files.
bool KernelCopyUnavailable(int error) {
    // EBADF also comes from a target open for appending; a source handle that is really bad fails
    // again in the buffered copy's first read.
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == ETXTBSY;
}

// `done` advances only after a chunk is written in full, so the caller can report it even when a
// later chunk fails.
ApiRet CopyThroughBuffer(HFILE from, uint64_t fromOffset, HFILE to, uint64_t toOffset, uint64_t length,
                         uint64_t& done) {
    std::vector<char> buffer(1 << 20);
    while (done < length) {
        uint64_t got = 0;
        ApiRet rc = ReadFileAt(from, fromOffset + done, buffer.data(), std::min<uint64_t>(buffer.size(), length - done), &got);
        if (rc == NO_ERROR && got > 0) rc = WriteFileAt(to, toOffset + done, buffer.data(), got);
        // A read of 0 bytes is the end of `from` and leaves rc at NO_ERROR, which is how a length
        // of UINT64_MAX ends.
        if (rc != NO_ERROR || got == 0) return rc;
        done += got;
    }
    return NO_ERROR;
}

}  // namespace

ApiRet CopyFileData(HFILE from, uint64_t fromOffset, HFILE to, uint64_t toOffset, uint64_t length, uint64_t* copied) {
    FaultPoint("CopyFileData");
    // The kernel advances these two offsets itself and leaves the files' own positions alone.
    off_t in = static_cast<off_t>(fromOffset), out = static_cast<off_t>(toOffset);
    uint64_t done = 0;
    ApiRet rc = NO_ERROR;
    while (done < length) {
        // At most 1 GiB per call: 2.5 GiB takes at least three calls.
        size_t want = static_cast<size_t>(std::min<uint64_t>(uint64_t{1} << 30, length - done));
        ssize_t put = copy_file_range(static_cast<int>(from), &in, static_cast<int>(to), &out, want, 0);
        if (put < 0 && errno == EINTR) continue;
        // Only a copy that has moved nothing yet changes over; after that the same errors are
        // returned.
        if (put < 0 && KernelCopyUnavailable(errno) && done == 0) {
            rc = CopyThroughBuffer(from, fromOffset, to, toOffset, length, done);
            break;
        }
        if (put < 0) {
            rc = MapHostError(errno);
            break;
        }
        if (put == 0) break;   // the end of `from`
        done += static_cast<uint64_t>(put);
    }
    // After an error this is the count copied before it.
    if (copied != nullptr) *copied = done;
    return rc;
}

}  // namespace kyr
