// Tests of the source directory check: what counts as a valid source, its qualified form and
// the reason logged for one that is not valid.
#include "vidbatch/install/disk_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/resources/string_table.h"

namespace {

// Runs `CheckSourceDir` against a simulated machine with two fixed drives and a removable one that
// answers as not ready. Each test gets its own machine, a reset install state and a loaded message
// table, because the logged reasons come from the preloaded messages. The tests then compare the
// path buffer, which the function rewrites in place, and the text of the log file.
kyr::testing::TestMachineOptions Drives() {
    kyr::testing::TestMachineOptions options;
    options.drives = {{'C', "fixed", true, ""}, {'D', "fixed", true, ""}, {'B', "removable", false, ""}};
    return options;
}

class CheckSourceDirTest : public ::testing::Test {
protected:
    CheckSourceDirTest() : machine(Drives()) {}
    void SetUp() override {
        ResetInstallState();
        kyr::SetProgramResources(kStringTable, kStringTableCount);
        // The messages are loaded from the resources installed just before, so the order matters.
        // A failed assertion here keeps the test body from running.
        ASSERT_TRUE(LoadMessageTable());
        machine.MakeDir("C:\\KYR\\INSTALL");
        machine.WriteFile("D:\\DRV\\DISK1\\ONE.DSP", "");
        ASSERT_EQ(kyr::SetCurrentDir("D:\\DRV"), 0u);   // D is not the current drive
    }
    std::string Log() const {
        // A log file that doesn't exist yet reads as empty, so "nothing logged" needs no case of
        // its own.
        return machine.Exists(g_state.szLogFile) ? machine.ReadFile(g_state.szLogFile) : "";
    }
    kyr::testing::TestMachine machine;
};

TEST_F(CheckSourceDirTest, ValidSourceIsRewrittenInItsQualifiedForm) {
    struct Case {
        const char* path;
        const char* qualified;
    } cases[] = {
        {"D:", "D:\\DRV"},   // a bare drive is its current directory
        {"D:DISK1", "D:\\DRV\\DISK1"},
        {"D:\\DRV\\DISK1\\..", "D:\\DRV"},
        {"d:\\", "D:\\"},
    };
    for (const Case& c : cases) {
        // The buffer needs the full path size because the qualified form is copied back into it
        // and can be longer than the input: "D:" grows to "D:\DRV".
        char path[CCHMAXPATH];
        std::strcpy(path, c.path);
        EXPECT_TRUE(CheckSourceDir(path, true)) << c.path;
        EXPECT_STREQ(path, c.qualified) << c.path;
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(CheckSourceDirTest, InvalidSourceKeepsTheBufferAndLogsItsReason) {
    // The empty path, the wildcard and the doubled backslash are refused before the file system is
    // asked. The other reasons come from the attribute query: a file lacks the directory
    // attribute, and B and Q fail with errors that have their own messages.
    struct Case {
        const char* path;
        const char* logged;
    } cases[] = {
        {"", "The source directory is not valid."},
        {"D:\\DRV\\DISK1\\ONE.DSP", "The source directory is not valid."},   // a file, not a directory
        {"D:\\DRV\\NOWHERE", "The source directory is not valid."},
        {"D:\\DRV\\DISK?", "The source directory is not valid."},
        {"D:\\DRV\\\\DISK1", "The source directory is not valid."},   // two backslashes in a row
        {"B:\\", "The source drive is not ready."},
        {"Q:\\", "The drive specified does not exist."},
    };
    for (const Case& c : cases) {
        // Emptied for each call, so the exact comparison below sees this call's line alone.
        machine.WriteFile(g_state.szLogFile, "");
        char path[CCHMAXPATH];
        std::strcpy(path, c.path);
        EXPECT_FALSE(CheckSourceDir(path, true)) << c.path;
        EXPECT_STREQ(path, c.path);
        EXPECT_EQ(Log(), std::string(c.logged) + "\r\n") << c.path;

        machine.WriteFile(g_state.szLogFile, "");
        EXPECT_FALSE(CheckSourceDir(path, false)) << c.path;
        EXPECT_EQ(Log(), "") << c.path << ": no report asked for";
    }
}

}  // namespace
