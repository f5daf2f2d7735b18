// make_module: writes a small NE or LX module file whose module description (the first entry
// of its non-resident name table) is the text given, so that the demo medium carries driver
// modules with real version signatures without any binary file in the source tree.
// Usage: make_module OUT NE|LX DESCRIPTION
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Where the pieces lie: the new header right after the 64-byte old header, the non-resident
// name table behind the 196 bytes of the new header that a reader looks at.
constexpr uint32_t kNewHeaderAt = 64;
constexpr uint32_t kNameTableAt = kNewHeaderAt + 196;
constexpr uint32_t kOffsetOfNewHeader = 0x3C;
constexpr uint32_t kNeNameTableField = 0x2C;
constexpr uint32_t kLxNameTableField = 0x88;

void Put32(std::string& bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string ModuleBytes(std::string_view kind, std::string_view description) {
    std::string bytes(kNameTableAt, '\0');
    bytes.replace(0, 2, "MZ");
    Put32(bytes, kOffsetOfNewHeader, kNewHeaderAt);
    bytes.replace(kNewHeaderAt, 2, kind);
    Put32(bytes, kNewHeaderAt + (kind == "LX" ? kLxNameTableField : kNeNameTableField), kNameTableAt);
    bytes += static_cast<char>(description.size());
    bytes += description;
    bytes += '\0';   // the end of the name table
    bytes += "\r\nA module of the demo driver medium: it carries a description and no code.\r\n";
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string_view(argv[2]) != "NE" && std::string_view(argv[2]) != "LX")) {
        std::fputs("usage: make_module OUT NE|LX DESCRIPTION\n", stderr);
        return 2;
    }
    std::string_view description = argv[3];
    if (description.size() > 255) {
        std::fputs("make_module: a module description holds at most 255 characters\n", stderr);
        return 1;
    }
    std::string bytes = ModuleBytes(argv[2], description);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_module: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
