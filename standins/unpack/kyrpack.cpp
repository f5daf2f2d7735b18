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

#include "standins/unpack/packed_format.h"
#include "standins/unpack/packed_writer.h"
#include "standins/unpack/stored_name.h"

namespace {

// Runs one of three jobs chosen from the argument count and words: print the usage, check and list
// a packed file, or split the STORED=HOSTFILE words into inputs for WritePackedFile. Listing reads
// the directory first, then each chunk at the offset the directory reader worked out, and inflates
// it into a buffer that the next chunk overwrites. Errors go through Fail, which prints to stderr
// and supplies the exit code, so callers can return its result directly.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A view over a whole literal, so data() ends in the NUL that fputs needs; a view of part of a
// string would not.
constexpr std::string_view kUsage =
    "usage: kyrpack OUT STORED=HOSTFILE...   write the packed file OUT: each HOSTFILE under its\n"
    "                                        stored name (X:\\DIR\\FILE, \\DIR\\FILE or DIR\\FILE)\n"
    "       kyrpack OUT --list               list the packed file OUT and check all its data\n"
    "       kyrpack --help                   show this text\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "kyrpack: %s\n", message.c_str());
    return kExitFailed;
}

// Lists the entries and inflates every chunk to check it.
int List(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(file, ec);
    if (!in || ec) return Fail(file + ": cannot be read");
    auto readAt = [&in](uint64_t offset, void* buffer, uint64_t length) {
        // A short read leaves the stream in a failed state, in which later seeks and reads do
        // nothing, so each call starts by clearing it.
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
    // Both buffers have the largest sizes the directory reader accepts for a chunk, so one pair
    // serves every entry.
    std::vector<unsigned char> compressed(kPackedMaxCompressedChunk), raw(kPackedChunkSize);
    for (const PackedEntry& entry : entries) {
        uint64_t packedSize = 0;
        for (const PackedChunk& chunk : entry.chunks) {
            packedSize += chunk.compressedSize;
            // The read leaves why alone and a failed inflate fills it, which is how an empty why
            // comes to mean "cut short".
            if (readAt(chunk.offset, compressed.data(), chunk.compressedSize) != kyr::NO_ERROR ||
                InflatePackedChunk(decompressor.get(), chunk, compressed.data(), raw.data(), why) != kyr::NO_ERROR)
                return Fail(file + ": " + entry.storedName + ": " + (why.empty() ? "cut short" : why));
        }
        // The directory reader limits a name's length and refuses a NUL; the form of the path is
        // judged here. An entry's line appears once its chunks and name have passed, so a failure
        // can follow lines already printed.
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
    // Recognised just as the second and last word; anywhere else it is taken as an input and
    // refused for having no "=".
    if (argc == 3 && std::string_view(argv[2]) == "--list") return List(argv[1]);
    std::vector<PackInput> inputs;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg(argv[i]);
        // The first "=" splits the word, so a host path may contain more of them: "A=b=c" gives
        // the name "A" and the file "b=c".
        size_t equals = arg.find('=');
        if (equals == std::string_view::npos) return Fail("\"" + std::string(arg) + "\" is not STORED=HOSTFILE");
        inputs.push_back({std::string(arg.substr(0, equals)), std::string(arg.substr(equals + 1))});
    }
    std::string error;
    return WritePackedFile(argv[1], inputs, error) ? kExitOk : Fail(error);
}
