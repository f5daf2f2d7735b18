// KYR names and paths read by character: in a double-byte code page a lead byte and a second
// byte after it are one character, never a separator and never folded to another case.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kyr {

// Bytes in the character that starts at `at`: 2 for a lead byte followed by a byte that may
// stand second in a pair, else 1.
size_t NameCharLength(std::string_view text, size_t at);

// Where the first single-byte character that is one of `chars` lies, at or after `from` (which
// starts a character); npos when there is none.
size_t FindNameChar(std::string_view text, std::string_view chars, size_t from = 0);
// Where the last one lies; npos when there is none.
size_t FindLastNameChar(std::string_view text, std::string_view chars);

// The length of the longest start of `text` that holds at most `limit` bytes and ends between
// characters: a name cut there never ends in half of a double-byte character.
size_t NameCutLength(std::string_view text, size_t limit);

// Case folding of names: the ASCII letters among the single-byte characters fold (as
// AsciiUpper does), double-byte characters stay as they are.
std::string ToUpperName(std::string_view text);
bool EqualNameNoCase(std::string_view a, std::string_view b);
// Negative, zero or positive as `a` sorts before, with or after `b` without regard to case
// (bytes compared unsigned after folding).
int CompareNameNoCase(std::string_view a, std::string_view b);

}  // namespace kyr
