// Tests of the profile line reader: dropped bytes, end of file, trimming, comments, long
// lines and double-byte characters.
#include "vidbatch/profile/line_reader.h"

#include "vidbatch/profile/profile_fixture.h"

namespace {

// Pairs raw file bytes with the lines the reader should make of them; most tests pass such bytes
// to the fixture's ReadLines, which marks an over-long line with "<too long>" before the part that
// was kept. The remaining tests call ReadProfileLine directly to check the reset between two files
// and a failing read. Double-byte handling depends on g_state.abDbcsLead, so those tests mark 0x81
// as a lead byte before they read.
struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

using LineReaderTest = ProfileTest;

TEST_F(LineReaderTest, ReadsSignificantLines) {
    const std::string longLine(1500, 'x');
    // The explicit lengths 8 and 5 keep the NUL bytes, at which a plain literal would end. "\x1A"
    // stands apart from the following C or B because a hex escape would otherwise take in that
    // letter as another digit.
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
        {"a 1500-byte line is too long, never two lines", longLine + "\r\nZ\r\n",
         {"<too long>" + longLine.substr(0, 1023), "Z"}},
        {"a line of exactly 1023 bytes", std::string(1023, 'y') + "\r\nZ\r\n", {std::string(1023, 'y'), "Z"}},
        {"1023 bytes and dropped bytes before the LF", std::string(1023, 'y') + std::string("\0\x0C\r\nZ", 5),
         {std::string(1023, 'y'), "Z"}},
        {"1024 bytes are too long", std::string(1024, 'y') + "\nZ\n", {"<too long>" + std::string(1023, 'y'), "Z"}},
        {"a comment too long for the buffer is too long too",
         "* " + std::string(1030, 'r') + "DEVICE=C:\\X.SYS\r\nZ\r\n", {"<too long>* " + std::string(1021, 'r'), "Z"}},
        {"a too-long last line without LF", "A\r\n" + longLine, {"A", "<too long>" + longLine.substr(0, 1023)}},
        {"a too-long line ended by Ctrl-Z", longLine + "\x1A" "B\r\n", {"<too long>" + longLine.substr(0, 1023)}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.what;
}

TEST_F(LineReaderTest, KeepsDoubleByteCharactersWhole) {
    g_state.abDbcsLead[0x81] = 1;
    // With 1022 bytes stored a pair would need 1024, one more than the 1023 that fit, so the line
    // is cut before the lead byte and not in its middle. In the last case the cut comes earlier,
    // but the skipping still takes 0x81 and LF as one character; otherwise the DEL text would come
    // out as a line of its own.
    const ReadCase cases[] = {
        {"second byte LF", "X\x81\nY\r\nZ\r\n", {"X\x81\nY", "Z"}},
        {"second byte Ctrl-Z", "X\x81\x1AY\r\nZ\r\n", {"X\x81\x1AY", "Z"}},
        {"second byte CR", "X\x81\rY\r\n", {"X\x81\rY"}},
        {"lead byte last in the file", "X\x81", {"X\x81"}},
        {"a pair that does not fit is not split: the line is too long",
         std::string(1022, 'a') + "\x81\x40" "b\r\nZ\r\n", {"<too long>" + std::string(1022, 'a'), "Z"}},
        {"a second byte LF in the rest of a too-long line is no line end",
         std::string(1030, 'a') + "\x81\nDEL C:\\*.*\r\nZ\r\n", {"<too long>" + std::string(1023, 'a'), "Z"}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.what;
}

TEST_F(LineReaderTest, BuffersTooSmallForAPairStillGoOn) {
    // A pair can never fit two bytes (one for the terminator): each such line is too long,
    // and the reader goes on with the next line instead of meeting the pair again for ever.
    g_state.abDbcsLead[0x81] = 1;
    // Size 2 leaves room for one byte: A fits, while each pair is cut with nothing stored. The
    // literal is split before B, which would otherwise join the hex escape.
    EXPECT_EQ(ReadLines("\x81\x40\r\nA\r\n\x81\x41" "B\r\n", 2), (std::vector<std::string>{"<too long>", "A", "<too long>"}));
    // Size 1 holds just the terminator, so any byte of content makes the line too long and its
    // kept part is empty.
    EXPECT_EQ(ReadLines("AB\r\n", 1), (std::vector<std::string>{"<too long>"}));
}

TEST_F(LineReaderTest, PairAcrossABufferRefillStaysWhole) {
    g_state.abDbcsLead[0x81] = 1;
    // Four lines of 1022 bytes and their LF fill 4092 bytes; the lead byte is the buffer's
    // last byte and its second byte, an LF, arrives with the next read.
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += std::string(1022, 'a') + "\n";
    bytes += "bbb\x81\nc\n";
    // 4092 bytes and "bbb" put the lead byte at index 4095. This check stops the test if the
    // buffer size changes, since the pair would then no longer straddle two reads.
    ASSERT_EQ(bytes[READ_BUFFER_SIZE - 1], '\x81');
    std::vector<std::string> expected(4, std::string(1022, 'a'));
    expected.push_back("bbb\x81\nc");
    EXPECT_EQ(ReadLines(bytes), expected);
}

TEST_F(LineReaderTest, ResetStartsTheNextFileAfresh) {
    kyr::HFILE first = OpenWritten("C:\\ONE.DSP", "ONE\r\nLEFT OVER\r\n");
    ProfileInput firstInput(first);
    char buffer[PROFILE_LINE_SIZE];
    ASSERT_EQ(ReadProfileLine(firstInput, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "ONE");
    kyr::CloseFile(first);
    // The first read took the whole short file into the shared buffer, so "LEFT OVER" is still
    // waiting there. Without the reset it would be returned as the first line of the second file.
    ResetProfileReader();
    kyr::HFILE second = OpenWritten("C:\\TWO.DSP", "TWO\r\n");
    ProfileInput secondInput(second);
    ASSERT_EQ(ReadProfileLine(secondInput, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "TWO");
    kyr::CloseFile(second);
}

TEST_F(LineReaderTest, UnreadableFileFails) {
    char buffer[PROFILE_LINE_SIZE];
    // Nothing was opened under this handle. The failure must come back as -1, because 0 with an
    // empty line would look like a normal end of file.
    ProfileInput unreadable(kyr::HFILE{4000});
    EXPECT_EQ(ReadProfileLine(unreadable, buffer, sizeof buffer), -1);
}

}  // namespace
