// Fuzzes the desktop profile format. Input: a flag byte (bit 0: the target appends the right
// checksum, so that the fuzzer gets past it), then the file's bytes. A file that reads back
// must write out to the same bytes, and stay readable after changes.
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "standins/desklib/profile_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    bool addChecksum = (input.Byte() & 1) != 0;
    std::string bytes = input.Rest();
    if (addChecksum) {
        uint32_t crc = static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((crc >> (8 * i)) & 0xFF);
    }

    DeskProfile profile;
    std::string why;
    if (!ParseProfile(bytes, profile, why)) {
        if (why.empty() || !profile.applications.empty()) std::abort();
        return 0;
    }
    if (SerializeProfile(profile) != bytes) std::abort();

    // Changes keep the file valid: a new key, the first key of the first application gone,
    // the last application gone.
    SetProfileValue(profile, "FUZZ", "KEY", std::string("value\0", 6));
    if (profile.applications.size() > 1) {
        const DeskApplication& first = profile.applications.front();
        RemoveProfileKey(profile, first.name, first.keys.front().name);
        RemoveProfileApplication(profile, profile.applications.back().name);
    }
    DeskProfile again;
    if (!ParseProfile(SerializeProfile(profile), again, why)) std::abort();
    return 0;
}
