// Fuzzes the AUTOEXEC.BAT editor. Input: the profile's :AUTO_EXEC lines (one per line) up to
// a NUL, then the bytes of AUTOEXEC.BAT. The lines are applied twice; the second time must
// change nothing (unless a line holds lower-case letters).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/profile_lines.h"
#include "vidbatch/install/install_state.h"
#include "vidbatch/startup/autoexec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    g_state = InstallState{};
    fuzz::Input input(data, size);
    std::string autoexecLines = input.Text();
    std::string original = input.Rest();
    // Lines with lower-case letters are never found in the upper-case image and are added on
    // every run, as intended; only the others must be found the second time.
    bool caseSafe = std::none_of(autoexecLines.begin(), autoexecLines.end(),
                                 [](char c) { return c >= 'a' && c <= 'z'; });
    machine.WriteFile("C:\\AUTOEXEC.BAT", original);

    for (int pass = 1; pass <= 2; ++pass) {
        std::string before = machine.ReadFile("C:\\AUTOEXEC.BAT");
        LineList lines = fuzz::ProfileLines(autoexecLines);
        bool anyLine = lines.pHead != nullptr;
        if (ApplyAutoexecLines(lines, true) != 0 || lines.pHead != nullptr) std::abort();
        std::string after = machine.ReadFile("C:\\AUTOEXEC.BAT");
        // What was there stays there (but for a closing end-of-file mark); once lines were
        // applied the file ends with CR LF and its mark unless it is empty.
        size_t kept = original.size() - (original.ends_with('\x1A') ? 1 : 0);
        if (after.compare(0, kept, original, 0, kept) != 0) std::abort();
        if (anyLine && !after.empty() && !after.ends_with("\r\n\x1A")) std::abort();
        if (pass == 2 && caseSafe && after != before) std::abort();
    }
    return 0;
}
