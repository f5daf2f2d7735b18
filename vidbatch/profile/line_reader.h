// The profile line reader: significant lines of a profile file (or a program's output), read
// through the shared buffer g_state.pReadBuffer.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/files.h"

// The buffer size of one profile line, terminator included.
constexpr uint32_t PROFILE_LINE_SIZE = 1024;

// The result of ReadProfileLine for a line longer than its buffer holds.
constexpr int32_t PROFILE_LINE_TOO_LONG = 1;

// Where the reader takes its bytes from: an open file, or text already in memory (a program's
// output, taken whole within its limits before it is read as lines).
class ProfileInput {
public:
    explicit ProfileInput(kyr::HFILE file) : file_(file) {}
    explicit ProfileInput(std::string_view text) : text_(text), inMemory_(true) {}
    // The next bytes, at most `size`, into `buffer`; `*actual` 0 at the end. The file's error
    // number when it cannot be read; text in memory never fails.
    kyr::ApiRet Read(char* buffer, uint32_t size, uint32_t* actual);

private:
    kyr::HFILE file_ = 0;
    std::string_view text_;
    bool inMemory_ = false;
};

// Reads the next significant line into `buffer` (`size` bytes): NUL, CR and form feed are
// dropped, Ctrl-Z or the end of the data ends the file, a double-byte character is kept whole,
// blanks and tabs are trimmed, and empty lines and lines starting with '*' are skipped.
// Returns 0 with the line (an empty line means end of file), or -1 when the file cannot be
// read. A line of more than size - 1 bytes, comment or not, is never split into lines: the
// result is PROFILE_LINE_TOO_LONG with its first bytes (whole characters) in `buffer`, and
// the next read starts after the line.
int32_t ReadProfileLine(ProfileInput& input, char* buffer, uint32_t size);

// Empties the reader's buffer, so that the next read starts afresh on a new file.
void ResetProfileReader();

// The physical line number (from 1) of the line ReadProfileLine returned last, skipped lines
// counted, for messages that point at a line; 0 before the first.
uint32_t ProfileLineNumber();
