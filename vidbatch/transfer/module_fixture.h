// Small NE and LX module files with a chosen module description: for the tests, and for the
// demo medium's driver modules (examples/make_module).
#pragma once
#include <cstdint>
#include <string>

// A module file of the given kind ("NE", "LX", or anything else for a foreign header) whose
// non-resident name table starts with `description`; without a table its offset is 0.
inline std::string ModuleFileBytes(const std::string& kind, const std::string& description, bool withTable = true) {
    auto put32 = [](std::string& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    const uint32_t headerAt = 64;
    const uint32_t tableAt = headerAt + 196;
    std::string bytes(tableAt, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3C, headerAt);
    bytes.replace(headerAt, 2, kind.substr(0, 2));
    put32(bytes, headerAt + (kind == "LX" ? 0x88 : 0x2C), withTable ? tableAt : 0);
    bytes += static_cast<char>(description.size());
    bytes += description;
    bytes += '\x04';
    bytes += "NEXT";   // a second entry, which is not the description
    return bytes;
}
