// The profile line reader over the install state's 4096-byte read buffer.
#include "vidbatch/profile/line_reader.h"

#include <algorithm>
#include <cstring>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"

namespace {

// Bytes in g_state.pReadBuffer and the position of the next one to hand out.
uint32_t ulReadCount = 0;
uint32_t ulReadPos = 0;
// The physical line number of the line last read, from 1.
uint32_t ulLineNumber = 0;

constexpr char CTRL_Z = 0x1A;
constexpr char FORM_FEED = 0x0C;

enum class Next { Byte, End, Failed };

// Makes sure a byte is waiting at ulReadPos, refilling the buffer when it is used up.
Next FillReadBuffer(ProfileInput& input) {
    if (ulReadPos < ulReadCount) return Next::Byte;
    uint32_t actual = 0;
    if (input.Read(g_state.pReadBuffer, READ_BUFFER_SIZE, &actual) != kyr::NO_ERROR) return Next::Failed;
    ulReadCount = actual;
    ulReadPos = 0;
    return actual > 0 ? Next::Byte : Next::End;
}

bool IsLeadByte(char c) {
    return g_state.abDbcsLead[static_cast<unsigned char>(c)] != 0;
}

// Passes over the rest of a line that did not fit, up to and including its LF; the second
// byte of a double-byte character is no line end. A Ctrl-Z stays unread.
Next SkipRestOfLine(ProfileInput& input) {
    for (;;) {
        Next next = FillReadBuffer(input);
        if (next != Next::Byte) return next;
        char c = g_state.pReadBuffer[ulReadPos];
        if (c == CTRL_Z) return Next::End;
        ++ulReadPos;
        if (c == '\n') return Next::Byte;
        if (IsLeadByte(c)) {
            next = FillReadBuffer(input);
            if (next != Next::Byte) return next;
            ++ulReadPos;
        }
    }
}

// Reads one physical line (or the first size - 1 bytes of it) into `buffer`, untrimmed.
// `atEnd` tells whether the file ended before any byte of the line was taken, `cut` whether
// the line held more than fits (its rest is then passed over).
int32_t ReadRawLine(ProfileInput& input, char* buffer, uint32_t size, bool* atEnd, bool* cut) {
    uint32_t length = 0;
    *atEnd = true;
    *cut = false;
    for (;;) {
        Next next = FillReadBuffer(input);
        if (next == Next::Failed) return -1;
        if (next == Next::End) break;
        char c = g_state.pReadBuffer[ulReadPos];
        // Ctrl-Z stays unread, so every later call meets it again and sees the end too.
        if (c == CTRL_Z) break;
        *atEnd = false;
        if (c == '\0' || c == '\r' || c == FORM_FEED) {
            ++ulReadPos;
            continue;
        }
        if (c == '\n') {
            ++ulReadPos;
            break;
        }
        if (IsLeadByte(c)) {
            // A pair is never split.
            if (length + 2 > size - 1) {
                *cut = true;
                break;
            }
            ++ulReadPos;
            buffer[length++] = c;
            next = FillReadBuffer(input);
            if (next == Next::Failed) return -1;
            if (next == Next::Byte) buffer[length++] = g_state.pReadBuffer[ulReadPos++];
            continue;
        }
        if (length + 1 > size - 1) {
            *cut = true;
            break;
        }
        buffer[length++] = c;
        ++ulReadPos;
    }
    buffer[length] = '\0';
    if (*cut && SkipRestOfLine(input) == Next::Failed) return -1;
    return 0;
}

// Removes leading and trailing blanks and tabs in place.
void TrimBlanks(char* text) {
    size_t start = 0;
    while (IsBlank(text[start])) ++start;
    size_t end = std::strlen(text);
    while (end > start && IsBlank(text[end - 1])) --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

}  // namespace

kyr::ApiRet ProfileInput::Read(char* buffer, uint32_t size, uint32_t* actual) {
    if (!inMemory_) return kyr::ReadFile(file_, buffer, size, actual);
    *actual = static_cast<uint32_t>(std::min<size_t>(size, text_.size()));
    std::memcpy(buffer, text_.data(), *actual);
    text_.remove_prefix(*actual);
    return kyr::NO_ERROR;
}

int32_t ReadProfileLine(ProfileInput& input, char* buffer, uint32_t size) {
    if (size == 0) return -1;
    for (;;) {
        bool atEnd = false;
        bool cut = false;
        if (ReadRawLine(input, buffer, size, &atEnd, &cut) != 0) {
            buffer[0] = '\0';
            return -1;
        }
        if (atEnd) {
            buffer[0] = '\0';
            return 0;
        }
        ++ulLineNumber;
        TrimBlanks(buffer);
        if (cut) return PROFILE_LINE_TOO_LONG;
        if (buffer[0] != '\0' && buffer[0] != '*') return 0;
    }
}

void ResetProfileReader() {
    ulReadCount = 0;
    ulReadPos = 0;
    ulLineNumber = 0;
}

uint32_t ProfileLineNumber() {
    return ulLineNumber;
}
