// Writes N MiB of deterministic bytes shaped like a display driver's files: machine code,
// relocation and import tables, message texts, bitmaps and zero padding, in sections of a
// few KiB each, so that deflate packs it about 3 to 1 (gzip -6 does the same).
// Usage: bench_driver_data MIB OUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 16);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t state_;
};

// Instructions: compiled code repeats a vocabulary of short sequences (prologues, loads,
// compares, calls) with different operands now and then.
void Code(Random& r, std::string& out, size_t size) {
    static const unsigned char kOps[] = {0x8B, 0x89, 0x55, 0x5D, 0xC3, 0xE8, 0x83, 0x85, 0x74, 0x75, 0x50, 0x51,
                                         0x52, 0x53, 0x56, 0x57, 0x5E, 0x5F, 0x33, 0x3B, 0x0F, 0xFF, 0xC7, 0x8D};
    static std::vector<std::string> vocabulary;
    if (vocabulary.empty()) {
        Random words(7);
        for (int i = 0; i < 512; ++i) {
            std::string sequence;
            size_t length = 6 + words.Below(20);
            while (sequence.size() < length) {
                sequence.push_back(static_cast<char>(kOps[words.Below(sizeof kOps)]));
                sequence.push_back(static_cast<char>(0x40 + words.Below(64)));
            }
            vocabulary.push_back(sequence);
        }
    }
    while (out.size() < size) {
        std::string sequence = vocabulary[r.Below(static_cast<uint32_t>(vocabulary.size()))];
        if (r.Below(3) == 0) sequence[r.Below(static_cast<uint32_t>(sequence.size()))] = static_cast<char>(r.Next());
        out += sequence;
        if (r.Below(4) == 0)   // a call with its displacement
            for (int i = 0; i < 5; ++i) out.push_back(static_cast<char>(i == 0 ? 0xE8 : r.Next()));
    }
}

void Relocations(Random& r, std::string& out, size_t size) {
    uint32_t offset = r.Below(4096);
    while (out.size() < size) {
        offset += 2 + r.Below(60);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(offset >> (8 * i)));
    }
}

void Texts(Random& r, std::string& out, size_t size) {
    static const char* const kWords[] = {"display", "adapter", "driver", "mode", "resolution", "colors", "the",
                                         "cannot", "be", "loaded", "memory", "video", "monitor", "refresh", "%d",
                                         "Hz", "not", "found", "error", "palette", "screen", "font", "enable"};
    while (out.size() < size) {
        int words = 3 + static_cast<int>(r.Below(8));
        for (int i = 0; i < words; ++i) {
            out += kWords[r.Below(sizeof kWords / sizeof *kWords)];
            out.push_back(i + 1 < words ? ' ' : '\0');
        }
    }
}

void Bitmap(Random& r, std::string& out, size_t size) {
    std::string row;
    for (int i = 0; i < 64; ++i) row.push_back(static_cast<char>(r.Below(4) == 0 ? r.Next() : 0xFF));
    while (out.size() < size) {
        out += row;
        row[r.Below(static_cast<uint32_t>(row.size()))] = static_cast<char>(r.Next());
    }
}

void Padding(Random&, std::string& out, size_t size) {
    out.resize(size, '\0');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_driver_data MIB OUT\n");
        return 2;
    }
    size_t total = std::strtoull(argv[1], nullptr, 10) << 20;
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    Random r(20261220);
    using Section = void (*)(Random&, std::string&, size_t);
    // Code dominates, as in a driver; the weights repeat the more frequent kinds.
    const Section kinds[] = {Code, Code, Code, Code, Code, Relocations, Texts, Bitmap, Padding};
    std::string block;
    size_t written = 0;
    while (written < total) {
        block.clear();
        size_t size = 2048 + r.Below(14336);
        kinds[r.Below(sizeof kinds / sizeof *kinds)](r, block, size);
        block.resize(std::min(size, total - written));
        std::fwrite(block.data(), 1, block.size(), out);
        written += block.size();
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
