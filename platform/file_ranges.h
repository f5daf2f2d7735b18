// Positional reads and writes of open files and the kernel's file-to-file copy.
#pragma once
#include <cstdint>

#include "platform/errors.h"
#include "platform/files.h"

namespace kyr {

// Reads up to `length` bytes at `offset` without moving the file position; `actual` is
// less than `length` only at the end of the file. Safe from several threads on one handle.
ApiRet ReadFileAt(HFILE handle, uint64_t offset, void* buffer, uint64_t length, uint64_t* actual);

// Writes all `length` bytes at `offset` without moving the file position (112 when the disk
// is full). Safe from several threads on one handle.
ApiRet WriteFileAt(HFILE handle, uint64_t offset, const void* data, uint64_t length);

// Copies `length` bytes of `from` at `fromOffset` to `to` at `toOffset` (UINT64_MAX: up to
// the end of `from`), moving neither file's position, so that several threads may copy
// different ranges at once. The kernel copies the data where the file systems allow it;
// elsewhere it goes through a buffer. `copied` receives the byte count.
ApiRet CopyFileData(HFILE from, uint64_t fromOffset, HFILE to, uint64_t toOffset, uint64_t length, uint64_t* copied);

}  // namespace kyr
