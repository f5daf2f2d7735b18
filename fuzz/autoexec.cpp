// Fuzzes the AUTOEXEC.BAT editor. Input: the profile's :AUTO_EXEC lines (one per line) up to
// a NUL, then the bytes of AUTOEXEC.BAT. The lines are applied twice; the second time must
// change nothing.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/profile_lines.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/autoexec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    g_state = InstallState{};
    fuzz::Input input(data, size);
    std::string autoexecLines = input.Text();
    std::string original = input.Rest();
    // New lines go in front of the first end-of-file mark: what stands before it stays at the
    // front, and what follows it (unless the mark closes the file) stays at the end.
    size_t mark = original.find('\x1A');
    std::string front = original.substr(0, mark);
    std::string back = mark == std::string::npos ? "" : original.substr(mark);
    machine.WriteFile("C:\\AUTOEXEC.BAT", original);

    for (int pass = 1; pass <= 2; ++pass) {
        std::string before = machine.ReadFile("C:\\AUTOEXEC.BAT");
        LineList lines = fuzz::ProfileLines(autoexecLines);
        if (ApplyAutoexecLines(lines, true) != 0 || lines.pHead != nullptr) std::abort();
        std::string after = machine.ReadFile("C:\\AUTOEXEC.BAT");
        if (after.compare(0, front.size(), front) != 0) std::abort();
        if (back.size() > 1 && !after.ends_with(back)) std::abort();
        // A file that was changed ends with a line end (an LF alone counts) and one mark.
        if (after != before && back.size() <= 1 && !after.ends_with("\n\x1A")) std::abort();
        if (pass == 2 && after != before) std::abort();
    }
    return 0;
}
