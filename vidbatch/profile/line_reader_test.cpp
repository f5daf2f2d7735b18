// Tests of the profile line reader: dropped bytes, end of file, trimming, comments, long
// lines and double-byte characters.
#include "vidbatch/profile/line_reader.h"

#include "vidbatch/profile/profile_fixture.h"

namespace {

struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

using LineReaderTest = ProfileTest;

TEST_F(LineReaderTest, ReadsSignificantLines) {
    const std::string longLine(1500, 'x');
    const ReadCase cases[] = {
        {"CR LF and LF end lines", "A\r\nB\nC\r\n", {"A", "B", "C"}},
        {"NUL, CR and form feed are dropped", std::string("A\0B\x0C\rC\r\n", 8), {"ABC"}},
        {"Ctrl-Z ends the file", "A\r\nB\x1A" "C\r\nD\r\n", {"A", "B"}},
        {"Ctrl-Z alone on a line", "A\r\n\x1A\r\nB\r\n", {"A"}},
        {"blanks and tabs are trimmed", " \t A  B \t\r\n", {"A  B"}},
        {"blank lines and asterisk lines are comments",
         "   \r\n* note\r\n   *note\r\n\t\r\nX\r\n", {"X"}},
        {"a last line without LF is trimmed", "A\r\n  B  ", {"A", "B"}},
        {"a last line without LF can be a comment", "A\r\n  * note", {"A"}},
        {"an empty file", "", {}},
        {"a 1500-byte line is read as 1023 and 477", longLine + "\r\n", {longLine.substr(0, 1023), longLine.substr(1023)}},
        {"a line of exactly 1023 bytes", std::string(1023, 'y') + "\r\nZ\r\n", {std::string(1023, 'y'), "Z"}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.what;
}

TEST_F(LineReaderTest, KeepsDoubleByteCharactersWhole) {
    g_state.abDbcsLead[0x81] = 1;
    const ReadCase cases[] = {
        {"second byte LF", "X\x81\nY\r\nZ\r\n", {"X\x81\nY", "Z"}},
        {"second byte Ctrl-Z", "X\x81\x1AY\r\nZ\r\n", {"X\x81\x1AY", "Z"}},
        {"second byte CR", "X\x81\rY\r\n", {"X\x81\rY"}},
        {"lead byte last in the file", "X\x81", {"X\x81"}},
        {"a pair that does not fit starts the next line", std::string(1022, 'a') + "\x81\x40" "b\r\n",
         {std::string(1022, 'a'), "\x81\x40" "b"}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.what;
}

TEST_F(LineReaderTest, PairAcrossABufferRefillStaysWhole) {
    g_state.abDbcsLead[0x81] = 1;
    // Four lines of 1022 bytes and their LF fill 4092 bytes; the lead byte is the buffer's
    // last byte and its second byte, an LF, arrives with the next read.
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += std::string(1022, 'a') + "\n";
    bytes += "bbb\x81\nc\n";
    ASSERT_EQ(bytes[READ_BUFFER_SIZE - 1], '\x81');
    std::vector<std::string> expected(4, std::string(1022, 'a'));
    expected.push_back("bbb\x81\nc");
    EXPECT_EQ(ReadLines(bytes), expected);
}

TEST_F(LineReaderTest, ResetStartsTheNextFileAfresh) {
    kyr::HFILE first = OpenWritten("C:\\ONE.DSP", "ONE\r\nLEFT OVER\r\n");
    char buffer[PROFILE_LINE_SIZE];
    ASSERT_EQ(ReadProfileLine(first, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "ONE");
    kyr::CloseFile(first);
    ResetProfileReader();
    kyr::HFILE second = OpenWritten("C:\\TWO.DSP", "TWO\r\n");
    ASSERT_EQ(ReadProfileLine(second, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "TWO");
    kyr::CloseFile(second);
}

TEST_F(LineReaderTest, UnreadableFileFails) {
    char buffer[PROFILE_LINE_SIZE];
    EXPECT_EQ(ReadProfileLine(kyr::HFILE{4000}, buffer, sizeof buffer), -1);
}

}  // namespace
