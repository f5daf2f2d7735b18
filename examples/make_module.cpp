// make_module: writes a small NE or LX module file whose module description (the first entry
// of its non-resident name table) is the text given, so that the demo medium carries driver
// modules with real version signatures without any binary file in the source tree. The bytes
// are those the installer's tests build their modules from.
// Usage: make_module OUT NE|LX DESCRIPTION
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "vidbatch/transfer/module_fixture.h"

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
    std::string bytes = ModuleFileBytes(argv[2], std::string(description));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_module: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
