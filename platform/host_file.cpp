// Opening and locking host files for the host layer itself: never blocking, regular files only.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kyr {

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
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace kyr
