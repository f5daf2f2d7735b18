// The packed-file format that unpack reads and kyrpack writes.
//
// Layout, all numbers little-endian:
//   header     magic (8 bytes), version (u16), flags (u16, 0), entry count (u32),
//              directory size (u32), CRC-32 of the header's first 20 bytes and the directory (u32)
//   directory  per entry: name length (u16), name, size (u64), CRC-32 (u32), chunk count (u32),
//              per chunk: compressed size (u32), raw size (u32), CRC-32 of the raw bytes (u32)
//   data       the compressed chunks of every entry, in directory order, up to the file's end
#include "standins/unpack/packed_format.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

namespace {

// Converts between the packed file's leading bytes and PackedEntry tables, and checks what it
// reads before relying on it. ReadPackedDirectory validates the header, then the directory's
// checksum, and then has DecodeEntry take the entries one after another from a shared Decoder. A
// running data offset passes through those calls, because chunk positions are derived from the
// sizes before them. EncodePackedDirectory writes the same fields in the same order, so a change
// to one side needs the other. Chunk data itself is checked later, by InflatePackedChunk.
class Decoder {
public:
    explicit Decoder(std::string_view bytes) : bytes_(bytes) {}
    bool Take(void* out, size_t size) {
        // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + size could for
        // a huge size.
        if (bytes_.size() - at_ < size) return false;
        std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    template <typename T>
    bool Number(T& value) {
        unsigned char raw[sizeof(T)];
        if (!Take(raw, sizeof raw)) return false;
        value = 0;
        // Starts from the last, most significant byte, so the host's byte order does not matter:
        // 34 12 becomes 0x12, then 0x1234.
        for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | raw[i]);
        return true;
    }
    bool Text(std::string& text, size_t size) {
        if (bytes_.size() - at_ < size) return false;
        text.assign(bytes_.substr(at_, size));
        at_ += size;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// The type of the argument sets how many bytes are written, which is why callers cast sizes to the
// width of the field: a 16-bit 0x1234 gives 34 12.
template <typename T>
void PutNumber(std::string& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

kyr::ApiRet Invalid(std::string& why, std::string text) {
    why = std::move(text);
    return PACKED_INVALID_DATA;
}

// Reads one entry of the directory and works out where its chunks lie, from `dataOffset` on.
kyr::ApiRet DecodeEntry(Decoder& decoder, uint64_t& dataOffset, uint64_t fileSize, PackedEntry& entry,
                        std::string& why) {
    uint16_t nameLength = 0;
    uint32_t chunkCount = 0;
    // The order matters: the length is checked before the name is taken, and the first failure
    // stops the reads that follow.
    if (!decoder.Number(nameLength) || nameLength == 0 || nameLength > kPackedMaxName ||
        !decoder.Text(entry.storedName, nameLength) || !decoder.Number(entry.size) || !decoder.Number(entry.crc) ||
        !decoder.Number(chunkCount))
        return Invalid(why, "the directory is damaged");
    if (entry.storedName.find('\0') != std::string::npos) return Invalid(why, "a stored name holds a NUL");
    uint64_t rawOffset = 0;
    // Zero is the CRC-32 of no data, so an entry without chunks passes with size 0 and checksum 0.
    uint32_t combined = 0;
    // The count needs no limit of its own and reserves no memory: each chunk takes 12 directory
    // bytes, so too high a count fails when the bytes run out.
    for (uint32_t i = 0; i < chunkCount; ++i) {
        PackedChunk chunk;
        if (!decoder.Number(chunk.compressedSize) || !decoder.Number(chunk.rawSize) || !decoder.Number(chunk.crc))
            return Invalid(why, "the directory is damaged");
        // These limits let callers use fixed buffers of the maximum sizes for any chunk accepted
        // here.
        if (chunk.rawSize == 0 || chunk.rawSize > kPackedChunkSize || chunk.compressedSize == 0 ||
            chunk.compressedSize > kPackedMaxCompressedChunk)
            return Invalid(why, "a chunk of " + entry.storedName + " has an impossible size");
        // dataOffset starts within the file and grows by sizes checked here, so the subtraction
        // cannot wrap.
        if (fileSize - dataOffset < chunk.compressedSize)
            return Invalid(why, "the file is cut short in " + entry.storedName);
        // With a 100-byte directory the first chunk lies at 24 + 100 = 124; if it has 50
        // compressed bytes, the next lies at 174.
        chunk.offset = dataOffset;
        chunk.rawOffset = rawOffset;
        dataOffset += chunk.compressedSize;
        rawOffset += chunk.rawSize;
        // Joins the chunk checksums into that of the whole content without inflating anything; the
        // raw length is needed to shift the first one past the second piece.
        combined = PackedCrcCombine(combined, chunk.crc, chunk.rawSize);
        entry.chunks.push_back(chunk);
    }
    if (rawOffset != entry.size) return Invalid(why, "the chunks of " + entry.storedName + " do not add up to its size");
    if (combined != entry.crc) {
        why = "the checksums of " + entry.storedName + " do not agree";
        return PACKED_BAD_CHECKSUM;
    }
    return kyr::NO_ERROR;
}

}  // namespace

bool HasPackedMagic(std::string_view firstBytes) {
    return firstBytes.size() >= sizeof kPackedMagic &&
           std::memcmp(firstBytes.data(), kPackedMagic, sizeof kPackedMagic) == 0;
}

// Pass 0 to start, or an earlier result to continue over the bytes that follow.
uint32_t PackedCrc(uint32_t crc, const void* data, size_t size) {
    return libdeflate_crc32(crc, data, size);
}

uint32_t PackedCrcCombine(uint32_t first, uint32_t second, uint64_t secondLength) {
    return static_cast<uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

kyr::ApiRet ReadPackedDirectory(const PackedReadAt& readAt, uint64_t fileSize, std::vector<PackedEntry>& entries,
                                std::string& why) {
    entries.clear();
    // Must come before the read and before the subtraction from fileSize further down, which would
    // wrap for a smaller file.
    if (fileSize < kPackedHeaderSize) return Invalid(why, "the file is cut short in its header");
    std::string header(kPackedHeaderSize, '\0');
    kyr::ApiRet rc = readAt(0, header.data(), header.size());
    if (rc != kyr::NO_ERROR) return rc;
    if (!HasPackedMagic(header)) return Invalid(why, "not a packed file");
    Decoder head(std::string_view(header).substr(sizeof kPackedMagic));
    uint16_t version = 0, flags = 0;
    uint32_t entryCount = 0, directorySize = 0, directoryCrc = 0;
    // The results can be ignored: the 16 bytes after the magic are exactly 2 + 2 + 4 + 4 + 4.
    head.Number(version);
    head.Number(flags);
    head.Number(entryCount);
    head.Number(directorySize);
    head.Number(directoryCrc);
    // Checked before the checksum, so a file of another version is reported as that and not as
    // damaged.
    if (version != kPackedVersion)
        return Invalid(why, "packed format version " + std::to_string(version) + " is not one this program reads");
    // Bounds both numbers before they size the directory buffer and the entry list.
    if (flags != 0 || entryCount == 0 || entryCount > kPackedMaxEntries || directorySize > kPackedMaxDirectory)
        return Invalid(why, "the header is damaged");
    if (fileSize - kPackedHeaderSize < directorySize) return Invalid(why, "the file is cut short in its directory");

    std::string directory(directorySize, '\0');
    rc = readAt(kPackedHeaderSize, directory.data(), directory.size());
    if (rc != kyr::NO_ERROR) return rc;
    // The header's last 4 bytes hold this checksum, so they are left out; the first call's result
    // carries on into the directory.
    uint32_t crc = PackedCrc(PackedCrc(0, header.data(), kPackedHeaderSize - 4), directory.data(), directory.size());
    if (crc != directoryCrc) {
        why = "the directory fails its checksum";
        return PACKED_BAD_CHECKSUM;
    }
    Decoder decoder(directory);
    uint64_t dataOffset = kPackedHeaderSize + uint64_t{directorySize};
    entries.resize(entryCount);
    for (PackedEntry& entry : entries) {
        rc = DecodeEntry(decoder, dataOffset, fileSize, entry, why);
        if (rc != kyr::NO_ERROR) {
            // A failure partway leaves the caller no half-filled list.
            entries.clear();
            return rc;
        }
    }
    // Entries may decode well and still leave bytes over, in the directory or after the data;
    // either makes the file invalid.
    if (!decoder.AtEnd()) rc = Invalid(why, "the directory is damaged");
    else if (dataOffset != fileSize) rc = Invalid(why, "the file has bytes past its last entry");
    if (rc != kyr::NO_ERROR) entries.clear();
    return rc;
}

kyr::ApiRet InflatePackedChunk(libdeflate_decompressor* decompressor, const PackedChunk& chunk,
                               const unsigned char* compressed, unsigned char* raw, std::string& why) {
    size_t usedIn = 0, madeOut = 0;
    libdeflate_result result = libdeflate_deflate_decompress_ex(decompressor, compressed, chunk.compressedSize, raw,
                                                                chunk.rawSize, &usedIn, &madeOut);
    // Success alone is not enough: given the two count pointers, the library also succeeds when
    // the stream ends early or makes fewer bytes than there is room for.
    if (result != LIBDEFLATE_SUCCESS || usedIn != chunk.compressedSize || madeOut != chunk.rawSize)
        return Invalid(why, "the compressed data is damaged");
    if (PackedCrc(0, raw, chunk.rawSize) != chunk.crc) {
        why = "the data fails its checksum";
        return PACKED_BAD_CHECKSUM;
    }
    return kyr::NO_ERROR;
}

// The length depends on the names and chunk counts alone, since numbers have fixed widths.
// WritePackedFile relies on this to reserve the space before sizes and checksums are known. One
// entry with a 5-byte name and two chunks takes 2 + 5 + 8 + 4 + 4 + 24 = 47 bytes, 71 with the
// header.
std::string EncodePackedDirectory(const std::vector<PackedEntry>& entries) {
    std::string directory;
    for (const PackedEntry& entry : entries) {
        PutNumber(directory, static_cast<uint16_t>(entry.storedName.size()));
        directory += entry.storedName;
        PutNumber(directory, entry.size);
        PutNumber(directory, entry.crc);
        PutNumber(directory, static_cast<uint32_t>(entry.chunks.size()));
        for (const PackedChunk& chunk : entry.chunks) {
            PutNumber(directory, chunk.compressedSize);
            PutNumber(directory, chunk.rawSize);
            PutNumber(directory, chunk.crc);
        }
    }
    std::string header(kPackedMagic, sizeof kPackedMagic);
    PutNumber(header, kPackedVersion);
    PutNumber(header, uint16_t{0});
    PutNumber(header, static_cast<uint32_t>(entries.size()));
    PutNumber(header, static_cast<uint32_t>(directory.size()));
    // At this point the header holds its first 20 bytes, the same ones the reader covers, and the
    // checksum is computed before it is appended.
    PutNumber(header, PackedCrc(PackedCrc(0, header.data(), header.size()), directory.data(), directory.size()));
    return header + directory;
}
