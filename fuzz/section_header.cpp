// Fuzzes the section header parser on one profile line of any bytes.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vidbatch/profile/section_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    std::string line = input.Text();
    uint32_t qualifiers = 0xFFFFFFFF;
    ProfileSection section = ParseSectionHeader(line.data(), &qualifiers);
    if (section > SECTION_APPEND) std::abort();
    if (section == SECTION_NONE ? qualifiers != 0 : (qualifiers & ~0x3Fu) != 0) std::abort();
    return 0;
}
