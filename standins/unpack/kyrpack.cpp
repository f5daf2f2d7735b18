// kyrpack: writes a packed file of host files under the names unpack gives them, and lists
// and checks one. OUT and HOSTFILE are host paths; kyrpack needs no KYR machine.
#include <libdeflate.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "standins/unpack/packed_format.h"
#include "standins/unpack/stored_name.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kCompressionLevel = 9;

constexpr std::string_view kUsage =
    "usage: kyrpack OUT STORED=HOSTFILE...   write the packed file OUT: each HOSTFILE under its\n"
    "                                        stored name (X:\\DIR\\FILE, \\DIR\\FILE or DIR\\FILE)\n"
    "       kyrpack OUT --list               list the packed file OUT and check all its data\n"
    "       kyrpack --help                   show this text\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "kyrpack: %s\n", message.c_str());
    return kExitFailed;
}

using Deleter = void (*)(libdeflate_compressor*);

struct Input {
    std::string hostFile;
    PackedEntry entry;
};

// Reads the arguments into entries with chunk tables of the right length.
bool ReadInputs(int argc, char** argv, std::vector<Input>& inputs, std::string& error) {
    for (int i = 2; i < argc; ++i) {
        std::string_view arg(argv[i]);
        size_t equals = arg.find('=');
        if (equals == std::string_view::npos) {
            error = "\"" + std::string(arg) + "\" is not STORED=HOSTFILE";
            return false;
        }
        Input input{std::string(arg.substr(equals + 1)), {}};
        input.entry.storedName = std::string(arg.substr(0, equals));
        std::string why;
        if (CheckStoredName(input.entry.storedName, why) != kyr::NO_ERROR || input.entry.storedName.size() > kPackedMaxName) {
            error = why.empty() ? "the stored name " + input.entry.storedName + " is too long" : why;
            return false;
        }
        for (const Input& earlier : inputs)
            if (kyr::EqualNoCase(earlier.entry.storedName, input.entry.storedName)) {
                error = "the stored name " + input.entry.storedName + " is given twice";
                return false;
            }
        std::error_code ec;
        if (!std::filesystem::is_regular_file(input.hostFile, ec)) {
            error = input.hostFile + ": not a file";
            return false;
        }
        input.entry.size = std::filesystem::file_size(input.hostFile, ec);
        if (ec) {
            error = input.hostFile + ": " + ec.message();
            return false;
        }
        input.entry.chunks.resize((input.entry.size + kPackedChunkSize - 1) / kPackedChunkSize);
        inputs.push_back(std::move(input));
    }
    if (inputs.empty() || inputs.size() > kPackedMaxEntries) {
        error = "a packed file holds 1 to " + std::to_string(kPackedMaxEntries) + " files";
        return false;
    }
    return true;
}

// Compresses one input's chunks into `out` and fills in its chunk table.
bool PackInput(Input& input, libdeflate_compressor* compressor, kyr::AtomicFile& out, std::string& error) {
    std::ifstream in(input.hostFile, std::ios::binary);
    std::vector<char> raw(kPackedChunkSize);
    std::vector<char> packed(libdeflate_deflate_compress_bound(compressor, kPackedChunkSize));
    uint64_t left = input.entry.size;
    input.entry.crc = 0;
    for (PackedChunk& chunk : input.entry.chunks) {
        chunk.rawSize = static_cast<uint32_t>(std::min<uint64_t>(left, kPackedChunkSize));
        if (!in.read(raw.data(), chunk.rawSize)) {
            error = input.hostFile + ": cannot be read (did it change?)";
            return false;
        }
        size_t size = libdeflate_deflate_compress(compressor, raw.data(), chunk.rawSize, packed.data(), packed.size());
        if (size == 0 || size > kPackedMaxCompressedChunk) {
            error = input.hostFile + ": cannot be compressed";
            return false;
        }
        chunk.compressedSize = static_cast<uint32_t>(size);
        chunk.crc = PackedCrc(0, raw.data(), chunk.rawSize);
        input.entry.crc = PackedCrcCombine(input.entry.crc, chunk.crc, chunk.rawSize);
        kyr::ApiRet rc = out.Write(packed.data(), size);
        if (rc != kyr::NO_ERROR) {
            error = "cannot write (error " + std::to_string(rc) + ")";
            return false;
        }
        left -= chunk.rawSize;
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        error = input.hostFile + ": grew while it was read";
        return false;
    }
    return true;
}

int Pack(const std::string& outFile, int argc, char** argv) {
    std::vector<Input> inputs;
    std::string error;
    if (!ReadInputs(argc, argv, inputs, error)) return Fail(error);
    std::unique_ptr<libdeflate_compressor, Deleter> compressor(libdeflate_alloc_compressor(kCompressionLevel),
                                                               &libdeflate_free_compressor);
    if (compressor == nullptr) return Fail("not enough memory");
    std::vector<PackedEntry> entries;
    for (const Input& input : inputs) entries.push_back(input.entry);
    // The directory's size follows from the names and chunk counts alone: room for it first,
    // then the data, then the directory in its place.
    std::string placeholder(EncodePackedDirectory(entries).size(), '\0');
    kyr::AtomicFile out;
    kyr::ApiRet rc = out.BeginHost(std::filesystem::absolute(outFile).string());
    if (rc == kyr::NO_ERROR) rc = out.Write(placeholder.data(), placeholder.size());
    if (rc != kyr::NO_ERROR) return Fail(outFile + ": cannot write (error " + std::to_string(rc) + ")");
    for (Input& input : inputs)
        if (!PackInput(input, compressor.get(), out, error)) return Fail(error);
    entries.clear();
    for (const Input& input : inputs) entries.push_back(input.entry);
    std::string directory = EncodePackedDirectory(entries);
    rc = out.WriteAt(0, directory.data(), directory.size());
    if (rc == kyr::NO_ERROR) rc = out.Commit();
    if (rc != kyr::NO_ERROR) return Fail(outFile + ": cannot write (error " + std::to_string(rc) + ")");
    return kExitOk;
}

// Lists the entries and inflates every chunk to check it.
int List(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(file, ec);
    if (!in || ec) return Fail(file + ": cannot be read");
    auto readAt = [&in](uint64_t offset, void* buffer, uint64_t length) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
        return in.gcount() == static_cast<std::streamsize>(length) ? kyr::NO_ERROR : PACKED_INVALID_DATA;
    };
    std::vector<char> first(sizeof kPackedMagic);
    if (readAt(0, first.data(), first.size()) != kyr::NO_ERROR || !HasPackedMagic({first.data(), first.size()}))
        return Fail(file + ": not a packed file");
    std::vector<PackedEntry> entries;
    std::string why;
    if (ReadPackedDirectory(readAt, size, entries, why) != kyr::NO_ERROR) return Fail(file + ": " + why);
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    std::vector<unsigned char> compressed(kPackedMaxCompressedChunk), raw(kPackedChunkSize);
    for (const PackedEntry& entry : entries) {
        uint64_t packedSize = 0;
        for (const PackedChunk& chunk : entry.chunks) {
            packedSize += chunk.compressedSize;
            if (readAt(chunk.offset, compressed.data(), chunk.compressedSize) != kyr::NO_ERROR ||
                InflatePackedChunk(decompressor.get(), chunk, compressed.data(), raw.data(), why) != kyr::NO_ERROR)
                return Fail(file + ": " + entry.storedName + ": " + (why.empty() ? "cut short" : why));
        }
        if (CheckStoredName(entry.storedName, why) != kyr::NO_ERROR) return Fail(file + ": " + why);
        std::printf("%-40s %12llu bytes %12llu packed %6zu chunks  crc %08x\n", entry.storedName.c_str(),
                    static_cast<unsigned long long>(entry.size), static_cast<unsigned long long>(packedSize),
                    entry.chunks.size(), entry.crc);
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage.data(), stdout);
        return kExitOk;
    }
    if (argc < 3) {
        std::fputs(kUsage.data(), stderr);
        return kExitUsage;
    }
    if (argc == 3 && std::string_view(argv[2]) == "--list") return List(argv[1]);
    return Pack(argv[1], argc, argv);
}
