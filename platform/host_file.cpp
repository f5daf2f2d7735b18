// Opening and locking host files for the host layer itself: never blocking, regular files only.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kyr {

// Gives the host layer descriptors of regular files, one-byte locks, writes of whole buffers and
// the mapping of path failures to API codes. Errors travel in errno: the open keeps its own error
// aside because close() may overwrite it, and LastDirectoryError() has to be called before
// anything else changes errno. O_NONBLOCK serves only the open itself and is cleared before the
// descriptor is handed out.
int OpenRegularHostFile(const std::string& hostPath, int flags, unsigned mode) {
    int fd = open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    struct stat status;
    if (fd < 0) {
        // A FIFO without a reader, a socket and a device without its driver cannot be opened
        // at all: refused the same way.
        if (errno == ENXIO && stat(hostPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) errno = EACCES;
        return -1;
    }
    int error = 0;
    if (fstat(fd, &status) != 0) error = errno;
    else if (!S_ISREG(status.st_mode)) error = EACCES;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool LockHostByte(int fd, long long offset, short type) {
    // F_OFD_SETLK requires l_pid to be 0, which the empty braces see to.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

ApiRet LastDirectoryError() {
    return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : MapHostError(errno);
}

std::string HostDirOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string HostNameOf(const std::string& hostPath) {
    // Without a slash, npos + 1 wraps to 0 and the whole string is the name; "a/" gives an empty
    // name.
    return hostPath.substr(hostPath.rfind('/') + 1);
}

ApiRet WriteAll(int fd, const void* data, size_t size, size_t* written) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    ApiRet rc = NO_ERROR;
    while (done < size) {
        ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            rc = MapHostError(errno);
            break;
        }
        if (put == 0) {
            rc = ERROR_DISK_FULL;
            break;
        }
        done += static_cast<size_t>(put);
    }
    // Also set after a failure, so the caller learns how much went in before it.
    if (written != nullptr) *written = done;
    return rc;
}

}  // namespace kyr
