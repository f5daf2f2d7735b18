// Tests of what a run left undone, its closing log line and the words the run ends with.
#include "vidbatch/install/run_outcome.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"
#include "vidbatch/common/undone_list.h"

namespace {

// Checks the closing log line, the outcome words and the exit note. Each test gets its own machine
// and a reset install state, so undone items and log lines do not carry over. The log test notes
// undone items, calls LogUndone and reads the line back from the machine's disk through
// LastLogLine.
class RunOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInstallState();
        machine.MakeDir("C:\\KYR\\INSTALL");
    }
    // The log's last line, without its line end.
    std::string LastLogLine() const {
        // The final line end is cut first, so that the search finds the one before the last line:
        // "a\r\nb\r\n" becomes "a\r\nb" and gives "b". A log of one line has no other line end and
        // is returned whole.
        std::string log = machine.ReadFile(g_state.szLogFile);
        if (log.size() < 2) return "";
        log.resize(log.size() - 2);
        size_t end = log.rfind("\r\n");
        return end == std::string::npos ? log : log.substr(end + 2);
    }
    kyr::testing::TestMachine machine;
};

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test must come first: with a shorter text the unsigned subtraction would wrap
    // round, and compare throws when its start lies past the end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(RunOutcomeTest, ClosingLineNamesEverythingLeftUndoneInOrder) {
    NoteUndone("the disk DISK1", "source directory D:\\NOPE not valid");
    NoteUndone("the :RUN program GEN.EXE", "it cannot be found");
    EXPECT_TRUE(RunLeftUndone());

    LogUndone();

    std::string line = LastLogLine();
    EXPECT_TRUE(StartsWith(line, "Vidmount finished, but not everything was installed: ")) << line;
    // Items appear in the order they were noted, each with its cause in brackets.
    EXPECT_TRUE(EndsWith(line, "the disk DISK1 (source directory D:\\NOPE not valid); the :RUN program GEN.EXE (it cannot be found)"))
        << line;
}

TEST_F(RunOutcomeTest, EveryExitCodeHasItsWords) {
    // The codes are written as numbers, not as EXIT_INCOMPLETE and EXIT_LOG_FAILED, so changing
    // either constant makes this test fail.
    struct Case {
        uint32_t exitCode;
        const char* words;
    } cases[] = {
        {0, "the display drivers were installed"},
        {7, "start-up failed; nothing was installed"},
        {12, "no catalogue entry or display profile for the adapter was found"},
        {23, "finished, but not everything was installed"},
        {24, "the install log could not be written"},
        {99, "ended"},   // a code the installer does not give
    };
    for (const Case& c : cases) EXPECT_STREQ(OutcomeText(c.exitCode), c.words) << c.exitCode;
}

TEST_F(RunOutcomeTest, TerminalLineNamesTheOutcomeTheCodeAndTheLogOnTheHost) {
    std::string hostLog;
    // The path must resolve here, since ExitNoteText otherwise falls back to the KYR path and the
    // comparison below would mean nothing.
    ASSERT_EQ(kyr::ResolveHostPath(g_state.szLogFile, hostLog), kyr::NO_ERROR);

    std::string note = ExitNoteText(EXIT_INCOMPLETE, true);

    // Only the end is compared, because a message about a lost log line may stand before the
    // terminal line.
    EXPECT_TRUE(EndsWith(note, "VIDBATCH: finished, but not everything was installed (exit code 23); log: " +
                                   hostLog + "\n"))
        << note;
    EXPECT_EQ(ExitNoteText(EXIT_INCOMPLETE, false).find("exit code"), std::string::npos)
        << "no terminal line when standard error is no terminal";
}

}  // namespace
