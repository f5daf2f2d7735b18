// Writing a packed file from host files: what kyrpack does, for the tools and the tests.
#include "standins/unpack/packed_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "standins/unpack/packed_format.h"
#include "standins/unpack/stored_name.h"

namespace {

// A strong level that still packs quickly: the slowest one gains about 2% for seven times the
// time on driver-like data. Inflating is equally fast either way.
constexpr int kCompressionLevel = 9;

// Checks the inputs and gives their entries with chunk tables of the right length.
bool PrepareEntries(const std::vector<PackInput>& inputs, std::vector<PackedEntry>& entries, std::string& error) {
    if (inputs.empty() || inputs.size() > kPackedMaxEntries) {
        error = "a packed file holds 1 to " + std::to_string(kPackedMaxEntries) + " files";
        return false;
    }
    for (const PackInput& input : inputs) {
        PackedEntry entry;
        entry.storedName = input.storedName;
        if (CheckStoredName(entry.storedName, error) != kyr::NO_ERROR) return false;
        if (entry.storedName.size() > kPackedMaxName) {
            error = "the stored name " + entry.storedName + " is too long";
            return false;
        }
        for (const PackedEntry& earlier : entries)
            if (kyr::EqualNoCase(earlier.storedName, entry.storedName)) {
                error = "the stored name " + entry.storedName + " is given twice";
                return false;
            }
        std::error_code ec;
        if (!std::filesystem::is_regular_file(input.hostFile, ec)) {
            error = input.hostFile + ": not a file";
            return false;
        }
        entry.size = std::filesystem::file_size(input.hostFile, ec);
        if (ec) {
            error = input.hostFile + ": " + ec.message();
            return false;
        }
        entry.chunks.resize((entry.size + kPackedChunkSize - 1) / kPackedChunkSize);
        entries.push_back(std::move(entry));
    }
    return true;
}

// Compresses one host file's chunks into `out` and fills in the entry's chunk table.
bool PackEntry(const std::string& hostFile, PackedEntry& entry, libdeflate_compressor* compressor,
               kyr::AtomicFile& out, std::string& error) {
    std::ifstream in(hostFile, std::ios::binary);
    std::vector<char> raw(kPackedChunkSize);
    std::vector<char> packed(libdeflate_deflate_compress_bound(compressor, kPackedChunkSize));
    uint64_t left = entry.size;
    entry.crc = 0;
    for (PackedChunk& chunk : entry.chunks) {
        chunk.rawSize = static_cast<uint32_t>(std::min<uint64_t>(left, kPackedChunkSize));
        if (!in.read(raw.data(), chunk.rawSize)) {
            error = hostFile + ": cannot be read whole (did it change?)";
            return false;
        }
        size_t size = libdeflate_deflate_compress(compressor, raw.data(), chunk.rawSize, packed.data(), packed.size());
        if (size == 0 || size > kPackedMaxCompressedChunk) {
            error = hostFile + ": cannot be compressed";
            return false;
        }
        chunk.compressedSize = static_cast<uint32_t>(size);
        chunk.crc = PackedCrc(0, raw.data(), chunk.rawSize);
        entry.crc = PackedCrcCombine(entry.crc, chunk.crc, chunk.rawSize);
        kyr::ApiRet rc = out.Write(packed.data(), size);
        if (rc != kyr::NO_ERROR) {
            error = "cannot write (error " + std::to_string(rc) + ")";
            return false;
        }
        left -= chunk.rawSize;
    }
    if (!in || in.peek() != std::ifstream::traits_type::eof()) {
        error = hostFile + ": changed while it was read";
        return false;
    }
    return true;
}

}  // namespace

bool WritePackedFile(const std::string& outHostPath, const std::vector<PackInput>& inputs, std::string& error) {
    std::vector<PackedEntry> entries;
    if (!PrepareEntries(inputs, entries, error)) return false;
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(kCompressionLevel), &libdeflate_free_compressor);
    if (compressor == nullptr) {
        error = "not enough memory";
        return false;
    }
    // The directory's size follows from the names and chunk counts alone: room for it first,
    // then the data, then the directory in its place.
    std::string placeholder(EncodePackedDirectory(entries).size(), '\0');
    kyr::AtomicFile out;
    kyr::ApiRet rc = out.BeginHost(std::filesystem::absolute(outHostPath).string());
    if (rc == kyr::NO_ERROR) rc = out.Write(placeholder.data(), placeholder.size());
    for (size_t i = 0; rc == kyr::NO_ERROR && i < entries.size(); ++i)
        if (!PackEntry(inputs[i].hostFile, entries[i], compressor.get(), out, error)) return false;
    std::string directory = EncodePackedDirectory(entries);
    if (rc == kyr::NO_ERROR) rc = out.WriteAt(0, directory.data(), directory.size());
    if (rc == kyr::NO_ERROR) rc = out.Commit();
    if (rc != kyr::NO_ERROR) {
        error = outHostPath + ": cannot be written (error " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}
