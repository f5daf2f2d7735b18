// Opening host files for the host layer itself: an open that never waits and never takes
// what is no file.
#pragma once
#include <string>

namespace kyr {

// Opens `hostPath` as the host's open() does with `flags` (and `mode` for a file it creates),
// closed on exec and never as a controlling terminal. The open itself never waits (a FIFO
// would wait for a program at its other end), and whatever then turns out to be no regular
// file (a FIFO, a device, a socket, a directory) is closed again and refused with EACCES.
// Returns the descriptor, in blocking mode, or -1 with errno set.
int OpenRegularHostFile(const std::string& hostPath, int flags, unsigned mode = 0);

}  // namespace kyr
