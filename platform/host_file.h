// Opening and locking host files for the host layer itself: an open that never waits and
// never takes what is no file, and the one-byte locks that sharing modes are made of.
#pragma once
#include <cstddef>
#include <string>

#include "platform/errors.h"

namespace kyr {

// Opens `hostPath` as the host's open() does with `flags` (and `mode` for a file it creates),
// closed on exec and never as a controlling terminal. The open itself never waits (a FIFO
// would wait for a program at its other end), and whatever then turns out to be no regular
// file (a FIFO, a device, a socket, a directory) is closed again and refused with EACCES.
// Returns the descriptor, in blocking mode, or -1 with errno set.
int OpenRegularHostFile(const std::string& hostPath, int flags, unsigned mode = 0);

// The host's error of a call that names an entry in a directory: 3 when the directory (or
// one on the way to it) is missing, else the mapped errno.
ApiRet LastDirectoryError();

// Writes all `size` bytes to a descriptor, going on after short writes (112 when nothing more
// goes in); `written`, when given, receives the bytes written.
ApiRet WriteAll(int fd, const void* data, size_t size, size_t* written);

// The directory and the entry name of a host path ("." for a bare name's directory).
std::string HostDirOf(const std::string& hostPath);
std::string HostNameOf(const std::string& hostPath);

// Takes an open-file-description lock of `type` (F_RDLCK or F_WRLCK) on the one byte at
// `offset`, without waiting. False, with errno set, when another open holds a conflicting one.
bool LockHostByte(int fd, long long offset, short type);

}  // namespace kyr
