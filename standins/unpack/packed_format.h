// The packed-file format that unpack reads and kyrpack writes: a header, a directory of
// entries with their chunk tables, then every entry's data as independent deflate chunks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

struct libdeflate_decompressor;

// The system's numbers for a file whose content is not what it claims to be.
constexpr kyr::ApiRet PACKED_INVALID_DATA = 13;   // damaged, truncated or of another format
constexpr kyr::ApiRet PACKED_BAD_CHECKSUM = 23;   // a CRC-32 does not match the data

constexpr char kPackedMagic[8] = {'K', 'Y', 'R', 'P', 'A', 'C', 'K', '\x1A'};
constexpr uint16_t kPackedVersion = 1;
constexpr uint32_t kPackedHeaderSize = 24;
// Raw bytes per chunk as kyrpack writes them, and the most any reader accepts: the bound on
// what one inflating thread holds.
constexpr uint32_t kPackedChunkSize = 1u << 20;
constexpr uint32_t kPackedMaxCompressedChunk = kPackedChunkSize + (64u << 10);
constexpr uint32_t kPackedMaxDirectory = 16u << 20;
// unpack holds every entry's new file open until all are checked: the bound keeps that within
// the open files a process may have.
constexpr uint32_t kPackedMaxEntries = 512;
constexpr size_t kPackedMaxName = 259;

struct PackedChunk {
    uint32_t compressedSize = 0;
    uint32_t rawSize = 0;
    uint32_t crc = 0;           // CRC-32 of the raw bytes
    uint64_t offset = 0;        // of the compressed bytes in the packed file
    uint64_t rawOffset = 0;     // of the raw bytes in the entry
};

struct PackedEntry {
    std::string storedName;     // a KYR path in drive, rooted or relative form
    uint64_t size = 0;
    uint32_t crc = 0;           // CRC-32 of the whole content
    std::vector<PackedChunk> chunks;
};

// True when the first bytes of a file are those of a packed file. Anything else is a plain
// file, which unpack copies as it is.
bool HasPackedMagic(std::string_view firstBytes);

// Reads exactly `length` bytes at `offset`; short data is an error (PACKED_INVALID_DATA).
using PackedReadAt = std::function<kyr::ApiRet(uint64_t offset, void* buffer, uint64_t length)>;

// Reads and checks the header and the directory of a packed file of `fileSize` bytes: the
// version, every length, the directory's CRC-32, each entry's CRC-32 against those of its
// chunks, and that the chunks end exactly at the end of the file. `why` tells what is wrong.
kyr::ApiRet ReadPackedDirectory(const PackedReadAt& readAt, uint64_t fileSize, std::vector<PackedEntry>& entries,
                                std::string& why);

// Inflates one chunk from `compressed` into `raw` (rawSize bytes) and checks its length and
// CRC-32.
kyr::ApiRet InflatePackedChunk(libdeflate_decompressor* decompressor, const PackedChunk& chunk,
                               const unsigned char* compressed, unsigned char* raw, std::string& why);

// The header and directory bytes for `entries` (their chunk tables filled in). The chunks'
// offsets are not stored: they follow from the sizes.
std::string EncodePackedDirectory(const std::vector<PackedEntry>& entries);

// The CRC-32 of `size` bytes, and of two pieces joined.
uint32_t PackedCrc(uint32_t crc, const void* data, size_t size);
uint32_t PackedCrcCombine(uint32_t first, uint32_t second, uint64_t secondLength);
