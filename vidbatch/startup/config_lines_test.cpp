// Tests of the profile's configuration lines: classification, and the :CONFIG and
// :DEL_CONFIG_LINE lists applied to a real CONFIG.SYS.
#include "vidbatch/startup/config_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/startup_testing.h"

namespace {

using kyr::testing::TestMachine;

const std::string kConfigSys = "C:\\CONFIG.SYS";
const std::string kLogFile = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";

struct ClassifyCase {
    const char* line;
    ConfigLineKind kind;
    const char* keyword;   // nullptr: none
    const char* value;
    const char* parms;
};

std::string Text(const char* part) {
    return part != nullptr ? part : "(none)";
}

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

struct ApplyCase {
    const char* label;
    std::string before;
    std::vector<std::string> lines;
    std::string after;
    std::string log = "";   // what the install log holds afterwards
    uint32_t envFlags = 0;
    char targetDrive = 'C';
    bool ok = true;   // nothing failed before in the profile
};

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
        for (const ApplyCase& c : cases) {
            SCOPED_TRACE(c.label);
            TestMachine machine;
            machine.MakeDir("C:\\KYR\\INSTALL");
            machine.WriteFile(kConfigSys, c.before);
            g_state.ulEnvFlags = c.envFlags;
            g_state.szTargetDrive[0] = c.targetDrive;
            LineList list = MakeLineList(c.lines);
            EXPECT_EQ(apply(list, c.ok), 0u);
            EXPECT_EQ(list.pHead, nullptr);
            EXPECT_EQ(list.pTail, nullptr);
            EXPECT_EQ(machine.ReadFile(kConfigSys), c.after);
            std::string log = machine.Exists(kLogFile) ? machine.ReadFile(kLogFile) : "";
            EXPECT_EQ(log, c.log);
        }
    }
};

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
        ApplyConfigLines);
}

TEST_F(ConfigLinesTest, LoaderLinesGetTheTargetDriveAndTheSvgaDriver) {
    const std::string vvga = "DEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n";
    const std::string vsvga = "DEVICE=C:\\KYR\\MDOS\\VSVGA.SYS\r\n";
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
        ApplyConfigLines);
}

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
        ApplyDeleteConfigLines);
}

// A file of exactly `length` bytes whose last line has no line end.
std::string UnendedFileOfLength(size_t length) {
    return "REM " + std::string(length - 4, 'x');
}

TEST_F(ConfigLinesTest, EditsCountTheBytesWrittenAndKeepTheTextBeforeTheFirstMark) {
    const std::string mark(1, '\x1a');
    // The end fix-up adds CR LF before "SET AB=CD" and its own CR LF: 13 bytes in all.
    const std::string fits = UnendedFileOfLength(CONFIG_MAX_SIZE - 13);
    const std::string tooLarge = UnendedFileOfLength(CONFIG_MAX_SIZE - 12);
    const std::string refused = "C:\\CONFIG.SYS not changed, statement SET AB=CD: the file would be larger than "
                                "65,536 bytes\r\n";
    RunCases(
        {
            {"a file that reaches the limit with the line end added", fits, {"SET AB=CD"},
             fits + "\r\nSET AB=CD\r\n"},
            {"one byte more: refused, the file as it was", tooLarge, {"SET AB=CD"}, tooLarge, refused},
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
        ApplyConfigLines);
}

TEST_F(ConfigLinesTest, RemovalsKnowLfOnlyLinesAndTheFirstMark) {
    const std::string mark(1, '\x1a');
    RunCases(
        {
            {"an LF-only line in the middle", "A=1\nB=2\nC=3\n", {"B=2"}, "A=1\nC=3\n"},
            {"an LF-only last line without its end", "A=1\nB=2", {"B=2"}, "A=1"},
            {"the last line before a mark goes with the line end before it", "A=1\r\nB=2" + mark, {"B=2"}, "A=1" + mark},
            {"a line behind the mark stays", "A=1\r\n" + mark + "B=2\r\n", {"B=2"}, "A=1\r\n" + mark + "B=2\r\n"},
        },
        ApplyDeleteConfigLines);
}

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
        for (int run = 1; run <= 2; ++run) {
            LineList list = MakeLineList(c.lines);
            ApplyConfigLines(list, true);
            EXPECT_EQ(machine.ReadFile(kConfigSys), c.after) << "after run " << run;
        }
        EXPECT_FALSE(machine.Exists(kLogFile)) << machine.ReadFile(kLogFile);
    }
}

}  // namespace
