// Tests of the string table, the preloaded messages and the error report.
#include "vidbatch/console/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"
#include "vidbatch/resources/string_table.h"

namespace {

// The readable source of the string table, as the build compiled it.
std::map<uint32_t, std::string> SourceTexts() {
    // Each entry is an id, a tab and the text; blank lines and lines starting with '#' are
    // skipped. An id given twice keeps its last text.
    std::map<uint32_t, std::string> texts;
    std::ifstream in(std::string(KYR_SOURCE_DIR) + "/vidbatch/resources/strings.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        texts[std::stoul(line.substr(0, tab))] = line.substr(tab + 1);
    }
    return texts;
}

class MessagesTest : public ::testing::Test {
protected:
    // The state is reset before each test because g_state is global and would carry one test's
    // insertion or message table into the next.
    void SetUp() override {
        ResetInstallState();
        kyr::SetProgramResources(kStringTable, kStringTableCount);
        machine.MakeDir("C:\\KYR\\INSTALL");
    }
    // A log that was never created reads as "", the same as an empty one.
    std::string Log() { return machine.Exists(g_state.szLogFile) ? machine.ReadFile(g_state.szLogFile) : ""; }

    kyr::testing::TestMachine machine;
};

TEST_F(MessagesTest, EveryTextOfTheSourceLoadsFromItsBundle) {
    std::map<uint32_t, std::string> texts = SourceTexts();
    // Guards the loop below: with an unreadable source each expected text would be empty, and the
    // comparison would say little about the real table.
    ASSERT_GT(texts.size(), 60u);
    // The range covers bundles 41 to 46 in full, 96 ids, including ids the source does not define.
    // For those the bundle exists but the entry has no text, so the buffer must change from
    // "untouched" to "".
    for (uint32_t id = 640; id <= 735; ++id) {
        char buffer[260] = "untouched";
        uint32_t length = LoadMessage(id, sizeof buffer, buffer);
        auto it = texts.find(id);
        std::string expected = it != texts.end() ? it->second : "";
        EXPECT_EQ(length, expected.size()) << id;
        EXPECT_EQ(std::string(buffer), expected) << id;
        EXPECT_EQ(LoadMessage(id, 0, nullptr), expected.size()) << id << ": measuring only";
    }
}

TEST_F(MessagesTest, BundlePositions) {
    // 640 opens bundle 41; 663 is the eighth entry of bundle 42.
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(kyr::GetResource(kyr::RT_STRING, 41, &data, &size), 0u);
    const unsigned char* bundle = static_cast<const unsigned char*>(data);
    // The code page is stored low byte first. The first entry's length byte follows at offset 2,
    // which puts its text at offset 3.
    EXPECT_EQ(bundle[0] | bundle[1] << 8, 437);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bundle + 3)), "Vidmount");
    ASSERT_EQ(kyr::GetResource(kyr::RT_STRING, 42, &data, &size), 0u);
    bundle = static_cast<const unsigned char*>(data);
    uint32_t offset = 2;
    // The same walk as in LoadMessage, repeated by hand so that the layout is checked
    // independently of it: 663 % 16 = 7 entries are skipped.
    for (int skip = 0; skip < 7; ++skip) offset += bundle[offset] + 1u;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bundle + offset + 1)),
              "Installing '%s' on %02u/%02u/%02u %02u:%02u:%02u");
}

TEST_F(MessagesTest, ShortBufferHoldsTheFirstCharacters) {
    char buffer[10];
    // Ten bytes hold nine characters and the terminator, and the length returned is that of the
    // cut text.
    EXPECT_EQ(LoadMessage(703, sizeof buffer, buffer), 9u);
    EXPECT_STREQ(buffer, "No config");
}

TEST_F(MessagesTest, MissingBundleLeavesTheBufferUntouched) {
    char buffer[16] = "untouched";
    // Id 900 would be in bundle 900 / 16 + 1 = 57, which the table lacks, so LoadMessage returns
    // before it writes to the buffer.
    EXPECT_EQ(LoadMessage(900, sizeof buffer, buffer), 0u);
    EXPECT_STREQ(buffer, "untouched");
}

TEST_F(MessagesTest, TablePreloadsEveryTextFrom640To688) {
    ASSERT_TRUE(LoadMessageTable());
    EXPECT_STREQ(PreloadedMessage(640), "Vidmount");
    EXPECT_STREQ(PreloadedMessage(652), "A display profile (.DSP) could not be found in the source directory.");
    EXPECT_STREQ(PreloadedMessage(679), "(Tseng)");
    for (uint32_t id = 640; id <= 688; ++id) EXPECT_STRNE(PreloadedMessage(id), "") << id;
    // Id 699 has a text in the string table but lies past 688, the last preloaded id, so the
    // lookup gives "".
    EXPECT_STREQ(PreloadedMessage(699), "");
}

TEST_F(MessagesTest, ReportWithInsertionIsLoggedAndEndsTheProcess) {
    ASSERT_TRUE(LoadMessageTable());
    std::string insert = std::string(PreloadedMessage(673)) + "  " + PreloadedMessage(679);
    std::strcpy(g_state.szMsgInsert, insert.c_str());
    // The exit happens in a child process, which keeps the test itself running. The log is then
    // read here, so the line must have reached the file before the child ended.
    EXPECT_EXIT(ReportError(699, nullptr, REPORT_LOG | REPORT_EXIT, 12), ::testing::ExitedWithCode(12), "");
    EXPECT_EQ(Log(), "Vidmount is not currently configured to install Super Video Graphics Array  (Tseng).\r\n");
}

// Covers where the text comes from, given or loaded by number, and how the insertion goes in. In
// the case of 710 only the first placeholder is filled and the second stays as "%s".
TEST_F(MessagesTest, ReportTexts) {
    struct Case {
        uint32_t number;
        const char* text;
        const char* insert;
        const char* logged;
    } cases[] = {
        {0, "A text without placeholder.", "", "A text without placeholder."},
        {0, "100% sure", "", "100% sure"},   // no insertion: the text is not a format
        {709, nullptr, "C:\\DRV\\X.DLL", "The file C:\\DRV\\X.DLL does not exist."},
        {709, nullptr, "%s%n%d", "The file %s%n%d does not exist."},   // the insertion is never a format
        {710, nullptr, "C:\\A", "An error occurred (C:\\A) while updating %s."},
        {1234, nullptr, "", ""},   // no such MessageId: an empty line
    };
    for (const Case& c : cases) {
        std::strcpy(g_state.szMsgInsert, c.insert);
        // Emptied for each case, so that the log holds just that case's line.
        machine.WriteFile(g_state.szLogFile, "");
        // Without REPORT_EXIT the call returns, so all cases can run in this process.
        ReportError(c.number, c.text, REPORT_LOG, 0);
        EXPECT_EQ(Log(), std::string(c.logged) + "\r\n") << c.logged;
    }
}

TEST_F(MessagesTest, StepFailureIsReportedFromTheStringTableOrTheSystemMessageFile) {
    std::ifstream source(std::string(KYR_SOURCE_DIR) + "/tools/kyrmachine/QVO001.MSG", std::ios::binary);
    // System messages are read from the file named in g_state, so the machine needs a copy of it.
    // Binary mode keeps its bytes unchanged.
    machine.WriteFile(g_state.szMessageFile, std::string(std::istreambuf_iterator<char>(source), {}));
    struct Case {
        uint32_t result;
        const char* logged;
    } cases[] = {
        {690, "The file, D:\\DRV\\ONE.DSP, is not a valid profile control file."},   // the string table
        {2, "SYS0002: The file D:\\DRV\\ONE.DSP cannot be found."},                    // a system error
    };
    for (const Case& c : cases) {
        // Both cases share one insertion, which shows that either source puts it into its own
        // placeholder.
        std::strcpy(g_state.szMsgInsert, "D:\\DRV\\ONE.DSP");
        machine.WriteFile(g_state.szLogFile, "");
        EXPECT_EXIT(ReportStepFailure(c.result, 12), ::testing::ExitedWithCode(12), "") << c.result;
        EXPECT_EQ(Log(), std::string(c.logged) + "\r\n");
    }
}

TEST_F(MessagesTest, ReportWithoutLogFlagWritesNothing) {
    // With no flags the report is still built, but it is neither logged nor ends the process.
    ReportError(653, nullptr, 0, 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(MessagesTest, NoticeIsALogLine) {
    // No fault detail is pending here, so a single line is written; the title does not appear in
    // it.
    ShowNotice("The source directory is not valid.", "Vidmount");
    EXPECT_EQ(Log(), "The source directory is not valid.\r\n");
}

}  // namespace
