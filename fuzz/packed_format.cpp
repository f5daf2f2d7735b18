// Fuzzes the packed-file reader. Input: the bytes of a packed file. A directory that reads
// back must describe chunks that lie inside the file, and inflating a chunk either gives
// exactly its raw size with its CRC-32 or fails with a reason; nothing is read out of bounds.
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "standins/unpack/packed_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    std::string bytes = input.Rest();
    PackedReadAt readAt = [&](uint64_t offset, void* buffer, uint64_t length) -> kyr::ApiRet {
        if (offset > bytes.size() || length > bytes.size() - offset) return PACKED_INVALID_DATA;
        std::memcpy(buffer, bytes.data() + offset, length);
        return kyr::NO_ERROR;
    };
    std::vector<PackedEntry> entries;
    std::string why;
    if (ReadPackedDirectory(readAt, bytes.size(), entries, why) != kyr::NO_ERROR) {
        if (why.empty()) std::abort();
        return 0;
    }
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    for (const PackedEntry& entry : entries) {
        if (entry.storedName.size() > kPackedMaxName) std::abort();
        for (const PackedChunk& chunk : entry.chunks) {
            if (chunk.offset > bytes.size() || chunk.compressedSize > bytes.size() - chunk.offset) std::abort();
            if (chunk.compressedSize > kPackedMaxCompressedChunk || chunk.rawSize > kPackedChunkSize) std::abort();
            std::vector<unsigned char> raw(chunk.rawSize);
            std::string reason;
            kyr::ApiRet rc = InflatePackedChunk(decompressor.get(),
                                                chunk, reinterpret_cast<const unsigned char*>(bytes.data()) + chunk.offset,
                                                raw.data(), reason);
            if (rc == kyr::NO_ERROR ? PackedCrc(0, raw.data(), raw.size()) != chunk.crc : reason.empty()) std::abort();
        }
    }
    return 0;
}
