// Tests of the profile's configuration lines: classification, and the :CONFIG and
// :DEL_CONFIG_LINE lists applied to a real CONFIG.SYS.
#include "vidbatch/startup/config_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/startup/startup_testing.h"

namespace {

using kyr::testing::TestMachine;

// The expected log texts below spell this path out, so a change here has to be made in those
// literals too.
const std::string kConfigSys = "C:\\CONFIG.SYS";
const std::string kLogFile = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";

// One line and the four results expected for it. The three texts are what remains after the
// classifier has cut the line in place, so a value ends at its first blank and a DEVINFO value at
// its first comma.
struct ClassifyCase {
    const char* line;
    ConfigLineKind kind;
    const char* keyword;   // nullptr: none
    const char* value;
    const char* parms;
};

// Lets the comparisons work on text instead of addresses, and keeps a missing part apart from an
// empty one: "LIBPATH=" has the value "" but no parameters, which reads as "(none)".
std::string Text(const char* part) {
    return part != nullptr ? part : "(none)";
}

// The less obvious rows follow from the order of the cuts. In "devinfo=SCR,VGA /Q" the blank is
// cut first, giving "SCR,VGA" and "/Q"; the comma then splits the value, and "VGA" takes the place
// of "/Q" as parameters. Without a comma, as in "DEVINFO=SCR /Q", the part after the blank stays.
// A line without "=" is a remark as soon as it starts with REM, so "REMARK without equals" yields
// "ARK without equals"; with "=", the first word must be exactly REM.
TEST(ClassifyConfigLine, SplitsKeywordValueAndParameters) {
    const std::vector<ClassifyCase> cases = {
        {"DEVICE=C:\\KYR\\X.SYS /P:3", CFG_LOADER, "DEVICE", "C:\\KYR\\X.SYS", "/P:3"},
        {"SET PATH=C:\\DRV;", CFG_SET, "PATH", "C:\\DRV;", nullptr},
        {"  set  abc = C:\\D,512   X  Y", CFG_SET, "abc", "C:\\D,512", "X  Y"},
        {"DEVINFO=TYPE,A,C:\\X.TBL", CFG_LOADER, "DEVINFO", "TYPE", "A,C:\\X.TBL"},
        {"devinfo=SCR,VGA /Q", CFG_LOADER, "devinfo", "SCR", "VGA"},
        {"DEVINFO=SCR /Q", CFG_LOADER, "DEVINFO", "SCR", "/Q"},
        {"basedev = X.ADD", CFG_LOADER, "basedev", "X.ADD", nullptr},
        {"KEYX=C:\\A.EXE B", CFG_KEYWORD, "KEYX", "C:\\A.EXE", "B"},
        {"LIBPATH=", CFG_KEYWORD, "LIBPATH", "", nullptr},
        {"REM DEVICE=X.SYS", CFG_REMARK, "DEVICE", "X.SYS", nullptr},
        {"rem = x", CFG_REMARK, nullptr, "x", nullptr},
        {"  REMARK without equals", CFG_REMARK, nullptr, "ARK without equals", nullptr},
        {"ECHO HELLO", CFG_IGNORED, nullptr, nullptr, nullptr},
        {" = X", CFG_IGNORED, nullptr, "X", nullptr},
        {"SET =X", CFG_IGNORED, nullptr, "X", nullptr},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The classifier writes NUL bytes into the line, so it needs a writable copy of the
        // literal. The pointers it returns point into this string, which therefore has to outlive
        // the comparisons below.
        std::string text = c.line;
        char* keyword = nullptr;
        char* value = nullptr;
        char* parms = nullptr;
        EXPECT_EQ(ClassifyConfigLine(text.data(), &keyword, &value, &parms), c.kind);
        EXPECT_EQ(Text(keyword), Text(c.keyword));
        EXPECT_EQ(Text(value), Text(c.value));
        EXPECT_EQ(Text(parms), Text(c.parms));
    }
}

// The cases fill these fields by position and leave off the trailing ones, so a new field belongs
// at the end, with a default; anywhere else it would shift the values of the existing rows.
struct ApplyCase {
    const char* label;
    std::string before;
    std::vector<std::string> lines;
    std::string after;
    // Compared after the change lines have been filtered out, so the empty default means that no
    // failure and no driver message was logged, not that the file stayed unchanged.
    std::string log = "";   // what the install log holds afterwards
    uint32_t envFlags = 0;
    char targetDrive = 'C';
    bool ok = true;   // nothing failed before in the profile
};

// The code under test takes its paths, flags, target drive and double-byte table from the global
// g_state. The fixture sets or resets those entries around each test, so that one test's values do
// not reach the next.
class ConfigLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(g_state.szConfigSys, kConfigSys.c_str());
        std::strcpy(g_state.szLogFile, kLogFile.c_str());
        std::memset(g_state.abDbcsLead, 0, sizeof g_state.abDbcsLead);
    }
    void TearDown() override {
        g_state.ulEnvFlags = 0;
        g_state.szTargetDrive[0] = 'C';
        std::memset(g_state.abDbcsLead, 0, sizeof g_state.abDbcsLead);
    }

    // Each case on a fresh machine: the file, the flags and drive, the list applied.
    void RunCases(const std::vector<ApplyCase>& cases, uint32_t (*apply)(LineList&, bool)) {
        // Flags and drive are assigned for each case, also when they are the defaults, because
        // g_state keeps the previous case's values while the machine is replaced.
        for (const ApplyCase& c : cases) {
            SCOPED_TRACE(c.label);
            TestMachine machine;
            machine.MakeDir("C:\\KYR\\INSTALL");
            machine.WriteFile(kConfigSys, c.before);
            g_state.ulEnvFlags = c.envFlags;
            g_state.szTargetDrive[0] = c.targetDrive;
            LineList list = MakeLineList(c.lines);
            // The result is 0 even when a statement was refused, so it says nothing about success;
            // the comparisons of the file and the log below do.
            EXPECT_EQ(apply(list, c.ok), 0u);
            // The list has to come back empty in each case, including those with `ok` false, where
            // its lines are dropped without being applied.
            EXPECT_EQ(list.pHead, nullptr);
            EXPECT_EQ(list.pTail, nullptr);
            EXPECT_EQ(machine.ReadFile(kConfigSys), c.after);
            EXPECT_EQ(LogWithoutChanges(machine), c.log);
        }
    }

    // The install log without its change lines, which ConfigSysChangesTest looks at.
    static std::string LogWithoutChanges(const TestMachine& machine) {
        // A case that logs nothing may leave no log file at all, which counts as an empty log.
        std::string log = machine.Exists(kLogFile) ? machine.ReadFile(kLogFile) : "";
        std::string kept;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            // `end` moves past the CR LF so that a kept line keeps its line end; a last line
            // without one runs to the end of the log. For "AB\r\nC" the pieces are bytes 0 to 4
            // and 4 to 5.
            end = end == std::string::npos ? log.size() : end + 2;
            // 17 is the length of the prefix "Vidmount Change: " and must change with it. A line
            // shorter than that simply compares unequal and is kept.
            if (log.compare(at, 17, "Vidmount Change: ") != 0) kept.append(log, at, end - at);
            at = end;
        }
        return kept;
    }
};

// The lists as the profile executor hands them over: both to one batch of CONFIG.SYS.
uint32_t ApplyConfig(LineList& lines, bool ok) {
    // The empty list fills the other parameter, which is a non-const reference and so needs a
    // variable. It also gives this function the signature RunCases expects.
    LineList none;
    return ApplyConfigSysLines(none, lines, ok);
}
uint32_t ApplyDeletions(LineList& lines, bool ok) {
    LineList none;
    return ApplyConfigSysLines(lines, none, ok);
}

// A merge looks for the whole new value as one text, not entry by entry: ".;C:\DRV" is not in
// ".;C:\KYR\DLL;", so it is added complete and the dot appears twice, with no extra semicolon
// because the old value ends in one. The lookup reduces runs of blanks to one space, which is why
// "C:\A  B" is found again. For SET only the first word counts, while a keyword statement takes
// its text after "=" whole.
TEST_F(ConfigLinesTest, ConfigLinesSetMergeOrAddStatements) {
    RunCases(
        {
            {"PATH is merged", "SET PATH=C:\\KYR\r\n", {"SET PATH=C:\\DRV"}, "SET PATH=C:\\KYR;C:\\DRV\r\n"},
            {"DPATH and HELP are merged", "SET DPATH=C:\\A\r\nSET HELP=C:\\B\r\n",
             {"SET dpath=C:\\X", "set Help=C:\\Y"}, "SET DPATH=C:\\A;C:\\X\r\nSET HELP=C:\\B;C:\\Y\r\n"},
            {"another variable is replaced", "SET ABC=OLD\r\n", {"SET ABC=C:\\T"}, "SET ABC=C:\\T\r\n"},
            {"only the first word of a SET value", "SET ABC=OLD\r\n", {"SET ABC=C:\\D,512 X"},
             "SET ABC=C:\\D,512\r\n"},
            {"LIBPATH is merged", "LIBPATH=.;C:\\KYR\\DLL;\r\n", {"LIBPATH=.;C:\\DRV"},
             "LIBPATH=.;C:\\KYR\\DLL;.;C:\\DRV\r\n"},
            {"a LIBPATH entry with blanks is found again", "LIBPATH=.;C:\\A  B\r\n", {"LIBPATH=C:\\A  B"},
             "LIBPATH=.;C:\\A  B\r\n"},
            {"a keyword value is taken whole", "KEYX=OLD\r\n", {"KEYX=C:\\A.EXE  B"}, "KEYX=C:\\A.EXE  B\r\n"},
            {"a new keyword statement is added", "A=1\r\n", {"COUNTRY=001"}, "A=1\r\nCOUNTRY=001\r\n"},
            {"remarks and lines without = change nothing", "SET PATH=C:\\KYR\r\n",
             {"REM SET PATH=X", "REM DEVICE=X", "ECHO HELLO"}, "SET PATH=C:\\KYR\r\n"},
            {"a line that differs only in case is applied again", "",
             {"SET X=a", "SET X=A"}, "SET X=A\r\n"},
            {"not applied when something failed before", "SET PATH=C:\\KYR\r\n", {"SET PATH=C:\\DRV"},
             "SET PATH=C:\\KYR\r\n", "", 0, 'C', false},
        },
        ApplyConfig);
}

// With the flag set, the VVGA.SYS line is removed and a VSVGA.SYS line is updated or added. The
// number logged is the removal's result: 0 for a line removed, 1 when there was none, and the new
// driver is added in both cases. The search for VVGA.SYS respects case, so a lower-case name is
// treated as an ordinary loader line.
TEST_F(ConfigLinesTest, LoaderLinesGetTheTargetDriveAndTheSvgaDriver) {
    const std::string vvga = "DEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n";
    const std::string vsvga = "DEVICE=C:\\KYR\\MDOS\\VSVGA.SYS\r\n";
    // Marks 0x81 as the first byte of a double-byte character. The value "\x81:X.SYS" must then
    // not pass for one with a drive letter, or its first byte would be overwritten with 'E'. The
    // mark holds for all the cases here until TearDown clears the table.
    g_state.abDbcsLead[0x81] = 1;
    RunCases(
        {
            {"drive letter becomes the target drive", "", {"DEVICE=D:\\KYR\\X.SYS /A"},
             "DEVICE=E:\\KYR\\X.SYS /A\r\n", "", 0, 'E'},
            {"an existing line gets the new parameters", "DEVICE=E:\\KYR\\X.SYS /OLD\r\n",
             {"DEVICE=D:\\KYR\\X.SYS /NEW"}, "DEVICE=E:\\KYR\\X.SYS /NEW\r\n", "", 0, 'E'},
            {"a value without drive letter is kept", "", {"RUN=\\KYR\\X.EXE"}, "RUN=\\KYR\\X.EXE\r\n", "", 0, 'E'},
            {"a double-byte character before a colon is kept", "", {"DEVICE=\x81:X.SYS"}, "DEVICE=\x81:X.SYS\r\n",
             "", 0, 'E'},
            {"DEVINFO parameters after the comma", "DEVINFO=SCR,EGA,C:\\A.DCP\r\n", {"DEVINFO=SCR,VGA,C:\\B.DCP"},
             "DEVINFO=SCR,VGA,C:\\B.DCP\r\n"},
            {"a keyword in lower case updates the line", "DEVICE=C:\\X.SYS /1\r\n", {"device=C:\\X.SYS /2"},
             "DEVICE=C:\\X.SYS /2\r\n"},
            {"VGA on SVGA replaces the VGA line", "A=1\r\n" + vvga, {"DEVICE=C:\\KYR\\MDOS\\VVGA.SYS"},
             "A=1\r\n" + vsvga, "VGA on SVGA [rc= 0]\r\n", ENV_VGA_ON_SVGA},
            {"VGA on SVGA without a VGA line", "A=1\r\n", {"DEVICE=D:\\KYR\\MDOS\\VVGA.SYS /X"},
             "A=1\r\nDEVICE=E:\\KYR\\MDOS\\VSVGA.SYS /X\r\n", "VGA on SVGA [rc= 1]\r\n", ENV_VGA_ON_SVGA, 'E'},
            {"a lower-case vvga.sys is left alone", "", {"DEVICE=C:\\KYR\\MDOS\\vvga.sys"},
             "DEVICE=C:\\KYR\\MDOS\\vvga.sys\r\n", "", ENV_VGA_ON_SVGA},
            {"without the flag the VGA driver stays", vvga, {"DEVICE=C:\\KYR\\MDOS\\VVGA.SYS"}, vvga},
        },
        ApplyConfig);
}

// Each text is upper-cased before the search, so "old.sys" finds OLD.SYS, and the search stops
// after one removal. The next text is looked for in the content the previous removal left. A text
// found nowhere is no failure: the result stays 0 and nothing is logged.
TEST_F(ConfigLinesTest, DeletionsRemoveTheFirstStatementLineContainingEachText) {
    RunCases(
        {
            {"first line only", "DEVICE=C:\\OLD.SYS\r\nA=1\r\nDEVICE=C:\\OLD.SYS /2\r\n", {"old.sys"},
             "A=1\r\nDEVICE=C:\\OLD.SYS /2\r\n"},
            {"each text in list order", "RUN=C:\\A.EXE\r\nRUN=C:\\B.EXE\r\nRUN=C:\\C.EXE\r\n",
             {"C.EXE", "A.EXE"}, "RUN=C:\\B.EXE\r\n"},
            {"a text found nowhere", "A=1\r\n", {"XYZ"}, "A=1\r\n"},
            {"not applied when something failed before", "DEVICE=C:\\OLD.SYS\r\n", {"OLD.SYS"},
             "DEVICE=C:\\OLD.SYS\r\n", "", 0, 'C', false},
        },
        ApplyDeletions);
}

// A file of exactly `length` bytes whose last line has no line end.
std::string UnendedFileOfLength(size_t length) {
    // `length` must be at least 4, the size of "REM ", or the unsigned subtraction wraps round.
    // The line has no "=", so the engine does not take it for a statement.
    return "REM " + std::string(length - 4, 'x');
}

// Only a size above the limit is refused, and only if the edit also makes the content larger. "SET
// ABCDEF=1" needs 16 bytes where 13 are free and is refused; the batch's content stays as it was,
// so "SET AB=CD" still fits. In the refused replacement the file starts at the limit plus 1 (minus
// 9, plus 10 for CR LF and "SET AB=C") and would grow to plus 2.
TEST_F(ConfigLinesTest, EditsCountTheBytesWrittenAndKeepTheTextBeforeTheFirstMark) {
    // Kept as a string of its own because a hex escape takes in every hex digit after it: written
    // inside a literal, "\x1a" followed by "DEVICE" would swallow the D and the E.
    const std::string mark(1, '\x1a');
    // The end fix-up adds CR LF before "SET AB=CD" and its own CR LF: 13 bytes in all.
    const std::string fits = UnendedFileOfLength(CONFIG_MAX_SIZE - 13);
    const std::string tooLarge = UnendedFileOfLength(CONFIG_MAX_SIZE - 12);
    const std::string refused = "C:\\CONFIG.SYS not changed, statement SET AB=CD: the file would be larger than "
                                "65,536 bytes\r\n";
    // The rows with a NUL byte pass a length, 7, because a string built from the bare literal
    // would end at that byte. A NUL before the mark blocks the edit, one behind it does not, since
    // only the text up to the first mark is examined.
    RunCases(
        {
            {"a file that reaches the limit with the line end added", fits, {"SET AB=CD"},
             fits + "\r\nSET AB=CD\r\n"},
            {"one byte more: refused, the file as it was", tooLarge, {"SET AB=CD"}, tooLarge, refused},
            {"a statement refused for the limit, the next one still applied", fits, {"SET ABCDEF=1", "SET AB=CD"},
             fits + "\r\nSET AB=CD\r\n",
             "C:\\CONFIG.SYS not changed, statement SET ABCDEF=1: the file would be larger than 65,536 bytes\r\n"},
            {"a replacement that would pass the limit", UnendedFileOfLength(CONFIG_MAX_SIZE - 9) + "\r\nSET AB=C",
             {"SET AB=CD"}, UnendedFileOfLength(CONFIG_MAX_SIZE - 9) + "\r\nSET AB=C", refused},
            {"a replacement that keeps the size", UnendedFileOfLength(CONFIG_MAX_SIZE - 11) + "\r\nSET AB=XY",
             {"SET AB=CD"}, UnendedFileOfLength(CONFIG_MAX_SIZE - 11) + "\r\nSET AB=CD"},
            {"a new line goes in front of a mark with bytes behind it", "A=1\r\n" + mark + "JUNK\r\n",
             {"SET X=1"}, "A=1\r\nSET X=1\r\n" + mark + "JUNK\r\n"},
            {"a statement behind the first mark is no statement", "A=1\r\n" + mark + "SET X=2\r\n", {"SET X=1"},
             "A=1\r\nSET X=1\r\n" + mark + "SET X=2\r\n"},
            {"a loader line behind the mark is not re-parameterised", "A=1" + mark + "DEVICE=C:\\X.SYS /1\r\n",
             {"DEVICE=C:\\X.SYS /2"}, "A=1\r\nDEVICE=C:\\X.SYS /2\r\n" + mark + "DEVICE=C:\\X.SYS /1\r\n"},
            {"a mark that ends the file is replaced by the new line", "A=1\r\n" + mark, {"SET X=1"},
             "A=1\r\nSET X=1\r\n"},
            {"a file that is only a mark", mark, {"SET X=1"}, "SET X=1\r\n"},
            {"LF-only lines: no stray line end", "A=1\nB=2\n", {"SET X=1"}, "A=1\nB=2\nSET X=1\r\n"},
            {"LF-only lines: the value is replaced in place", "SET X=2\nB=2\n", {"SET X=1"}, "SET X=1\nB=2\n"},
            {"LF-only lines: merged into the right line", "SET PATH=C:\\A\nSET Q=1\n", {"SET PATH=C:\\B"},
             "SET PATH=C:\\A;C:\\B\nSET Q=1\n"},
            {"a lone CR ends a line too", "A=1\rSET X=2\r", {"SET X=1"}, "A=1\rSET X=1\r"},
            // Found by fuzzing: a loader statement without a file was added on every run.
            {"a loader line without a file is refused", "A=1\r\n", {"DEVICE=", "SET X=1"}, "A=1\r\nSET X=1\r\n",
             "C:\\CONFIG.SYS not changed, statement DEVICE=: it names no file to load\r\n"},
            {"a NUL byte in the text: no text file, not edited", std::string("A=1\r\n\0\x01", 7), {"SET X=1"},
             std::string("A=1\r\n\0\x01", 7),
             "C:\\CONFIG.SYS not changed, statement SET X=1: the file holds a NUL byte: it is no text file\r\n"},
            {"a NUL byte behind the first mark is no text", "A=1\r\n" + mark + std::string(1, '\0'), {"SET X=1"},
             "A=1\r\nSET X=1\r\n" + mark + std::string(1, '\0')},
        },
        ApplyConfig);
}

// A last line has no line end of its own to remove, so the one before it goes instead: "A=1\nB=2"
// becomes "A=1". The same happens in front of a mark, where the text ends at the mark and the mark
// itself stays.
TEST_F(ConfigLinesTest, RemovalsKnowLfOnlyLinesAndTheFirstMark) {
    const std::string mark(1, '\x1a');
    RunCases(
        {
            {"an LF-only line in the middle", "A=1\nB=2\nC=3\n", {"B=2"}, "A=1\nC=3\n"},
            {"an LF-only last line without its end", "A=1\nB=2", {"B=2"}, "A=1"},
            {"the last line before a mark goes with the line end before it", "A=1\r\nB=2" + mark, {"B=2"}, "A=1" + mark},
            {"a line behind the mark stays", "A=1\r\n" + mark + "B=2\r\n", {"B=2"}, "A=1\r\n" + mark + "B=2\r\n"},
        },
        ApplyDeletions);
}

// The second run must find what the first one wrote, whatever its case. A merged PATH is written
// in upper case and a merged LIBPATH as given, yet both are looked for without regard to case. In
// a loader line only the drive letter changes, to the target drive's; the rest keeps its spelling.
TEST_F(ConfigLinesTest, ApplyingTheSameLinesTwiceChangesNothingMore) {
    struct TwiceCase {
        const char* label;
        std::string before;
        std::vector<std::string> lines;
        std::string after;   // after the first application, and still after the second
    };
    const TwiceCase cases[] = {
        {"a lower-case loader keyword", "", {"device=c:\\kyr\\x.sys /p"}, "device=C:\\kyr\\x.sys /p\r\n"},
        {"a loader line in other case than the file's", "DEVICE=C:\\KYR\\X.SYS /P\r\n",
         {"Device=c:\\Kyr\\X.sys /p"}, "DEVICE=C:\\KYR\\X.SYS /p\r\n"},
        {"a lower-case LIBPATH value", "LIBPATH=.;C:\\KYR\\DLL\r\n", {"libpath=c:\\drv"},
         "LIBPATH=.;C:\\KYR\\DLL;c:\\drv\r\n"},
        {"a lower-case PATH value", "SET PATH=C:\\KYR\r\n", {"set path=c:\\drv"}, "SET PATH=C:\\KYR;C:\\DRV\r\n"},
        {"a lower-case keyword statement", "", {"country=049,c:\\kyr\\country.sys"},
         "country=049,c:\\kyr\\country.sys\r\n"},
        {"a lower-case SET statement", "", {"set Video=Vga"}, "SET Video=Vga\r\n"},
        {"a DEVINFO line", "", {"devinfo=scr,vga,c:\\kyr\\viotbl.dcp"}, "devinfo=scr,vga,c:\\kyr\\viotbl.dcp\r\n"},
    };
    for (const TwiceCase& c : cases) {
        SCOPED_TRACE(c.label);
        TestMachine machine;
        machine.MakeDir("C:\\KYR\\INSTALL");
        machine.WriteFile(kConfigSys, c.before);
        std::string firstLog;
        for (int run = 1; run <= 2; ++run) {
            // Built anew for each run, because applying a list cuts its texts in place and then
            // empties it.
            LineList list = MakeLineList(c.lines);
            ApplyConfig(list, true);
            EXPECT_EQ(machine.ReadFile(kConfigSys), c.after) << "after run " << run;
            if (run == 1) firstLog = machine.ReadFile(kLogFile);
        }
        // An edit that yields the same bytes records no change, and a batch whose content equals
        // the file's is not written, so the second run adds nothing to the log.
        EXPECT_EQ(machine.ReadFile(kLogFile), firstLog) << "the second run logs no change";
    }
}

// The removals and the :CONFIG lines of a profile go to one copy of the file and one write:
// the log gets a change line for each line added, replaced or removed once that write has
// succeeded, and none when it fails; the file is then as it was, with one line saying why.
TEST_F(ConfigLinesTest, OneWriteLogsEachChangedLineOnlyOnceItIsMade) {
    const std::string before = "SET PATH=C:\\KYR\r\nDEVICE=C:\\OLD.SYS\r\nDEVICE=C:\\X.SYS /1\r\nREM " +
                               std::string(200, 'x') + "\r\n";
    const std::string after = "SET PATH=C:\\KYR;C:\\DRV\r\nDEVICE=C:\\X.SYS /2\r\nREM " + std::string(200, 'x') +
                              "\r\nSET NEW=1\r\n";
    // The lines follow the order of the edits, not of the file: the removal comes first because
    // deletions are applied before the :CONFIG lines, although the PATH statement stands above the
    // removed line.
    const std::string changes =
        "Vidmount Change: line removed from C:\\CONFIG.SYS: \"DEVICE=C:\\OLD.SYS\"\r\n"
        "Vidmount Change: line replaced in C:\\CONFIG.SYS: \"SET PATH=C:\\KYR\" by \"SET PATH=C:\\KYR;C:\\DRV\"\r\n"
        "Vidmount Change: line replaced in C:\\CONFIG.SYS: \"DEVICE=C:\\X.SYS /1\" by \"DEVICE=C:\\X.SYS /2\"\r\n"
        "Vidmount Change: line added to C:\\CONFIG.SYS: \"SET NEW=1\"\r\n";
    const struct {
        const char* label;
        bool hold;          // another program holds the file
        uint64_t limit;     // a write limit that the new file passes: a full disk
        std::string file;   // afterwards
        std::string log;      // the whole log, or the start of its one line
        std::string undone;   // what the run counts as left undone
    } cases[] = {
        {"written", false, 0, after, changes, ""},
        {"held by another program", true, 0, before, "C:\\CONFIG.SYS not changed: (message 32)",
         "the changes to C:\\CONFIG.SYS"},
        {"a full disk", false, after.size() - 1, before, "C:\\CONFIG.SYS not changed: (message 112)",
         "the changes to C:\\CONFIG.SYS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestMachine machine;
        machine.MakeDir("C:\\KYR\\INSTALL");
        machine.WriteFile(kConfigSys, before);
        // Entries noted by earlier cases are still in the list, so only those past this count
        // belong to the current case.
        const size_t undoneBefore = UndoneDetails().size();
        kyr::HFILE held = c.hold ? HoldFile(kConfigSys) : 0;
        LineList deletions = MakeLineList({"OLD.SYS"});
        LineList lines = MakeLineList({"SET PATH=C:\\DRV", "DEVICE=C:\\X.SYS /2", "SET NEW=1", "REM nothing"});
        {
            // The limit lasts until the end of this block, so it is gone before the file and the
            // log are read back. A limit of 0 in the table stands for none and creates no object.
            std::optional<kyr::testing::WriteLimit> limit;
            if (c.limit != 0) limit.emplace(c.limit);
            EXPECT_EQ(ApplyConfigSysLines(deletions, lines, true), 0u);
        }
        if (c.hold) kyr::CloseFile(held);
        EXPECT_EQ(machine.ReadFile(kConfigSys), c.file);
        const std::string log = machine.ReadFile(kLogFile);
        if (c.undone.empty()) {
            // Compared without the filter RunCases uses, since here the change lines themselves,
            // their order and their number are under test.
            EXPECT_EQ(log, c.log);
        } else {
            // The system's message text needs the message file, which this machine lacks: the
            // line names the file and the error's number.
            const std::string opening = c.log.substr(0, c.log.find('('));
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the log begins with the text before the "(".
            EXPECT_EQ(log.rfind(opening, 0), 0u) << log;
            EXPECT_NE(log.find(c.log.substr(opening.size())), std::string::npos) << log;
            // The first CR LF being the last two bytes proves that there is exactly one line,
            // hence no change line for an edit that was not written.
            EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
        }
        std::vector<std::string> undone;
        for (auto item = UndoneDetails().begin() + undoneBefore; item != UndoneDetails().end(); ++item) {
            undone.push_back(item->what);
            // Its cause is the write's error, as the log line gives it.
            EXPECT_NE(log.find(item->cause), std::string::npos) << item->cause;
        }
        // A failed write is noted once for the whole batch, not once per statement, so one entry
        // is expected although four edits were lost with it.
        EXPECT_EQ(undone, c.undone.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.undone});
    }
}

}  // namespace
