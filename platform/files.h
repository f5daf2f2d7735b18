// Files and directories on KYR paths: opens with access, sharing and open action, I/O,
// attributes, delete, rename, copy, directories, directory search and module replacement.
#pragma once
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace kyr {

// A handle of an open file, pipe end or device. Handles 0, 1 and 2 are the standard input,
// output and error of the process.
using HFILE = uint32_t;
constexpr HFILE HFILE_STDIN = 0;
constexpr HFILE HFILE_STDOUT = 1;
constexpr HFILE HFILE_STDERR = 2;

enum class Access { Read, Write, ReadWrite };
enum class Share { DenyNone, DenyWrite, DenyRead, DenyBoth };
enum class OpenAction { OpenOnly, CreateOnly, OpenOrCreate, Replace };

// What an open did, as reported in `action`.
constexpr uint32_t FILE_EXISTED = 1;
constexpr uint32_t FILE_CREATED = 2;
constexpr uint32_t FILE_TRUNCATED = 3;

// Attribute bits.
constexpr uint32_t FILE_NORMAL = 0x00;
constexpr uint32_t FILE_READONLY = 0x01;
constexpr uint32_t FILE_HIDDEN = 0x02;
constexpr uint32_t FILE_SYSTEM = 0x04;
constexpr uint32_t FILE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ARCHIVED = 0x20;

// Opens a file. A sharing conflict with an open held by any KYR program on the host gives
// 32. OpenOnly of a missing file gives 2 (3 when its directory is missing); CreateOnly of an
// existing file gives 80. A new file gets `newAttributes`. Opening a directory gives 5.
ApiRet OpenFile(const char* path, HFILE* handle, uint32_t* action, Access access, Share share,
                OpenAction openAction, uint32_t newAttributes = FILE_NORMAL);
ApiRet ReadFile(HFILE handle, void* buffer, uint32_t length, uint32_t* actual);
ApiRet WriteFile(HFILE handle, const void* buffer, uint32_t length, uint32_t* actual);
enum class SeekFrom { Begin, Current, End };
ApiRet SetFilePtr(HFILE handle, int64_t offset, SeekFrom from, uint64_t* newPosition);
ApiRet SetFileSize(HFILE handle, uint64_t size);
ApiRet QueryFileSize(HFILE handle, uint64_t* size);
ApiRet FlushFile(HFILE handle);
ApiRet CloseFile(HFILE handle);

struct PathInfo {
    uint32_t attributes = 0;   // FILE_* bits, FILE_DIRECTORY for directories
    uint64_t size = 0;
    int64_t modified = 0;      // seconds since 1970, UTC
};
ApiRet QueryPathInfo(const char* path, PathInfo* info);
ApiRet QueryPathAttributes(const char* path, uint32_t* attributes);
// Sets read-only, hidden, system and archive; FILE_DIRECTORY is ignored.
ApiRet SetPathAttributes(const char* path, uint32_t attributes);

// Deletes a file (5 for a directory or a read-only file). ForceDeleteFile is the delete
// without a recoverable copy; on the host both are the same.
ApiRet DeleteFile(const char* path);
ApiRet ForceDeleteFile(const char* path);
// Renames a file or directory; fails with 5 when the new name exists, unless `replace`.
ApiRet MoveFile(const char* from, const char* to, bool replace = false);
// Copies a file with its attributes; an existing target fails with 80 unless `replace`.
ApiRet CopyFile(const char* from, const char* to, bool replace);
ApiRet CreateDir(const char* path);
ApiRet DeleteDir(const char* path);

// Releases a module file that is in use: renames it to `backup`, then copies `replacement`
// to the module's name. 5 when `backup` exists (it is not written over); the code of a
// missing replacement or module; when the copy fails the module goes back to its name.
ApiRet ReplaceModule(const char* module, const char* replacement, const char* backup);

// Writes `size` bytes as the whole new content of `path` so that the file is either as it
// was or fully replaced: the data goes into a file beside it, is flushed, gets the old
// file's attributes and is renamed over it. The file need not exist yet. (AtomicFile in
// platform/atomic_file.h does the same for content written in pieces.)
ApiRet WriteFileAtomically(const char* path, const void* data, uint64_t size);

// Reads an open file from its current position to its end into `content`.
ApiRet ReadToEnd(HFILE handle, std::string& content);

// Reads a whole file (opened for reading, deny-write).
ApiRet ReadWholeFile(const char* path, std::string& content);

// An exclusive lock that serialises read-modify-write of one file between processes.
// Blocks until the lock is free. The lock lives in an invisible file beside the file.
struct FileLock {
    int fd = -1;
};
ApiRet LockFileExclusive(const char* path, FileLock* lock);
void UnlockFile(FileLock* lock);

// Directory search. The pattern's last component may hold '*' and '?'; names are matched
// without regard to case. Normal and read-only files are always found; hidden, system and
// directory entries only when their bits are in `attributeFilter`. Results come sorted by
// name without regard to case; the end of the search is 18, a missing directory 3.
struct FindData {
    std::string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
};
using HDIR = uint32_t;
ApiRet FindFirst(const char* pattern, uint32_t attributeFilter, HDIR* dir, FindData* found);
ApiRet FindNext(HDIR dir, FindData* found);
ApiRet FindClose(HDIR dir);

// True when a name matches a pattern of '*' and '?' as the system matches names.
bool MatchName(const char* pattern, const char* name);

}  // namespace kyr
