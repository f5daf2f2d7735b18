// Stamping a new level string into a system level file.
#pragma once
#include <cstdint>

// Offsets inside the file and its level record.
constexpr uint32_t LEVEL_HEADER_SIZE = 37;
constexpr uint32_t LEVEL_RECORD_OFFSET_FIELD = 33;   // 32-bit little-endian offset of the record
constexpr uint32_t LEVEL_RECORD_SIZE = 128;
constexpr uint32_t LEVEL_CURRENT = 7;                // 8 bytes: the current level
constexpr uint32_t LEVEL_PREVIOUS = 15;              // 8 bytes: the level before the last stamp
constexpr uint32_t LEVEL_FIELD_SIZE = 8;
constexpr uint32_t LEVEL_COMPARED = 7;               // characters that make the level

// Exit code of a level file too short to hold its header or its level record.
constexpr uint32_t STAMP_FILE_TOO_SHORT = 13;

// Moves the current level of the file at `path` (a KYR path) to the previous-level field and
// writes `level` in its place, unless the file already has that level. The file's attributes
// are kept. Returns 0, or the system's error code of the step that failed (nothing is written
// then), or STAMP_FILE_TOO_SHORT.
uint32_t StampLevel(const char* path, const char* level);
