// Tests of the install log's line ends, appends and sharing.
#include "vidbatch/console/install_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"

namespace {

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";

// Opens the log as a reader that denies nothing; the log's own open denies others, so the
// two still conflict.
kyr::ApiRet HoldLog(kyr::HFILE* holder) {
    uint32_t action = 0;
    return kyr::OpenFile(kLog, holder, &action, kyr::Access::Read, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly);
}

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

// Lines logged together go in as LogLine would write them one by one, in their order; no
// lines at all leave the log as it was (not even created).
TEST_F(InstallLogTest, LinesLoggedTogetherAreAppendedInOrder) {
    LogLines({});
    EXPECT_FALSE(machine.Exists(kLog));
    LogLine("single");
    EXPECT_EQ(LogLines({"first", "", "ends in CR LF\r\n", "last"}), 0u);
    EXPECT_EQ(machine.ReadFile(kLog), "single\r\nfirst\r\n\r\nends in CR LF\r\n\r\nlast\r\n");
    EXPECT_FALSE(LostLogLine(nullptr, nullptr));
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

// Another program's open of the log (another installer writing its line, say) is waited for:
// a line written while it is let go goes in after it.
TEST_F(InstallLogTest, LineWaitsForAnotherOpenOfTheLog) {
    machine.WriteFile(kLog, "kept\r\n");
    kyr::HFILE holder = 0;
    ASSERT_EQ(HoldLog(&holder), 0u);
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kyr::CloseFile(holder);
    });
    EXPECT_EQ(LogLine("after the other"), 0u);
    letGo.join();
    EXPECT_EQ(machine.ReadFile(kLog), "kept\r\nafter the other\r\n");
    // Lines logged together wait the same way and go in together.
    ASSERT_EQ(HoldLog(&holder), 0u);
    std::thread letGoAgain([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kyr::CloseFile(holder);
    });
    EXPECT_EQ(LogLines({"one", "two"}), 0u);
    letGoAgain.join();
    EXPECT_EQ(machine.ReadFile(kLog), "kept\r\nafter the other\r\none\r\ntwo\r\n");
    EXPECT_FALSE(LostLogLine(nullptr, nullptr));
}

// A log held beyond the wait, or one that cannot be created, loses the line; the run learns
// of the first line it lost.
TEST_F(InstallLogTest, LineIsLostWhenTheLogStaysHeldOrCannotBeCreated) {
    using Clock = std::chrono::steady_clock;
    machine.WriteFile(kLog, "kept\r\n");
    kyr::HFILE holder = 0;
    ASSERT_EQ(HoldLog(&holder), 0u);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(LogLine("lost"), kyr::ERROR_SHARING_VIOLATION);
    const auto waited = Clock::now() - start;
    kyr::CloseFile(holder);
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait for the log has no end";
    EXPECT_EQ(machine.ReadFile(kLog), "kept\r\n");

    std::strcpy(g_state.szLogFile, "C:\\NODIR\\X.LOG");
    EXPECT_EQ(LogLine("lost too"), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(machine.Exists("C:\\NODIR"));

    std::string path;
    uint32_t error = 0;
    EXPECT_TRUE(LostLogLine(&path, &error));
    EXPECT_EQ(path, kLog);
    EXPECT_EQ(error, kyr::ERROR_SHARING_VIOLATION);
}

}  // namespace
