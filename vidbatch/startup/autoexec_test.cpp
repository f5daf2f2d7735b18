// Tests of the AUTOEXEC.BAT additions over real files of a temporary machine.
#include "vidbatch/startup/autoexec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/startup_testing.h"

namespace {

using kyr::testing::TestMachine;

const std::string kAutoexec = "C:\\AUTOEXEC.BAT";
struct AutoexecCase {
    const char* label;
    // An empty string is a different case from none: an existing file of zero bytes.
    std::optional<std::string> before;   // none: the file does not exist
    std::vector<std::string> lines;
    // The expected bytes, or the text "(missing)" when no file may exist after the run.
    std::string after;
    // False tells ApplyAutoexecLines that an earlier step failed: it then frees the list, leaves
    // the file alone and still returns 0.
    bool ok = true;
};

class AutoexecTest : public ::testing::Test {
protected:
    void SetUp() override { std::strcpy(g_state.szAutoexecEdit, kAutoexec.c_str()); }

    void RunCases(const std::vector<AutoexecCase>& cases) {
        for (const AutoexecCase& c : cases) {
            SCOPED_TRACE(c.label);
            // Created inside the loop so that no file of the previous case remains, which the
            // cases without a file depend on.
            TestMachine machine;
            if (c.before) machine.WriteFile(kAutoexec, *c.before);
            LineList list = MakeLineList(c.lines);
            EXPECT_EQ(ApplyAutoexecLines(list, c.ok), 0u);
            // Both ends must be null whatever the outcome, because the callee frees the list even
            // when it applies none of it.
            EXPECT_EQ(list.pHead, nullptr);
            EXPECT_EQ(list.pTail, nullptr);
            // An absent file becomes a text of its own, so a file wrongly created empty does not
            // compare equal to a missing one.
            std::string after = machine.Exists(kAutoexec) ? machine.ReadFile(kAutoexec) : "(missing)";
            EXPECT_EQ(after, c.after);
        }
    }
};

// A plain line counts as present when its upper-case text occurs anywhere in the upper-case file
// text. With `ok` false or an empty list the update is not entered at all, so those two files do
// not even get the end-of-file mark.
TEST_F(AutoexecTest, PlainLinesAreAddedWhenTheFileDoesNotHoldThem) {
    const std::string longLine = "ECHO " + std::string(300, 'x');
    RunCases({
        {"added once", "ECHO\r\n" + kMark, {"@ECHO OFF"}, "ECHO\r\n@ECHO OFF\r\n" + kMark},
        {"already there", "@ECHO OFF\r\n" + kMark, {"@ECHO OFF"}, "@ECHO OFF\r\n" + kMark},
        {"already there in other case", "@echo off\r\n" + kMark, {"@ECHO OFF"}, "@echo off\r\n" + kMark},
        {"lower case is found", "@echo off\r\n" + kMark, {"@echo off"}, "@echo off\r\n" + kMark},
        {"a line longer than the line buffer is written whole", "", {longLine}, longLine + "\r\n" + kMark},
        {"nothing when something failed before", "ECHO\r\n", {"@ECHO OFF"}, "ECHO\r\n", false},
        {"an empty list changes nothing", "ECHO\r\n", {}, "ECHO\r\n"},
    });
}

// A variable counts as set where its name has SET before it and "=" after it, blanks aside. For
// ABC, "SET ABCD=2" fails on the D behind the name and "SET XABC=3" on the X in front, so the line
// is added. Both XYZ lines are added because presence is tested against the text as first read,
// not against lines added since.
TEST_F(AutoexecTest, SetLinesAreAddedOnlyForVariablesNotSet) {
    RunCases({
        {"variable set with another value", "SET ABC=2\r\n" + kMark, {"SET ABC=1"}, "SET ABC=2\r\n" + kMark},
        {"variable set with spaces", "SET   ABC = 7\r\n" + kMark, {"SET ABC=1"}, "SET   ABC = 7\r\n" + kMark},
        {"variable not set", "SET ABCD=2\r\nSET XABC=3\r\n" + kMark, {"SET ABC=1"},
         "SET ABCD=2\r\nSET XABC=3\r\nSET ABC=1\r\n" + kMark},
        {"no value: never added", "ECHO\r\n" + kMark, {"SET ABC=", "SET ABC"}, "ECHO\r\n" + kMark},
        {"SET in lower case is a SET line", "ECHO\r\nSet Abc=2\r\n" + kMark, {"set abc=1", "set xyz=1"},
         "ECHO\r\nSet Abc=2\r\nset xyz=1\r\n" + kMark},
        {"a SET line without \"=\" that the file holds", "SET ABC 1\r\n" + kMark, {"SET ABC 1", "SET T Y = X"},
         "SET ABC 1\r\nSET T Y = X\r\n" + kMark},
        {"the image is not updated while the list is applied", "ECHO\r\n" + kMark, {"SET XYZ=1", "SET XYZ=2"},
         "ECHO\r\nSET XYZ=1\r\nSET XYZ=2\r\n" + kMark},
        {"FILES, PATH and DEVICE are never added", "ECHO\r\n" + kMark,
         {"PATH C:\\X", "PATH=C:\\X", "@FILES=30", "DEVICE=X.SYS", "path c:\\y", "DEVICE=X.SYS /P",
          "PATH=C:\\A B"}, "ECHO\r\n" + kMark},
    });
}

// "ECHO" with the line "ECH" shows two steps at once: the unfinished line gets its CR LF before
// the list is looked at, and "ECH" is then found inside "ECHO", so nothing else but the mark is
// added. In "ECHO A\r\nB" the line end sits in the middle; appending adds none, and the one behind
// B comes from the final step that ends the text.
TEST_F(AutoexecTest, TheFileEndsWithCrLfAndOneMark) {
    RunCases({
        {"new lines replace the mark", "ECHO\r\n" + kMark, {"A", "B"}, "ECHO\r\nA\r\nB\r\n" + kMark},
        {"a last line without line end gets one first", "ECHO", {"A"}, "ECHO\r\nA\r\n" + kMark},
        {"a mark right after the last line", "ECHO" + kMark, {"A"}, "ECHO\r\nA\r\n" + kMark},
        {"nothing to add: only the mark is added", "ECHO\r\n", {"ECHO"}, "ECHO\r\n" + kMark},
        {"nothing to add to a line without end", "ECHO", {"ECH"}, "ECHO\r\n" + kMark},
        {"a line that holds its own line end", "ECHO\r\n", {"ECHO A\r\nB"}, "ECHO\r\nECHO A\r\nB\r\n" + kMark},
        {"a missing file is created", std::nullopt, {"A"}, "A\r\n" + kMark},
        {"an empty file without additions stays empty", "", {"PATH=C:\\X"}, ""},
    });
}

// The text stops at the first mark. With "A" and "SET B=1" behind it, the lines "A" and "SET B=2"
// are both new and go in front of the mark, while the bytes behind it stay. A lone CR or LF
// already ends the last line, so no CR LF is put after it.
TEST_F(AutoexecTest, LineEndsMarksWordsAndCaseFollowTheFileAsTheSystemReadsIt) {
    RunCases({
        {"LF-only lines: no stray line end", "ECHO\n", {"A"}, "ECHO\nA\r\n" + kMark},
        {"LF-only lines, nothing to add: only the mark", "ECHO\n", {"ECHO"}, "ECHO\n" + kMark},
        {"a lone CR ends the last line", "REM A\rDEVICE=C:\\X.SYS\r", {"SET ABC=1"},
         "REM A\rDEVICE=C:\\X.SYS\rSET ABC=1\r\n" + kMark},
        {"a lone CR, nothing to add: only the mark", "ECHO\r", {"ECHO"}, "ECHO\r" + kMark},
        {"a new line goes in front of a mark with bytes behind it", "ECHO\r\n" + kMark + "JUNK\r\n", {"A"},
         "ECHO\r\nA\r\n" + kMark + "JUNK\r\n"},
        {"text behind the first mark counts for nothing", "ECHO\r\n" + kMark + "A\r\nSET B=1\r\n",
         {"A", "SET B=2"}, "ECHO\r\nA\r\nSET B=2\r\n" + kMark + "A\r\nSET B=1\r\n"},
        {"a first mark right after the last line", "ECHO" + kMark + "JUNK", {"A"},
         "ECHO\r\nA\r\n" + kMark + "JUNK"},
        {"nothing to add before a mark with bytes behind it", "ECHO\r\n" + kMark + "JUNK", {"ECHO"},
         "ECHO\r\n" + kMark + "JUNK"},
        {"the first word ends at a tab or ';' too", "ECHO\r\n" + kMark,
         {"PATH\tC:\\X", "PATH;C:\\X", "DEVICE\tX.SYS", "files\t30", "@path;c:\\y"}, "ECHO\r\n" + kMark},
        {"a word only begins with PATH", "ECHO\r\n" + kMark, {"PATHS C:\\X"}, "ECHO\r\nPATHS C:\\X\r\n" + kMark},
        {"tabs after SET and before '='", "SET\tABC=2\r\nSET  XYZ\t=3\r\n" + kMark, {"SET ABC=1", "SET\tXYZ=1"},
         "SET\tABC=2\r\nSET  XYZ\t=3\r\n" + kMark},
        {"plain lines in any case", "Rem Demo Display Driver Installed\r\n" + kMark,
         {"REM Demo display driver installed", "rem demo DISPLAY driver INSTALLED"},
         "Rem Demo Display Driver Installed\r\n" + kMark},
        {"SET names in any case", "set demo_display=VGA\r\n" + kMark, {"SET DEMO_DISPLAY=XGA", "Set Demo_Display=1"},
         "set demo_display=VGA\r\n" + kMark},
        {"a missing file stays missing when nothing is added", std::nullopt, {"PATH=C:\\X", "SET ABC="},
         "(missing)"},
    });
}

TEST_F(AutoexecTest, FileHeldByAnotherWriterFailsAndStaysAsItWas) {
    TestMachine machine;
    const std::string before = "ECHO\r\n";
    machine.WriteFile(kAutoexec, before);
    // Keeps the file open so that the update's own open for reading and writing is refused; the
    // handle is closed again before the content is compared.
    kyr::HFILE held = HoldFile(kAutoexec);
    LineList list = MakeLineList({"@ECHO OFF"});
    EXPECT_EQ(ApplyAutoexecLines(list, true), 1u);
    EXPECT_EQ(list.pHead, nullptr);
    kyr::CloseFile(held);
    EXPECT_EQ(machine.ReadFile(kAutoexec), before);
}

TEST_F(AutoexecTest, FailedWriteFailsAndLeavesTheFileAsItWas) {
    TestMachine machine;
    const std::string before = "ECHO " + std::string(200, 'x') + "\r\n";
    // The file has 207 bytes, and the two new lines add 11 each, so the finished text is well over
    // the limit of 210 set below.
    machine.WriteFile(kAutoexec, before);
    LineList list = MakeLineList({"@ECHO OFF", "SET XYZ=1"});
    uint32_t result;
    {
        // Lets a write in place get part of the new lines out, then fail.
        kyr::testing::WriteLimit limit(before.size() + 3);
        // The result is kept in a variable outside the block, so the limit has ended before the
        // checks read the file.
        result = ApplyAutoexecLines(list, true);
    }
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(list.pHead, nullptr);
    EXPECT_EQ(machine.ReadFile(kAutoexec), before);
}

// A missing file takes another path than an existing one: it is written by WriteFileAtomically
// instead of FileEdit::Commit, so its failure needs a test of its own.
TEST_F(AutoexecTest, FailedWriteOfANewFileLeavesNoFile) {
    TestMachine machine;
    LineList list = MakeLineList({"@ECHO OFF"});
    uint32_t result;
    {
        // Three bytes are fewer than the 11 of "@ECHO OFF" with its CR LF, so the write cannot
        // finish, and a partly written file would be found by the check below.
        kyr::testing::WriteLimit limit(3);
        result = ApplyAutoexecLines(list, true);
    }
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(machine.Exists(kAutoexec));
}

}  // namespace
