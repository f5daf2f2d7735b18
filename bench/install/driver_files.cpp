// Writes a set of driver-like files for the whole-install benchmark: deterministic sizes from
// 1 KiB to 1 MiB (spread evenly on a log scale) and contents that compress about as well as
// real display drivers do (runs of repeated code-like patterns, tables and noise).
//
//   bench_driver_files DIR COUNT     writes DIR/F0000.DLL ... one file per number
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A small, fast generator so that every run writes the same bytes.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
};

void Fill(std::vector<unsigned char>& data, Random& random) {
    size_t i = 0;
    while (i < data.size()) {
        uint32_t kind = random.Next() % 8;
        size_t run = 16 + random.Next() % 240;
        for (size_t j = 0; j < run && i < data.size(); ++j, ++i) {
            if (kind < 4) {          // code: a few opcodes over and over
                data[i] = static_cast<unsigned char>(0x40 + (random.Next() % 12) * 3);
            } else if (kind < 6) {   // tables: small counting numbers
                data[i] = static_cast<unsigned char>((j / 4) & 0x3F);
            } else if (kind < 7) {   // text of resources
                data[i] = static_cast<unsigned char>("display driver resource "[j % 24]);
            } else {                 // compressed or encrypted parts
                data[i] = static_cast<unsigned char>(random.Next());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: bench_driver_files DIR COUNT\n", stderr);
        return 2;
    }
    std::string dir = argv[1];
    long count = std::strtol(argv[2], nullptr, 10);
    Random random{0x9E3779B97F4A7C15ull};
    std::vector<unsigned char> data;
    for (long n = 0; n < count; ++n) {
        double position = count > 1 ? static_cast<double>(n % 97) / 96.0 : 0.0;
        size_t size = static_cast<size_t>(1024.0 * std::pow(1024.0, position));
        data.resize(size);
        Fill(data, random);
        char name[32];
        std::snprintf(name, sizeof name, "/F%04ld.DLL", n);
        FILE* out = std::fopen((dir + name).c_str(), "wb");
        if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fclose(out) != 0) {
            std::perror((dir + name).c_str());
            return 1;
        }
    }
    return 0;
}
