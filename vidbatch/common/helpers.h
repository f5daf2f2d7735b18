// Helpers every subsystem uses: memory blocks, owned copies of texts, existence of a path
// and path joining.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

// An uncleared block of at least `size` bytes (raised to the next multiple of 16 above it);
// 0 gives no block. When memory is exhausted: Beep and end the process with exit code 6.
void* AllocMem(size_t size);
void FreeMem(void* block);
char* DupString(const char* text);

// True when the system can report the attributes of the path (directories included).
bool FileExists(const char* path);

// `directory` and `name` joined with one backslash, honouring double-byte characters when
// looking at the directory's last character. The result holds at most 259 characters.
void JoinPath(const char* name, const char* directory, char* out, size_t size);

// The directory of a path: up to, not including, its last backslash, with the backslash kept
// after a bare drive ("C:\"). False when the path holds no backslash; `out` then holds the
// path unchanged.
bool DirectoryOfPath(const char* path, char* out, size_t size);

// Double-byte characters (lead bytes in g_state.abDbcsLead): a second byte is part of its
// character, never a backslash or a letter of its own.
// True when the byte at `index` of `text` is the second byte of a double-byte character.
bool IsTrailByte(const char* text, size_t index);
// True when the text's last character is a backslash.
bool EndsInBackslash(const char* text);
// True when the path begins with a drive letter and a colon ("C:", "C:\DIR").
bool HasDriveLetter(const char* path);
// True when the text holds two backslash characters in a row.
bool HasDoubleBackslash(const char* text);
// Upper-cases the ASCII letters of a text in place; second bytes stay as they are.
void UpperCaseText(char* text);

// Copies a text into a fixed field of `size` bytes, cut to fit and always terminated.
void CopyText(char* field, size_t size, const char* text);

// The fully qualified form of a path, or the path as written when it cannot be qualified.
std::string QualifiedPath(const char* path);

// Sets g_state.szMsgInsert, the insertion of the next report, cut to fit.
void SetMsgInsert(const char* text);

// Length of a text that may fill its whole field without a terminator: at most `limit`.
inline size_t BoundedLength(const char* text, size_t limit) {
    const void* end = std::memchr(text, '\0', limit);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// Blanks and tabs separate words in the installer's text lines.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The installer's beep, before every report and when memory runs out: 1200 Hz for 175 ms.
void Beep();

// The one out-of-memory handler.
[[noreturn]] void OutOfMemory();
