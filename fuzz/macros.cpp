// Fuzzes macro expansion. Input: the output buffer's size (a byte; 255 means a whole profile
// line), a flag byte (bit 0: environment variables allowed), the source line up to a NUL,
// then the CONFIG.SYS that the %PRI% value comes from.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/profile/line_reader.h"
#include "vidbatch/profile/macros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    g_state = InstallState{};
    fuzz::Input input(data, size);
    uint8_t sizeByte = input.Byte();
    uint32_t outputSize = sizeByte == 255 ? PROFILE_LINE_SIZE : sizeByte;
    bool allowEnvironment = (input.Byte() & 1) != 0;
    std::string source = input.Text();
    machine.WriteFile("C:\\CONFIG.SYS", input.Rest());
    ComputePrimaryDevice();

    // One byte more than the size, to catch a write past the end the size allows.
    std::vector<char> output(outputSize + 1, '\x7F');
    ExpandMacros(source.c_str(), output.data(), outputSize, allowEnvironment);
    if (outputSize > 0 && std::memchr(output.data(), '\0', outputSize) == nullptr) std::abort();
    if (output[outputSize] != '\x7F') std::abort();
    return 0;
}
