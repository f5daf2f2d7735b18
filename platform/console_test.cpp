// Tests of the screen of cells, scrolling, keystrokes and the wait at the end of input.
#include "platform/console.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Every test of the host layer runs the screen in memory, whatever terminal started them.
class MemoryConsole : public ::testing::Environment {
public:
    // The first console operation decides where the screen lives and that choice then holds, so
    // the variable has to be set before any test touches the console. An environment's SetUp runs
    // ahead of all tests.
    void SetUp() override { setenv("KYR_CONSOLE", "none", 1); }
};
// Initialised before main, which registers the environment in time for the run. The test framework
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kMemoryConsole =
    ::testing::AddGlobalTestEnvironment(new MemoryConsole);

// Gives each test a blank screen and no key source. Cells and key source are global to the
// process, so without this one test's output would show up in the next.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        kyr::VideoMode mode;
        ASSERT_EQ(kyr::GetVideoMode(&mode), kyr::NO_ERROR);
        cols = mode.cols;
        rows = mode.rows;
        // Scrolling by the full height keeps no row, so every cell becomes a blank with attribute
        // 0x07.
        ASSERT_EQ(kyr::ScrollUp(0, 0, rows - 1, cols - 1, rows, ' ', 0x07), kyr::NO_ERROR);
    }
    void TearDown() override { kyr::SetKeySource(nullptr); }

    // The characters of one row, as bytes.
    std::string Row(uint32_t row) const {
        // Reads the stored bytes, unlike ScreenRowUtf8, which converts them and shows control
        // characters as blanks.
        std::string text;
        for (uint32_t col = 0; col < cols; ++col) text += static_cast<char>(kyr::ReadCell(row, col).ch);
        return text;
    }

    uint32_t cols = 0;
    uint32_t rows = 0;
};

TEST_F(ConsoleTest, MemoryScreenIs80By25) {
    EXPECT_EQ(cols, 80u);
    EXPECT_EQ(rows, 25u);
}

TEST_F(ConsoleTest, WritesAreClippedAtTheRightEdgeAndNeverWrap) {
    // From column 75 only 80 - 75 = 5 characters fit, so "FGHIJ" is dropped.
    ASSERT_EQ(kyr::WriteCharStrAtt("ABCDEFGHIJ", 10, 3, 75, 0x70), kyr::NO_ERROR);
    EXPECT_EQ(Row(3), std::string(75, ' ') + "ABCDE");
    EXPECT_EQ(Row(4), std::string(80, ' '));
    EXPECT_EQ(kyr::ReadCell(3, 79).attr, 0x70);
    EXPECT_EQ(kyr::ReadCell(3, 74).attr, 0x07);

    // A start outside the screen is refused, not clipped: rows end at 24 and columns at 79.
    EXPECT_EQ(kyr::WriteCharStrAtt("X", 1, 25, 0, 0x70), kyr::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kyr::WriteCharStrAtt("X", 1, 0, 80, 0x70), kyr::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Row(0), std::string(80, ' '));
}

// The rectangle covers the first three of these rows; the fourth lies just below it and must stay
// "ddd" in every case.
struct ScrollCase {
    uint32_t lines;
    const char* rowsAfter[4];   // rows 2..5, columns 10..12
};

TEST_F(ConsoleTest, ScrollMovesTheRectangleUpAndFillsTheFreedRows) {
    const ScrollCase cases[] = {
        {0, {"aaa", "bbb", "ccc", "ddd"}},
        {1, {"bbb", "ccc", "###", "ddd"}},
        {2, {"ccc", "###", "###", "ddd"}},
        {3, {"###", "###", "###", "ddd"}},
        {50, {"###", "###", "###", "ddd"}},
    };
    for (const ScrollCase& test : cases) {
        for (uint32_t row = 0; row < rows; ++row) {
            // The shift by 24 makes row 2 'a', row 3 'b' and so on, while row 1 gets (1 + 24) % 26
            // = 25, which is 'z'.
            std::string line(cols, static_cast<char>('a' + (row + 24) % 26));
            kyr::WriteCharStrAtt(line.data(), cols, row, 0, 0x07);
        }
        // Rows 2 to 4, columns 10 to 12.
        ASSERT_EQ(kyr::ScrollUp(2, 10, 4, 12, test.lines, '#', 0x70), kyr::NO_ERROR);
        for (uint32_t i = 0; i < 4; ++i) {
            // The columns beside the rectangle keep their letter: 10 before, 3 inside and 67 after
            // make 80.
            std::string expected = std::string(10, static_cast<char>('a' + i)) + test.rowsAfter[i] +
                                   std::string(cols - 13, static_cast<char>('a' + i));
            EXPECT_EQ(Row(2 + i), expected) << "lines " << test.lines << " row " << 2 + i;
        }
        // With no lines to scroll nothing is filled, so the attribute written with the letters
        // remains.
        EXPECT_EQ(kyr::ReadCell(4, 11).attr, test.lines > 0 ? 0x70 : 0x07);
        EXPECT_EQ(Row(1), std::string(cols, 'z'));
    }
}

TEST_F(ConsoleTest, ScrollBeyondTheScreenIsClippedAndOffScreenCornersRefused) {
    // The far corner is cut to row 24 and column 79 and the line count to 25, so the whole screen
    // is filled.
    ASSERT_EQ(kyr::ScrollUp(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xB0, 0x70), kyr::NO_ERROR);
    EXPECT_EQ(Row(24), std::string(80, '\xB0'));
    // Only the bottom and right edges are clipped; a top row off the screen, or one below the
    // bottom row, is an error.
    EXPECT_EQ(kyr::ScrollUp(25, 0, 30, 10, 1, ' ', 0x07), kyr::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kyr::ScrollUp(5, 0, 4, 10, 1, ' ', 0x07), kyr::ERROR_INVALID_PARAMETER);
}

TEST_F(ConsoleTest, RowsShowCodePage437AsUtf8WithTrailingBlanks) {
    const char frame[] = "\xC9\xCD\xBB \x82";
    kyr::WriteCharStrAtt(frame, 5, 7, 2, 0x70);
    // Two blanks, the five characters and 73 blanks fill the 80 columns.
    EXPECT_EQ(kyr::ScreenRowUtf8(7), "  \u2554\u2550\u2557 \u00E9" + std::string(73, ' '));
    EXPECT_EQ(kyr::ScreenRowUtf8(25), "");
}

TEST_F(ConsoleTest, KeystrokesComeFromTheKeySource) {
    std::string keys = "\rx";
    size_t next = 0;
    // The cast keeps bytes from 0x80 up positive; a negative answer would mean that no key comes,
    // and ReadKey would block for ever.
    kyr::SetKeySource([&] { return static_cast<unsigned char>(keys[next++]); });
    uint8_t key = 0;
    ASSERT_EQ(kyr::ReadKey(&key), kyr::NO_ERROR);
    EXPECT_EQ(key, '\r');
    ASSERT_EQ(kyr::ReadKey(&key), kyr::NO_ERROR);
    EXPECT_EQ(key, 'x');
}

// The state letter of a process in /proc ('S' sleeping, 'R' running).
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or a closing one, so
    // the search starts from the end. The state follows one space later: "7 (a) b) S" gives 'S'.
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST_F(ConsoleTest, EachByteOfInputIsAKeyAndTheEndOfInputWaitsWithoutSpinning) {
    int input[2], keys[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(keys), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        // Input ends only when every copy of the write end is closed, and the child inherited one.
        close(input[1]);
        for (;;) {
            uint8_t key = 0;
            kyr::ReadKey(&key);
            if (write(keys[1], &key, 1) != 1) _exit(1);
        }
    }
    close(input[0]);
    // With the parent's copy closed, a child that dies makes the read below return 0 and fail the
    // assertion instead of hanging.
    close(keys[1]);
    ASSERT_EQ(write(input[1], "a\nb", 3), 3);
    close(input[1]);
    char got[3] = {};
    size_t have = 0;
    // A pipe may hand over the keys in several pieces, as the child writes them one at a time.
    while (have < 3) {
        ssize_t n = read(keys[0], got + have, 3 - have);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::string(got, 3), "a\nb");

    // The fourth wait never ends, and the process sleeps in it.
    int sleeping = 0;
    // Twenty sleeping samples in a row are needed, about 100 ms, and any other state starts the
    // count again. A loop that kept polling would be caught running, while the 200 samples leave
    // the child time to settle.
    for (int sample = 0; sample < 200 && sleeping < 20; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sleeping = ProcessState(child) == 'S' ? sleeping + 1 : 0;
    }
    EXPECT_EQ(sleeping, 20);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Dying from this very signal shows that the child was still waiting and had not exited by
    // itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    close(keys[0]);
}

// Counts the lines of a host file that equal `line`.
int CountLines(const std::string& path, const std::string& line) {
    std::ifstream in(path);
    int count = 0;
    // Whole lines are compared, so "wait-key" does not count as "key".
    for (std::string text; std::getline(in, text);) count += text == line ? 1 : 0;
    return count;
}

TEST_F(ConsoleTest, TimedWaitsGiveTheKeyOrTimeOutAndAreTracedOncePerSeries) {
    char dir[] = "/tmp/kyrconsole.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string trace = std::string(dir) + "/trace.txt";
    int input[2], results[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(results), 0);
    pid_t child = fork();
    if (child == 0) {
        // Set in the child only, so the parent's own console calls do not write to this trace.
        setenv("KYR_TRACE", trace.c_str(), 1);
        dup2(input[0], STDIN_FILENO);
        close(input[1]);
        std::string answers;
        uint8_t key = 0;
        // A key that is there; then three waits with no key, the last ones at the end of input.
        answers += kyr::ReadKeyWithin(&key, 2000) == kyr::NO_ERROR ? static_cast<char>(key) : '-';
        answers += kyr::ReadKeyWithin(&key, 50) == kyr::ERROR_TIMEOUT ? 't' : '-';
        char end = 0;
        // Takes the '!' straight from the pipe, so it never counts as a key, and blocks until the
        // parent has sent it. This separates the wait on open input from those at its end.
        if (read(STDIN_FILENO, &end, 1) != 1 || end != '!') _exit(2);   // the parent closes input after '!'
        auto start = std::chrono::steady_clock::now();
        answers += kyr::ReadKeyWithin(&key, 100) == kyr::ERROR_TIMEOUT ? 't' : '-';
        answers += kyr::ReadKeyWithin(&key, 100) == kyr::ERROR_TIMEOUT ? 't' : '-';
        auto waited = std::chrono::steady_clock::now() - start;
        // Two waits of 100 ms should take 200; 190 leaves a little room.
        answers += waited >= std::chrono::milliseconds(190) ? 'w' : '-';   // waited, did not return at once
        if (write(results[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) _exit(1);
        _exit(0);
    }
    close(input[0]);
    close(results[1]);
    ASSERT_EQ(write(input[1], "k", 1), 1);
    // Long enough for the 50 ms wait to run out while input is still open and empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(write(input[1], "!", 1), 1);
    close(input[1]);
    char got[8] = {};
    // One read is enough, because the child sends its five letters in a single small write. If it
    // exits early, the read returns 0 and the comparison fails.
    ssize_t n = read(results[0], got, sizeof got);
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "ktttw");
    // One traced wait for the key, one for the series of waits that timed out after it.
    EXPECT_EQ(CountLines(trace, "wait-key"), 2);
    // Only the first wait got a key; a wait that times out writes no such line.
    EXPECT_EQ(CountLines(trace, "key"), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
