// National language support: the code page, its double-byte lead bytes and conversions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace kyr {

// The machine's code page.
uint32_t QueryCodePage();

// The double-byte lead-byte ranges of the current country and code page: pairs of low and
// high byte, ended by a pair whose low byte is 0. `size` is the buffer size in bytes.
ApiRet QueryDbcsEnv(uint8_t* ranges, uint32_t size);

// True when `byte` lies in one of those ranges: it and the byte after it are one character,
// when that byte may stand second in a pair (IsDbcsTrailByte).
bool IsDbcsLeadByte(char byte);
// True when `byte` may stand second in a pair of the current code page. A lead byte followed
// by any other byte (a "/", a ":", a blank) is no pair: both bytes are characters of their own.
bool IsDbcsTrailByte(char byte);

// Code page bytes shown as UTF-8 (code page 437 gets its full table, line-drawing
// characters included); bytes that do not convert are kept as they are.
std::string CodePageToUtf8(std::string_view bytes, uint32_t codepage);
// UTF-8 back to code page bytes; false when the text does not convert.
bool Utf8ToCodePage(std::string_view utf8, uint32_t codepage, std::string& bytes);

// True when the host can convert the code page both ways (437 always).
bool CodePageSupported(uint32_t codepage);

// A KYR name (code page bytes) as the host stores it: UTF-8 converted from the machine's code
// page. KyrName is the way back; a host name that does not convert is kept as its bytes.
std::string HostName(std::string_view kyrName);
std::string KyrName(std::string_view hostName);

// True when every byte of the text is a printable ASCII character.
bool IsPrintableAscii(std::string_view text);

// True when every printable ASCII character is the same byte in the machine's code page and
// on the host, so that a name of such characters is its own KYR and host form.
bool AsciiNamesAreTheirOwnForm();

}  // namespace kyr
