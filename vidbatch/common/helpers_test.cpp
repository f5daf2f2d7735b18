// Tests of the shared path helpers.
#include "vidbatch/common/helpers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"

namespace {

TEST(Helpers, JoinPath) {
    ResetInstallState();
    struct Case {
        const char* name;
        const char* directory;
        const char* joined;
    } cases[] = {
        {"A:\\X\\Y.DLL", "C:\\KYR\\DLL", "C:\\KYR\\DLL\\X\\Y.DLL"},   // drive prefix and one backslash dropped
        {"Y.DLL", "C:\\", "C:\\Y.DLL"},
        {"\\\\Y.DLL", "C:\\KYR", "C:\\KYR\\\\Y.DLL"},                 // only one leading backslash goes
        {"WIN.COM", "C:\\KYR\\MDOS\\WINKYR\\", "C:\\KYR\\MDOS\\WINKYR\\WIN.COM"},
        {"X", "", "\\X"},
    };
    for (const Case& c : cases) {
        char out[CCHMAXPATH];
        JoinPath(c.name, c.directory, out, sizeof out);
        EXPECT_STREQ(out, c.joined) << c.name << " in " << c.directory;
    }
}

TEST(Helpers, JoinPathHonoursDoubleByteCharacters) {
    ResetInstallState();
    g_state.abDbcsLead[0x81] = 1;
    char out[CCHMAXPATH];
    // The directory ends in a double-byte character whose second byte is a backslash.
    JoinPath("X", "C:\\\x81\\", out, sizeof out);
    EXPECT_STREQ(out, "C:\\\x81\\\\X");
    // A name whose first byte is a lead byte has no drive prefix.
    JoinPath("\x81:X", "C:\\D", out, sizeof out);
    EXPECT_STREQ(out, "C:\\D\\\x81:X");
}

TEST(Helpers, JoinPathHoldsAtMost259Characters) {
    ResetInstallState();
    std::string longName(300, 'N');
    char out[CCHMAXPATH];
    JoinPath(longName.c_str(), "C:\\", out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 259u);
}

TEST(Helpers, DirectoryOfPath) {
    struct Case {
        const char* path;
        const char* directory;
        bool found;
    } cases[] = {
        {"C:\\SRC\\DISK1\\P.DSP", "C:\\SRC\\DISK1", true},
        {"A:\\P.DSP", "A:\\", true},
        {"P.DSP", "P.DSP", false},
    };
    for (const Case& c : cases) {
        char directory[CCHMAXPATH];
        EXPECT_EQ(DirectoryOfPath(c.path, directory, sizeof directory), c.found) << c.path;
        EXPECT_STREQ(directory, c.directory) << c.path;
    }
}

TEST(Helpers, PathTextsHonourDoubleByteCharacters) {
    ResetInstallState();
    g_state.abDbcsLead[0x95] = 1;   // 0x95 0x5C is one character, as in code page 932
    struct Case {
        const char* text;
        bool endsInBackslash;
        bool doubleBackslash;
        const char* upper;
        const char* directory;
    } cases[] = {
        {"d:\\drv\\", true, false, "D:\\DRV\\", "d:\\drv"},
        {"d:\\\x95\\", false, false, "D:\\\x95\\", "d:\\"},                       // its last byte is a second byte
        {"d:\\\x95\\\\a", false, false, "D:\\\x95\\\\A", "d:\\\x95\\"},   // one backslash after it
        {"d:\\x\\\\a", false, true, "D:\\X\\\\A", "d:\\x\\"},
        {"d:\\\x95\x61", false, false, "D:\\\x95\x61", "d:\\"},                    // a second byte is no letter
        {"a\x95", false, false, "A\x95", "a\x95"},                                    // a lead byte at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EndsInBackslash(c.text), c.endsInBackslash) << c.text;
        EXPECT_EQ(HasDoubleBackslash(c.text), c.doubleBackslash) << c.text;
        std::string upper = c.text;
        UpperCaseText(upper.data());
        EXPECT_EQ(upper, c.upper);
        char directory[CCHMAXPATH];
        DirectoryOfPath(c.text, directory, sizeof directory);
        EXPECT_STREQ(directory, c.directory) << c.text;
    }
}

// A request the host cannot meet ends the run with exit code 6 in either revision (the
// earlier revision's AllocMem gave no block and let its caller go on).
TEST(HelpersDeathTest, AllocMemThatCannotBeMetEndsTheRunWithSixInEitherRevision) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator ends an impossible request itself";
#endif
    for (uint32_t revision : {REVISION_EARLIER, REVISION_LATER}) {
        g_state.ulRevision = revision;
        EXPECT_EXIT(AllocMem(static_cast<size_t>(PTRDIFF_MAX) / 2), ::testing::ExitedWithCode(6), "") << revision;
    }
    g_state.ulRevision = REVISION_LATER;
}

TEST(Helpers, AllocMemBlocksAndCopies) {
    EXPECT_EQ(AllocMem(0), nullptr);
    char* copy = DupString("VIDMOUNT");
    EXPECT_STREQ(copy, "VIDMOUNT");
    FreeMem(copy);
    FreeMem(nullptr);
}

}  // namespace
