// Fuzzes the profile line reader, alone and as a profile is read (section headers and macro
// expansion). Input: a byte choosing the line buffer's size, a flag byte (bit 0: double-byte
// code page, bit 1: secondary adapter pass, which takes %PRI% from CONFIG.SYS), then the
// profile's bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/profile/display_profile.h"
#include "vidbatch/profile/line_reader.h"

namespace {

kyr::HFILE OpenProfile(const char* path) {
    kyr::HFILE file = 0;
    uint32_t action = 0;
    if (kyr::OpenFile(path, &file, &action, kyr::Access::Read, kyr::Share::DenyNone,
                      kyr::OpenAction::OpenOnly) != kyr::NO_ERROR)
        std::abort();
    return file;
}

// Every line of the file through a buffer of `size` bytes: each that fits is trimmed and is
// neither empty nor a comment; one that does not fit is refused.
void ReadAllLines(const char* path, uint32_t size) {
    kyr::HFILE file = OpenProfile(path);
    ProfileInput input(file);
    std::vector<char> buffer(size);
    for (;;) {
        int32_t rc = ReadProfileLine(input, buffer.data(), size);
        // A line that does not fit is refused whole, and reading goes on after it.
        if (rc == PROFILE_LINE_TOO_LONG) continue;
        if (rc != 0) std::abort();
        size_t length = std::strlen(buffer.data());
        if (length == 0) break;
        if (length > size - 1 || buffer[0] == '*' || IsBlank(buffer[0]) || IsBlank(buffer[length - 1]))
            std::abort();
    }
    kyr::CloseFile(file);
    ResetProfileReader();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    // Buffers of fewer than 3 bytes cannot take a double-byte character and are left out.
    uint32_t bufferSize = 3 + input.Byte() * 4;
    uint8_t flags = input.Byte();
    kyr::testing::TestMachine& machine = fuzz::UseMachine((flags & 1) != 0);
    g_state = InstallState{};
    fuzz::FillLeadBytes(g_state.abDbcsLead);
    g_state.usAdapterPass = (flags & 2) != 0 ? 2 : 1;
    g_state.pReadBuffer = static_cast<char*>(AllocMem(READ_BUFFER_SIZE));
    machine.WriteFile("C:\\CONFIG.SYS", "SET VIDEO_DEVICES=VIO_XGA\r\n");
    machine.WriteFile("C:\\FUZZ.DSP", input.Rest());

    ReadAllLines("C:\\FUZZ.DSP", bufferSize);

    kyr::HFILE file = OpenProfile("C:\\FUZZ.DSP");
    ProfileLine* first = nullptr;
    ProfileLine* last = nullptr;
    ProfileInput profileInput(file);
    int32_t result = ReadProfileLines(profileInput, first, last);
    kyr::CloseFile(file);
    if (result != 0 && first != nullptr) std::abort();
    for (ProfileLine* line = first; line != nullptr; line = line->next)
        if (line->ulSection == SECTION_NONE || std::strlen(line->pszText) >= PROFILE_LINE_SIZE) std::abort();
    FreeProfileLines(first);
    FreeMem(g_state.pReadBuffer);
    g_state.pReadBuffer = nullptr;
    return 0;
}
