// Module descriptions read from NE and LX files, their version signatures, and the
// comparison that decides whether a new module file stays.
#include "vidbatch/transfer/module_version.h"

#include <cctype>

#include "platform/file_ranges.h"
#include "platform/files.h"
#include "platform/names.h"

namespace {

// Finds the version signature in an NE or LX module file and uses it to choose between a new file
// and the old one. The headers lead to the non-resident name table, its first entry becomes the
// description, and the signature is parsed from that text. For the comparison, an unreadable file,
// a foreign format and a description without a signature all end alike, as a signature with
// fPresent false. No state is kept between calls.
constexpr uint32_t DOS_HEADER_SIZE = 64;
constexpr uint32_t NEW_HEADER_OFFSET_AT = 0x3C;
// Must cover the last field read from it: 0x88 + 4 = 140 bytes for LX, 0x2C + 4 = 48 for NE.
constexpr uint32_t NEW_HEADER_SIZE = 196;
constexpr uint32_t LX_NAME_TABLE_AT = 0x88;
constexpr uint32_t NE_NAME_TABLE_AT = 0x2C;

uint32_t Little32(const unsigned char* bytes) {
    // The top byte is widened before the shift, since 0x80 or more shifted by 24 would not fit a
    // signed int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Where the non-resident name table lies, 0 when the file has none.
uint32_t NameTableOffset(kyr::HFILE file) {
    unsigned char dosHeader[DOS_HEADER_SIZE];
    uint64_t got = 0;
    if (kyr::ReadFileAt(file, 0, dosHeader, sizeof dosHeader, &got) != kyr::NO_ERROR || got < sizeof dosHeader)
        return 0;
    if (dosHeader[0] != 'M' || dosHeader[1] != 'Z') return 0;
    unsigned char header[NEW_HEADER_SIZE];
    if (kyr::ReadFileAt(file, Little32(dosHeader + NEW_HEADER_OFFSET_AT), header, sizeof header, &got) !=
        kyr::NO_ERROR)
        return 0;
    // The header may be shorter than the bytes read for it; the field itself must be there.
    if (got < 2) return 0;
    uint32_t fieldAt = 0;
    if (header[0] == 'L' && header[1] == 'X') {
        fieldAt = LX_NAME_TABLE_AT;
    } else if (header[0] == 'N' && header[1] == 'E') {
        fieldAt = NE_NAME_TABLE_AT;
    } else {
        return 0;
    }
    // A short read is accepted as long as it reaches the end of the field, so the unset rest of
    // the buffer is never used.
    return got >= fieldAt + 4 ? Little32(header + fieldAt) : 0;
}

// The run time's decimal conversion of the start of `text`, made unsigned 32-bit as above.
uint32_t DecimalValue(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    uint64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
        // Held at 2^32, the value still marks an overflow, yet the next multiplication by 10
        // cannot wrap 64 bits however many digits follow.
        if (magnitude > UINT32_MAX) magnitude = UINT32_MAX + uint64_t{1};
    }
    if (magnitude > UINT32_MAX) return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

VersionSignature SignatureOfFile(const char* path) {
    std::string description;
    // The result can be ignored: on failure the description is empty, which parses as no
    // signature.
    ReadModuleDescription(path, description);
    return ParseVersionSignature(description);
}

bool LowerVersion(const VersionSignature& a, const VersionSignature& b) {
    return a.ulMajor != b.ulMajor ? a.ulMajor < b.ulMajor : a.ulMinor < b.ulMinor;
}

}  // namespace

bool ReadModuleDescription(const char* path, std::string& description) {
    description.clear();
    kyr::HFILE file = 0;
    uint32_t action = 0;
    if (kyr::OpenFile(path, &file, &action, kyr::Access::Read, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly) !=
        kyr::NO_ERROR)
        return false;
    bool found = false;
    uint32_t tableAt = NameTableOffset(file);
    unsigned char length = 0;
    uint64_t got = 0;
    if (tableAt != 0 && kyr::ReadFileAt(file, tableAt, &length, 1, &got) == kyr::NO_ERROR && got == 1) {
        // The length is a single byte, so 255 characters hold the longest entry.
        char text[255];
        if (kyr::ReadFileAt(file, uint64_t{tableAt} + 1, text, length, &got) == kyr::NO_ERROR && got == length) {
            description.assign(text, length);
            found = true;
        }
    }
    kyr::CloseFile(file);
    return found;
}

VersionSignature ParseVersionSignature(std::string_view description) {
    VersionSignature signature;
    size_t open = description.find("@#");
    if (open == std::string_view::npos) return signature;
    // Searching from open + 2 keeps the "#" of the opening mark from counting as part of the
    // closing one.
    size_t close = description.find("#@", open + 2);
    if (close == std::string_view::npos) return signature;
    size_t colon = description.find(':', open + 2);
    if (colon == std::string_view::npos || colon > close) return signature;
    std::string_view version = description.substr(colon + 1, close - colon - 1);
    size_t point = version.find('.');
    signature.fPresent = true;
    signature.name = description.substr(open + 2, colon - open - 2);
    // Without a point, substr takes the whole text as the major number and the minor stays 0.
    signature.ulMajor = DecimalValue(version.substr(0, point));
    if (point != std::string_view::npos) signature.ulMinor = DecimalValue(version.substr(point + 1));
    return signature;
}

VersionChoice CompareVersions(const char* newFile, const char* oldFile) {
    VersionSignature newer = SignatureOfFile(newFile);
    VersionSignature older = SignatureOfFile(oldFile);
    // The old file is tested first, so when neither has a signature the new one stays.
    if (!older.fPresent) return VersionChoice::KeepNew;
    if (!newer.fPresent) return VersionChoice::RestoreOld;
    if (!kyr::EqualNameNoCase(newer.name, older.name)) return VersionChoice::RestoreOld;
    return LowerVersion(newer, older) ? VersionChoice::RestoreOld : VersionChoice::KeepNew;
}

std::string VersionText(const char* path) {
    VersionSignature signature = SignatureOfFile(path);
    if (!signature.fPresent) return "none";
    // Prints the parsed numbers, not the original text: "3.01" comes out as "3.1" and "3" as
    // "3.0".
    return signature.name + " " + std::to_string(signature.ulMajor) + "." + std::to_string(signature.ulMinor);
}
