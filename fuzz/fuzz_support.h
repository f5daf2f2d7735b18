// What the fuzz targets share: temporary machines that stay in use for the whole run, and
// the ways an input is cut into the parts a target needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/nls.h"
#include "platform/testing/test_machine.h"

namespace fuzz {

// A machine with a single-byte (437) or a double-byte (932) code page, made on first use and
// put in use whenever the other one was in use before.
inline kyr::testing::TestMachine& UseMachine(bool doubleByte = false) {
    static std::unique_ptr<kyr::testing::TestMachine> machines[2];
    static int inUse = -1;
    int index = doubleByte ? 1 : 0;
    if (!machines[index]) {
        kyr::testing::TestMachineOptions options;
        options.codepage = doubleByte ? 932 : 437;
        options.environment.push_back({"NEST", "%BOOTDRIVE%"});
        options.environment.push_back({"PCT", "%"});
        options.environment.push_back({"LONG", std::string(300, 'L')});
        machines[index] = std::make_unique<kyr::testing::TestMachine>(options);
        machines[index]->MakeDir("C:\\KYR\\INSTALL");
        inUse = index;
    }
    if (inUse != index) {
        machines[index]->Use();
        inUse = index;
    }
    return *machines[index];
}

// The lead bytes of the code page of the machine in use, as the installer's table holds them.
inline void FillLeadBytes(uint8_t (&table)[256]) {
    for (int byte = 0; byte < 256; ++byte) table[byte] = kyr::IsDbcsLeadByte(static_cast<char>(byte)) ? 1 : 0;
}

// An input read from the front: single bytes for choices, then texts up to a NUL.
class Input {
public:
    Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next byte, 0 when the input is used up.
    uint8_t Byte() {
        if (rest_.empty()) return 0;
        uint8_t byte = static_cast<uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return byte;
    }
    // The text up to the next NUL (dropped), or the rest.
    std::string Text() {
        size_t end = rest_.find('\0');
        std::string text(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return text;
    }
    // Everything not read yet, NULs included.
    std::string Rest() {
        std::string text(rest_);
        rest_ = {};
        return text;
    }

private:
    std::string_view rest_;
};

}  // namespace fuzz
