// Tests of the install log's line ends, appends and sharing.
#include "vidbatch/console/install_log.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/files.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"

namespace {

class InstallLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInstallState();
        machine.MakeDir("C:\\KYR\\INSTALL");
    }
    kyr::testing::TestMachine machine;
};

TEST_F(InstallLogTest, LinesAreAppendedWithCrLf) {
    struct Case {
        const char* text;
        const char* added;
    } cases[] = {
        {"Vidmount Response File Startup", "Vidmount Response File Startup\r\n"},
        {"", "\r\n"},                            // an empty text still ends a line
        {"Ends in CR LF\r\n", "Ends in CR LF\r\n\r\n"},   // and gets a line end of its own
    };
    std::string expected;
    EXPECT_FALSE(machine.Exists("C:\\KYR\\INSTALL\\VIDMOUNT.LOG"));
    for (const Case& c : cases) {
        LogLine(c.text);
        expected += c.added;
        EXPECT_EQ(machine.ReadFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG"), expected);
    }
}

TEST_F(InstallLogTest, NewLogGetsTheArchiveAttribute) {
    LogLine("first");
    uint32_t attributes = 0;
    ASSERT_EQ(kyr::QueryPathAttributes("C:\\KYR\\INSTALL\\VIDMOUNT.LOG", &attributes), 0u);
    EXPECT_TRUE(attributes & kyr::FILE_ARCHIVED);
}

TEST_F(InstallLogTest, ExistingLogIsAppendedTo) {
    machine.WriteFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG", "earlier run\r\n");
    LogLine("next run");
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG"), "earlier run\r\nnext run\r\n");
}

TEST_F(InstallLogTest, LineIsLostWhenTheLogIsHeldOrCannotBeCreated) {
    machine.WriteFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG", "kept\r\n");
    kyr::HFILE holder = 0;
    uint32_t action = 0;
    ASSERT_EQ(kyr::OpenFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG", &holder, &action, kyr::Access::Read,
                            kyr::Share::DenyNone, kyr::OpenAction::OpenOnly),
              0u);
    EXPECT_NE(LogLine("lost"), 0u);   // the log denies others, and others deny nothing
    kyr::CloseFile(holder);
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG"), "kept\r\n");

    std::strcpy(g_state.szLogFile, "C:\\NODIR\\X.LOG");
    EXPECT_EQ(LogLine("lost too"), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(machine.Exists("C:\\NODIR"));

    // The run learns that its log is not whole.
    std::string path;
    uint32_t error = 0;
    EXPECT_TRUE(LostLogLine(&path, &error));
    EXPECT_FALSE(path.empty());
    EXPECT_NE(error, 0u);
}

}  // namespace
