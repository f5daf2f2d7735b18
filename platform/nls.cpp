// National language support: the machine's code page, its double-byte lead bytes, and the
// conversions between code page bytes and the host's UTF-8.
#include "platform/nls.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/machine.h"

namespace kyr {

namespace {

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint32_t kCp437 = 437;

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The next character of UTF-8 text; false for a malformed or over-long sequence.
bool NextUtf8(std::string_view text, size_t& at, char32_t& code) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
    return true;
}

// Converters of the host's iconv, opened once per code page and direction. iconv state is
// not shareable between threads, so conversions hold the lock.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

struct ConverterCache {
    std::map<std::pair<uint32_t, bool>, iconv_t> converters;   // (code page, to UTF-8)
    ~ConverterCache() {
        for (auto& [key, converter] : converters)
            if (converter != kNoConverter) iconv_close(converter);
    }
};

std::mutex g_iconvMutex;
ConverterCache g_converters;

iconv_t OpenConverter(uint32_t codepage, bool toUtf8) {
    auto key = std::make_pair(codepage, toUtf8);
    auto found = g_converters.converters.find(key);
    if (found != g_converters.converters.end()) return found->second;
    iconv_t converter = kNoConverter;
    for (const char* prefix : {"CP", "IBM"}) {
        std::string name = prefix + std::to_string(codepage);
        converter = toUtf8 ? iconv_open("UTF-8", name.c_str()) : iconv_open(name.c_str(), "UTF-8");
        if (converter != kNoConverter) break;
    }
    g_converters.converters[key] = converter;
    return converter;
}

// Converts as much of `in` as the converter takes from `at`; false at a byte it refuses.
bool ConvertRun(iconv_t converter, std::string_view in, size_t& at, std::string& out) {
    char buffer[256];
    while (at < in.size()) {
        char* source = const_cast<char*>(in.data() + at);
        size_t sourceLeft = in.size() - at;
        char* target = buffer;
        size_t targetLeft = sizeof buffer;
        size_t result = iconv(converter, &source, &sourceLeft, &target, &targetLeft);
        out.append(buffer, static_cast<size_t>(target - buffer));
        at = in.size() - sourceLeft;
        if (result != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) {
            iconv(converter, nullptr, nullptr, nullptr, nullptr);   // back to the initial state
            return false;
        }
    }
    // Flush what a stateful code page still holds.
    char* target = buffer;
    size_t targetLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &target, &targetLeft);
    out.append(buffer, static_cast<size_t>(target - buffer));
    return true;
}

// The lead-byte ranges of a code page as the system gives them: pairs of low and high byte,
// ended by a pair whose low byte is 0.
std::string_view LeadByteRanges(uint32_t codepage) {
    switch (codepage) {
        case 932:
            return {"\x81\x9F\xE0\xFC\0\0", 6};
        case 936:
        case 949:
        case 950:
            return {"\x81\xFE\0\0", 4};
        default:
            return {"\0\0", 2};
    }
}

// The bytes that may stand second in a pair, in the same form. None of them is below 0x40,
// so a separator ("/", ":", ".") never hides inside a pair; the backslash may.
std::string_view TrailByteRanges(uint32_t codepage) {
    switch (codepage) {
        case 932:
            return {"\x40\x7E\x80\xFC\0\0", 6};
        case 936:
            return {"\x40\x7E\x80\xFE\0\0", 6};
        case 949:
            return {"\x41\x5A\x61\x7A\x81\xFE\0\0", 8};
        case 950:
            return {"\x40\x7E\xA1\xFE\0\0", 6};
        default:
            return {"\0\0", 2};
    }
}

bool InRanges(std::string_view ranges, char byte) {
    unsigned char value = static_cast<unsigned char>(byte);
    for (size_t i = 0; i + 1 < ranges.size() && ranges[i] != 0; i += 2)
        if (value >= static_cast<unsigned char>(ranges[i]) && value <= static_cast<unsigned char>(ranges[i + 1]))
            return true;
    return false;
}

// True when the bytes at `at` are one double-byte character of the code page.
bool IsPairOf(uint32_t codepage, std::string_view bytes, size_t at) {
    return at + 1 < bytes.size() && InRanges(LeadByteRanges(codepage), bytes[at]) &&
           InRanges(TrailByteRanges(codepage), bytes[at + 1]);
}

}  // namespace

uint32_t QueryCodePage() {
    return CurrentMachine().codepage;
}

bool CodePageSupported(uint32_t codepage) {
    if (codepage == kCp437) return true;
    std::lock_guard<std::mutex> lock(g_iconvMutex);
    return OpenConverter(codepage, true) != kNoConverter &&
           OpenConverter(codepage, false) != kNoConverter;
}

ApiRet QueryDbcsEnv(uint8_t* ranges, uint32_t size) {
    if (ranges == nullptr) return ERROR_INVALID_PARAMETER;
    std::string_view table = LeadByteRanges(QueryCodePage());
    if (size < table.size()) return ERROR_BUFFER_OVERFLOW;
    std::copy(table.begin(), table.end(), ranges);
    return NO_ERROR;
}

bool IsDbcsLeadByte(char byte) {
    // No code page has a lead byte below 0x80: the common ASCII byte needs no look at the machine.
    if (static_cast<unsigned char>(byte) < 0x80) return false;
    return InRanges(LeadByteRanges(QueryCodePage()), byte);
}

bool IsDbcsTrailByte(char byte) {
    return InRanges(TrailByteRanges(QueryCodePage()), byte);
}

std::string CodePageToUtf8(std::string_view bytes, uint32_t codepage) {
    std::string out;
    out.reserve(bytes.size());
    if (codepage == kCp437) {
        for (char byte : bytes) {
            unsigned char value = static_cast<unsigned char>(byte);
            if (value < 0x80) out += byte;
            else AppendUtf8(out, kCp437Upper[value - 0x80]);
        }
        return out;
    }
    std::lock_guard<std::mutex> lock(g_iconvMutex);
    iconv_t converter = OpenConverter(codepage, true);
    if (converter == kNoConverter) return std::string(bytes);
    size_t at = 0;
    while (at < bytes.size()) {
        if (ConvertRun(converter, bytes, at, out)) continue;
        // The character that does not convert is kept as it is, both bytes of a double-byte
        // one: its second byte is no character of its own.
        size_t length = IsPairOf(codepage, bytes, at) ? 2 : 1;
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

bool Utf8ToCodePage(std::string_view utf8, uint32_t codepage, std::string& bytes) {
    bytes.clear();
    if (codepage == kCp437) {
        size_t at = 0;
        while (at < utf8.size()) {
            char32_t code;
            if (!NextUtf8(utf8, at, code)) return false;
            if (code < 0x80) {
                bytes += static_cast<char>(code);
                continue;
            }
            size_t index = 0;
            while (index < 128 && kCp437Upper[index] != code) ++index;
            if (index == 128) return false;
            bytes += static_cast<char>(0x80 + index);
        }
        return true;
    }
    std::lock_guard<std::mutex> lock(g_iconvMutex);
    iconv_t converter = OpenConverter(codepage, false);
    if (converter == kNoConverter) return false;
    size_t at = 0;
    return ConvertRun(converter, utf8, at, bytes) && at == utf8.size();
}

bool IsPrintableAscii(std::string_view text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Most names are plain ASCII, which needs no conversion where the code page keeps it as it is.
std::string HostName(std::string_view kyrName) {
    if (IsPrintableAscii(kyrName) && AsciiNamesAreTheirOwnForm()) return std::string(kyrName);
    return CodePageToUtf8(kyrName, QueryCodePage());
}

std::string KyrName(std::string_view hostName) {
    if (IsPrintableAscii(hostName) && AsciiNamesAreTheirOwnForm()) return std::string(hostName);
    std::string bytes;
    if (Utf8ToCodePage(hostName, QueryCodePage(), bytes)) return bytes;
    return std::string(hostName);
}

bool AsciiNamesAreTheirOwnForm() {
    static std::mutex mutex;
    static std::map<uint32_t, bool> known;   // by code page
    uint32_t codepage = QueryCodePage();
    std::lock_guard<std::mutex> lock(mutex);
    auto found = known.find(codepage);
    if (found != known.end()) return found->second;
    std::string ascii;
    for (char c = 0x20; c < 0x7F; ++c) ascii += c;
    std::string bytes;
    bool same = CodePageToUtf8(ascii, codepage) == ascii && Utf8ToCodePage(ascii, codepage, bytes) && bytes == ascii;
    known.emplace(codepage, same);
    return same;
}

}  // namespace kyr
