// Tests of reading a profile into memory: sections, qualifiers, indexes and macros of its
// lines, malformed profiles, the key, the BIDI reordering.
#include "vidbatch/profile/display_profile.h"

#include <cstring>

#include "vidbatch/common/run_report.h"
#include "vidbatch/profile/macros.h"
#include "vidbatch/profile/profile_fixture.h"

namespace {

using DisplayProfileTest = ProfileTest;

// Writes small .DSP texts to the fixture's machine, reads them back through ReadDsp or
// ReadProfileLines, and compares the resulting line list, the log and the fault detail with what
// is expected. Macros are replaced while the lines are read, so a test sets the drive or the
// adapter pass in g_state before it calls Read. Read only records a failed result and still
// returns the pointer, which is why its callers assert that it is not null before they follow it,
// and free the profile when done.
DisplayProfile* Read(const char* path) {
    DisplayProfile* profile = nullptr;
    EXPECT_EQ(ReadDsp(path, &profile), 0) << path;
    return profile;
}

TEST_F(DisplayProfileTest, ReadsLinesWithSectionQualifiersIndexAndMacros) {
    // The drive is stored with its colon, yet the profile writes "%BOOTDRIVE%:" and expects
    // "D:\KYR\X.SYS": the macro yields the letter alone, and a colon in its value would show up
    // twice.
    std::strcpy(g_state.szTargetDrive, "D:");
    machine.WriteFile("C:\\SRC\\VGA.DSP",
                      "* a comment before the first header\r\n"
                      ":TITLE\r\n"
                      "VGA driver\r\n"
                      ":CONFIG :MODE PRIMARY :MODE DOS\r\n"
                      "DEVICE=%BOOTDRIVE%:\\KYR\\X.SYS\r\n"
                      "  SET A=%xyz%  \r\n"
                      ":CONFIG\r\n"
                      "BASEDEV=Y.ADD\r\n");
    DisplayProfile* profile = Read("C:\\SRC\\VGA.DSP");
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->pszPath, "C:\\SRC\\VGA.DSP");
    // Each string is section/qualifiers/index/text. The two :MODE words of one header combine into
    // the single value 5, which both lines below it carry. The second :CONFIG header drops back to
    // 0 and restarts the index at 1, so qualifiers and counts do not leak from one header to the
    // next.
    EXPECT_EQ(DescribeLines(profile), (std::vector<std::string>{
                                          "4/0/1/VGA driver",
                                          "1/5/1/DEVICE=D:\\KYR\\X.SYS",
                                          "1/5/2/SET A=1",
                                          "1/0/1/BASEDEV=Y.ADD",
                                      }));
    // The tail pointer is where later lines are appended, so it must name the last line read and
    // that line must end the chain.
    EXPECT_STREQ(profile->pLastLine->pszText, "BASEDEV=Y.ADD");
    EXPECT_EQ(profile->pLastLine->next, nullptr);
    FreeDisplayProfile(profile);
}

TEST_F(DisplayProfileTest, MalformedProfilesFailWith690AndNameTheirLine) {
    // A line longer than the reader's buffer, wherever it stands and whatever it is: its
    // tail would otherwise be read as a line of its own and carried out.
    const std::string rest(1100, 'r');
    // 1023 is PROFILE_LINE_SIZE, 1024, less the terminator. The 1100 filler bytes exceed it
    // whatever stands before them.
    const std::string kLong = "the line is longer than 1023 characters.";
    const struct {
        std::string content;
        std::string fault;   // after "The profile C:\SRC\BAD.DSP, line "
    } cases[] = {
        {"DEVICE=X.SYS\r\n:CONFIG\r\n", "1: a line before the first section header."},
        {":CONFIG\r\nA\r\n\r\n* note\r\n:DISPLAY\r\nB\r\n", "5: unknown section keyword \":DISPLAY\"."},
        {":CONFIG PRIMARY\r\nA\r\n", "1: \"PRIMARY\" where :MODE and a qualifier were expected."},
        {":CONFIG :MODE\r\nA\r\n", "1: :MODE without a qualifier."},
        {":CONFIG :MODE PRIMARY :MODE OS2\r\nA\r\n", "1: unknown qualifier \"OS2\"."},
        {":CONFIG\r\n* " + rest + "DEVICE=C:\\BAD.SYS\r\nSET A=1\r\n", "2: " + kLong},   // over-long comment
        {":AUTO_EXEC\r\nREM " + rest + "DEL C:\\*.*\r\n", "2: " + kLong},                  // over-long remark
        {":CONFIG\r\nSET A=1\r\n:KEY\r\n" + rest + "\r\n", "4: " + kLong},              // over-long last line
        {"* " + rest + "\r\n:CONFIG\r\nSET A=1\r\n", "1: " + kLong},                      // before the first header
    };
    for (const auto& c : cases) {
        machine.WriteFile("C:\\SRC\\BAD.DSP", c.content);
        // The log is emptied for each case because the check below compares its whole text; an
        // entry left by the case before would fail it.
        machine.WriteFile(g_state.szLogFile, "");
        // A pointer that is neither null nor usable shows that ReadDsp itself sets it to null on
        // failure; starting from null would prove nothing.
        DisplayProfile* profile = reinterpret_cast<DisplayProfile*>(1);
        EXPECT_EQ(ReadDsp("C:\\SRC\\BAD.DSP", &profile), MSG_INVALID_PROFILE) << c.content;
        EXPECT_EQ(profile, nullptr);
        EXPECT_EQ(Log(), "FileAttach Failed 690,ulAction:1\r\n") << c.content;
        // The line at fault waits for the report of message 690.
        EXPECT_EQ(TakeFaultDetail(), "The profile C:\\SRC\\BAD.DSP, line " + c.fault) << c.content;
    }
}

// A quote that a :KYRINI or :WININI line leaves open is read as ever (the word runs to the
// line's end) and warned of with its line; other sections take quotes as plain text.
TEST_F(DisplayProfileTest, OpenQuoteOfAnIniLineIsWarnedOfWithItsLine) {
    machine.WriteFile("C:\\SRC\\Q.DSP",
                      ":KEY\r\nQ\r\n:CONFIG\r\nREM \"open\r\n:KYRINI\r\nKYR.INI APP KEY \"closed value\"\r\n"
                      ":WININI\r\nSYSTEM.INI boot \"shell=open value\r\n");
    DisplayProfile* profile = Read("C:\\SRC\\Q.DSP");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(Log(), "Vidmount Warning: the profile C:\\SRC\\Q.DSP has a quote left open on line 8; the quoted word "
                     "runs to the line's end.\r\n");
    FreeDisplayProfile(profile);
}

TEST_F(DisplayProfileTest, MissingFileReportsTheOpenFailure) {
    // The directory exists and only the file is missing, so the expected 2 is the error of opening
    // the file. The log shows ulAction 0 here and 1 for a profile that opened but was malformed.
    machine.MakeDir("C:\\SRC");
    DisplayProfile* profile = nullptr;
    EXPECT_EQ(ReadDsp("C:\\SRC\\NONE.DSP", &profile), 2);
    EXPECT_EQ(profile, nullptr);
    EXPECT_EQ(Log(), "FileAttach Failed 2,ulAction:0\r\n");
}

TEST_F(DisplayProfileTest, FailedReadLeavesThePairEmpty) {
    ProfileLine* first = nullptr;
    ProfileLine* last = nullptr;
    kyr::HFILE file = OpenWritten("C:\\BAD.DSP", ":CONFIG\r\nA\r\nB\r\nNOT A HEADER\r\n:OOPS\r\n");
    ProfileInput input(file);
    EXPECT_EQ(ReadProfileLines(input, first, last), MSG_INVALID_PROFILE);
    kyr::CloseFile(file);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    // No file was opened under this handle, so the very first read fails. That gives -1, distinct
    // from the 690 of a readable but malformed profile.
    ProfileInput unreadable(kyr::HFILE{4000});
    EXPECT_EQ(ReadProfileLines(unreadable, first, last), -1);
    EXPECT_EQ(first, nullptr);
}

TEST_F(DisplayProfileTest, PrimaryDeviceIsComputedOnTheSecondaryPassOnly) {
    ComputePrimaryDevice();   // empty CONFIG.SYS: PRI has no value yet
    machine.WriteFile("C:\\CONFIG.SYS", "SET VIDEO_DEVICES=VIO_XGA\r\n");
    machine.WriteFile("C:\\SRC\\P.DSP", ":CONFIG\r\nSET DISPLAY=%PRI%\r\n");
    struct PassCase {
        uint32_t pass;
        const char* text;
    };
    // Pass 1 leaves the macro text as it stands, while pass 2 replaces it with XGA, taken from
    // VIO_XGA in CONFIG.SYS. Pass 1 runs first, so nothing computed for pass 2 can be in place
    // yet.
    for (const PassCase& c : {PassCase{1, "SET DISPLAY=%PRI%"}, PassCase{2, "SET DISPLAY=XGA"}}) {
        g_state.usAdapterPass = c.pass;
        DisplayProfile* profile = Read("C:\\SRC\\P.DSP");
        ASSERT_NE(profile, nullptr);
        EXPECT_STREQ(profile->pFirstLine->pszText, c.text) << "pass " << c.pass;
        FreeDisplayProfile(profile);
    }
}

TEST_F(DisplayProfileTest, KeyIsTheFirstKeyLine) {
    struct KeyCase {
        const char* content;
        const char* key;
    };
    // A qualifier on the :KEY header does not hide its line, and neither the second line of the
    // section nor a later :KEY section replaces the first. A profile without the section still
    // reads with result 0 and merely has no key.
    const KeyCase cases[] = {
        {":TITLE\r\nT\r\n:KEY :MODE SECONDARY\r\nVGA\r\nSECOND\r\n:KEY\r\nOTHER\r\n", "VGA"},
        {":TITLE\r\nno key here\r\n", nullptr},
    };
    for (const KeyCase& c : cases) {
        machine.WriteFile("C:\\SRC\\K.DSP", c.content);
        DisplayProfile* profile = Read("C:\\SRC\\K.DSP");
        ASSERT_NE(profile, nullptr);
        const char* key = GetProfileKey(profile);
        if (c.key == nullptr) {
            EXPECT_EQ(key, nullptr);
        } else {
            EXPECT_STREQ(key, c.key);
        }
        FreeDisplayProfile(profile);
    }
}

TEST_F(DisplayProfileTest, BidiLinesMoveBehindAllOthers) {
    struct BidiCase {
        const char* content;
        std::vector<std::string> order;
    };
    // In the first case A and C carry the qualifier, so A, B, C, D becomes B, D, A, C with each
    // group in its old order. The other two cases leave one group empty, where there is nothing to
    // join and the order must not change.
    const BidiCase cases[] = {
        {":RUN :MODE BIDI\r\nA\r\n:RUN\r\nB\r\n:RUN :MODE BIDI\r\nC\r\n:RUN\r\nD\r\n", {"B", "D", "A", "C"}},
        {":RUN :MODE BIDI\r\nA\r\nC\r\n", {"A", "C"}},
        {":RUN\r\nB\r\nD\r\n", {"B", "D"}},
    };
    for (const BidiCase& c : cases) {
        machine.WriteFile("C:\\SRC\\B.DSP", c.content);
        DisplayProfile* profile = Read("C:\\SRC\\B.DSP");
        ASSERT_NE(profile, nullptr);
        MoveBidiLinesLast(profile);
        std::vector<std::string> order;
        for (const ProfileLine* line = profile->pFirstLine; line != nullptr; line = line->next)
            order.push_back(line->pszText);
        EXPECT_EQ(order, c.order) << c.content;
        // In the first case the tail moves from D to C; a tail left at D would make the next
        // append cut off A and C.
        EXPECT_EQ(profile->pLastLine->pszText, c.order.back());
        // C pointed to D before the move. Were that link kept, the chain would run in a circle
        // from D over A and C back to D.
        EXPECT_EQ(profile->pLastLine->next, nullptr);
        FreeDisplayProfile(profile);
    }
}

}  // namespace
