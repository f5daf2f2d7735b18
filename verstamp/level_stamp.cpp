// The level stamp: the level record found through the file's header, updated in place.
#include "verstamp/level_stamp.h"

#include <cstring>

#include "platform/files.h"

namespace {

// Reads exactly `length` bytes; a shorter read is reported as a file too short.
uint32_t ReadExactly(kyr::HFILE file, unsigned char* buffer, uint32_t length) {
    uint32_t actual = 0;
    kyr::ApiRet rc = kyr::ReadFile(file, buffer, length, &actual);
    if (rc != kyr::NO_ERROR) return rc;
    return actual == length ? 0 : STAMP_FILE_TOO_SHORT;
}

// Header and record are both read in full before anything is written, so a file too short for
// either comes back untouched. The file must be positioned at its start on entry.
uint32_t StampOpenFile(kyr::HFILE file, const char* level) {
    unsigned char header[LEVEL_HEADER_SIZE] = {};
    unsigned char record[LEVEL_RECORD_SIZE] = {};
    uint32_t rc = ReadExactly(file, header, sizeof header);
    if (rc != 0) return rc;
    const unsigned char* field = header + LEVEL_RECORD_OFFSET_FIELD;
    // The bytes 40 00 00 00 (hex) give offset 64. The top byte is made unsigned before its shift,
    // since 80 hex or more would otherwise reach the sign bit of an int.
    uint32_t offset = field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
    uint64_t position = 0;
    rc = kyr::SetFilePtr(file, offset, kyr::SeekFrom::Begin, &position);
    if (rc == 0) rc = ReadExactly(file, record, sizeof record);
    if (rc != 0) return rc;

    // Returning here also keeps the previous level: stamping the same level twice does not
    // overwrite it with the current one.
    if (std::strncmp(reinterpret_cast<const char*>(record + LEVEL_CURRENT), level, LEVEL_COMPARED) == 0)
        return 0;
    std::memcpy(record + LEVEL_PREVIOUS, record + LEVEL_CURRENT, LEVEL_FIELD_SIZE);
    std::memset(record + LEVEL_CURRENT, 0, LEVEL_FIELD_SIZE);
    // The search is bounded, so a longer argument is cut at 8 characters; "XY" gives length 2 and
    // leaves zeros behind it.
    const void* end = std::memchr(level, '\0', LEVEL_FIELD_SIZE);
    size_t length = end != nullptr ? static_cast<const char*>(end) - level : LEVEL_FIELD_SIZE;
    std::memcpy(record + LEVEL_CURRENT, level, length);
    // Byte 8 of the field is fixed, whatever the argument held there: "NEW00019" is stored as
    // "NEW0001_".
    record[LEVEL_CURRENT + LEVEL_COMPARED] = '_';

    // Reading the record moved the file position past it, so the write needs a second seek.
    rc = kyr::SetFilePtr(file, offset, kyr::SeekFrom::Begin, &position);
    uint32_t written = 0;
    if (rc == 0) rc = kyr::WriteFile(file, record, sizeof record, &written);
    if (rc == 0 && written != sizeof record) rc = kyr::ERROR_DISK_FULL;
    return rc;
}

}  // namespace

uint32_t StampLevel(const char* path, const char* level) {
    uint32_t attributes = 0;
    kyr::ApiRet rc = kyr::QueryPathAttributes(path, &attributes);
    if (rc != kyr::NO_ERROR) return rc;
    kyr::SetPathAttributes(path, kyr::FILE_NORMAL);
    kyr::HFILE file = 0;
    uint32_t action = 0;
    rc = kyr::OpenFile(path, &file, &action, kyr::Access::ReadWrite, kyr::Share::DenyWrite,
                       kyr::OpenAction::OpenOnly);
    if (rc == kyr::NO_ERROR) {
        rc = StampOpenFile(file, level);
        kyr::CloseFile(file);
    }
    // This runs after a failed open or stamp too, and leaves `rc` as that step set it.
    kyr::SetPathAttributes(path, attributes);
    return rc;
}
