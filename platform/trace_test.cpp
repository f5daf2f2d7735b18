// Tests of the trace lines: events, the screen dump and lines written by several threads.
#include "platform/trace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace fs = std::filesystem;

namespace {

// Each test points KYR_TRACE at a file in a fresh temporary directory, makes console or trace
// calls, and then compares the lines read back through Lines. The variable, the screen and the key
// source belong to the whole process, so SetUp and TearDown reset them around each test. Appends
// open and close the file themselves, so it can be read back without a flush.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kyrtrace.XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern has to be writable and holds the real
        // directory name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir + "/trace.txt";
        setenv("KYR_TRACE", file.c_str(), 1);
        // Blanks all 25 rows, since later checks expect 80 blanks wherever a test wrote nothing.
        kyr::ScrollUp(0, 0, 24, 79, 25, ' ', 0x07);
    }
    void TearDown() override {
        unsetenv("KYR_TRACE");
        kyr::SetKeySource(nullptr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::vector<std::string> Lines() const {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    std::string dir;
    std::string file;
};

TEST_F(TraceTest, NothingIsWrittenWithoutKyrTrace) {
    unsetenv("KYR_TRACE");
    EXPECT_FALSE(kyr::TraceEnabled());
    kyr::TraceLine("lost");
    kyr::Beep(440, 100);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(TraceTest, BeepAndKeyWaitLeaveTheirLines) {
    kyr::WriteCharStrAtt("\xC9\xCD Wait", 7, 24, 0, 0x70);
    kyr::SetKeySource([] { return 'k'; });
    kyr::Beep(1000, 200);
    uint8_t key = 0;
    ASSERT_EQ(kyr::ReadKey(&key), kyr::NO_ERROR);

    std::vector<std::string> lines = Lines();
    // Beep, screen heading, 25 rows, wait-key and key make 29 lines, so the last two have indexes
    // 27 and 28.
    ASSERT_EQ(lines.size(), 1u + 1u + 25u + 1u + 1u);
    EXPECT_EQ(lines[0], "beep 1000 200");
    EXPECT_EQ(lines[1], "screen 80x25");
    for (size_t row = 0; row < 24; ++row) EXPECT_EQ(lines[2 + row], "|" + std::string(80, ' ')) << row;
    // Widths count cells, not UTF-8 bytes: 7 written cells and 73 blanks fill the 80 columns.
    EXPECT_EQ(lines[2 + 24], "|\u2554\u2550 Wait" + std::string(73, ' '));
    EXPECT_EQ(lines[27], "wait-key");
    EXPECT_EQ(lines[28], "key");
}

TEST_F(TraceTest, ControlCharactersInCellsKeepOneLinePerRow) {
    // A line feed, a carriage return, an escape, a NUL and a delete held by cells of row 3.
    const char cells[] = "a\nb\rc\x1b" "d\0e\x7f";
    // Subtracting 1 drops only the final terminator; the NUL inside counts, giving 10 cells.
    kyr::WriteCharStrAtt(cells, sizeof cells - 1, 3, 0, 0x70);
    kyr::TraceScreen();

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u + 25u);
    EXPECT_EQ(lines[0], "screen 80x25");
    EXPECT_EQ(lines[4], "|a b c d e " + std::string(70, ' '));
    for (size_t row = 0; row < 25; ++row) {
        if (row == 3) continue;
        EXPECT_EQ(lines[1 + row], "|" + std::string(80, ' ')) << row;
    }
}

TEST_F(TraceTest, LinesOfSeveralThreadsNeverCutIntoEachOther) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::string line = "thread " + std::to_string(t) + " " + std::string(100, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) kyr::TraceLine(line);
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::set<std::string> distinct(lines.begin(), lines.end());
    // A thread repeats one identical line, so 800 intact lines collapse to 4 distinct ones, and a
    // torn line would add another.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
}

}  // namespace
