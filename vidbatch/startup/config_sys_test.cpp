// Tests of the CONFIG.SYS engine: queries, edits, merges and removals on real files of a
// temporary machine.
#include "vidbatch/startup/config_sys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/startup_testing.h"

namespace {

using kyr::testing::TestMachine;

// SetUp copies this path into g_state.szConfigSys, where the engine looks for its file, and the
// fixture's Write and Read use the same constant. Tests and engine therefore work on one and the
// same file.
const std::string kConfigSys = "C:\\CONFIG.SYS";

// The removals upper-case their arguments in place, so each call gets its own copies.
uint32_t RemoveLoader(std::string keyword, std::string file) {
    // Both parameters are taken by value, so the upper-casing lands in copies that end with this
    // call. data() on a non-const string gives a writable, terminated buffer, which a string
    // literal passed directly would not be.
    return RemoveLoaderLine(keyword.data(), file.data());
}
uint32_t RemoveContaining(std::string text) {
    // For an empty text data() still points to a terminator, so the row that removes an empty text
    // hands over a valid C string.
    return RemoveLineContaining(text.data());
}

// One edit on a file: what the file holds before, the edit, its result and the file after.
struct EditCase {
    // Goes into SCOPED_TRACE, so a failed check names the row it came from.
    const char* label;
    std::string before;
    // A std::function rather than a plain pointer, because some rows capture locals of their test
    // by reference. Those locals must outlive the run of the table.
    std::function<uint32_t()> edit;
    // 0 for success, else the code this edit gives. The same cause can have different codes: a
    // line that is not found is 194 for a value replacement but 8 for loader parameters.
    uint32_t result;
    // The whole file is compared byte for byte, so line ends, stray blanks and a kept or dropped
    // end-of-file mark all count.
    std::string after;
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// TestMachine. g_state is global and outlives the fixture, which is why the path is set again
// before each test.
class ConfigSysTest : public ::testing::Test {
protected:
    // The engine's functions take no path argument, so this has to run before the first of them is
    // called.
    void SetUp() override { std::strcpy(g_state.szConfigSys, kConfigSys.c_str()); }
    void Write(const std::string& content) { machine.WriteFile(kConfigSys, content); }
    std::string Read() { return machine.ReadFile(kConfigSys); }

    // Runs a table of edits. Each row first writes its own start content, so rows do not depend on
    // each other or on their order. The checks are EXPECT, not ASSERT: one failed row leaves the
    // others to run.
    void RunEditCases(const std::vector<EditCase>& cases) {
        for (const EditCase& c : cases) {
            SCOPED_TRACE(c.label);
            Write(c.before);
            // The edit itself runs inside this check, so it must stay ahead of the comparison of
            // the file below.
            EXPECT_EQ(c.edit(), c.result);
            EXPECT_EQ(Read(), c.after);
        }
    }

    TestMachine machine;
};

// A file of exactly `length` bytes: one remark line.
std::string FileOfLength(size_t length) {
    // The 6 taken off are the four characters of "REM " and the CR LF, so 200 gives 194 times x.
    // The length must be at least 6, as the subtraction is unsigned and would wrap around below
    // that.
    return "REM " + std::string(length - 6, 'x') + "\r\n";
}

// A file, a question and the answer expected. The size of the value doubles as the length the
// query must return.
struct QueryCase {
    const char* label;
    std::string file;
    bool setStatement;   // QuerySetValue, else QueryKeywordValue
    const char* name;
    // Written as the query returns it, upper-cased and with blanks normalized, not as it stands in
    // the file.
    std::string value;   // empty: none found
};

// Asks each question twice, first without a buffer for the length and then with one of exactly
// that length plus one, the way a caller that measures first would.
TEST_F(ConfigSysTest, QueriesAnswerTheLastMatchingStatement) {
    // Several rows place the name where a plain text search would stop too early: PATH inside a
    // directory name, inside DPATH or behind REM. In the row with tabs, "A   B  " and the mark
    // come back as "A B", length 3: the run of blanks shrinks to one, and the trailing blanks and
    // the mark are dropped.
    const std::vector<QueryCase> cases = {
        {"spacing and case normalized", "set  path = c:\\kyr;c:\\drv\r\n", true, "path", "C:\\KYR;C:\\DRV"},
        {"last of two", "SET PATH=C:\\A\r\nSET PATH=C:\\B\r\nREM\r\n", true, "PATH", "C:\\B"},
        {"a remark is no SET statement", "REM SET PATH=X\r\n", true, "PATH", ""},
        {"another variable", "SET DPATH=X\r\n", true, "PATH", ""},
        {"an empty value counts as none", "SET X=\r\n", true, "X", ""},
        {"a mention before the statement", "DEVICE=C:\\PATH\\X.SYS\r\nSET PATH=C:\\Y\r\n", true, "PATH", "C:\\Y"},
        {"tabs, runs of blanks and the mark", "\tSET\tP\t=\tA   B  " + kMark, true, "P", "A B"},
        {"a line beginning with =", "=SET PATH=X\r\n", true, "PATH", ""},
        {"keyword statement", "COUNTRY=972,850,C:\\KYR\\SYSTEM\\COUNTRY.SYS\r\n", false, "country",
         "972,850,C:\\KYR\\SYSTEM\\COUNTRY.SYS"},
        {"a SET statement is no keyword statement", "SET COUNTRY=1\r\n", false, "COUNTRY", ""},
        {"keyword before a later mention", "LIBPATH=.;C:\\KYR\\DLL;\r\nSET HELP=C:\\LIBPATH\r\n", false, "LIBPATH",
         ".;C:\\KYR\\DLL;"},
        {"keyword is matched whole", "XCOUNTRY=1\r\nCOUNTRYX=2\r\n", false, "COUNTRY", ""},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.label);
        Write(c.file);
        // Default arguments do not travel with a function pointer, so the calls through it must
        // spell out nullptr and SIZE_MAX.
        auto query = c.setStatement ? QuerySetValue : QueryKeywordValue;
        uint32_t length = query(c.name, nullptr, SIZE_MAX);
        // ASSERT, because the buffer below is sized from this length. A wrong one ends the test
        // here instead of letting the second call work with a buffer of the wrong size.
        ASSERT_EQ(length, c.value.size());
        // The fill shows a missing terminator, since a '#' would then remain at the end of the
        // text. When nothing is found the buffer is a single '#', so the query must write the
        // terminator even when it returns 0.
        std::string buffer(length + 1, '#');
        EXPECT_EQ(query(c.name, buffer.data(), SIZE_MAX), length);
        // Going through c_str() cuts the text at its terminator. The buffer itself is one
        // character longer than the value and would never compare equal.
        EXPECT_EQ(std::string(buffer.c_str()), c.value);
    }
}

// The result is the full length even when the copy is cut, so a caller can tell a cut value by
// comparing the two.
TEST_F(ConfigSysTest, QueryCutsTheValueToTheBuffer) {
    Write("SET VIDEO_DEVICES=VIO_SVGA\r\n");
    // Five bytes take four characters and the terminator: of the 8 characters of VIO_SVGA, "VIO_"
    // is left.
    char buffer[5];
    EXPECT_EQ(QuerySetValue("VIDEO_DEVICES", buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "VIO_");
}

// A query is enough to create the file, empty and with 0 as its answer. The append that follows
// then works on an empty file and puts no line end in front of its statement.
TEST_F(ConfigSysTest, MissingFileIsCreatedByTheFirstAccess) {
    // A file already there would make the rest prove nothing about creation, hence ASSERT.
    ASSERT_FALSE(machine.Exists(kConfigSys));
    EXPECT_EQ(QueryKeywordValue("COUNTRY"), 0u);
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(AppendKeywordStatement("COUNTRY", "001"), 0u);
    EXPECT_EQ(Read(), "COUNTRY=001\r\n");
}

// Here file is the content of CONFIG.SYS, while name is the file named in the loader statement
// being looked for.
struct LoaderCase {
    std::string file;
    const char* keyword;
    const char* name;
    bool found;
};

// The file must begin right after the = and end at a blank, a comma or the end of the line. So
// C:\X.SYS is not found in D:\C:\X.SYS or C:\X.SYSTEM, but SCR is found in front of ",VGA".
TEST_F(ConfigSysTest, FindLoaderLineTakesFileAsAWholeWordAndKeywordInAnyCase) {
    const std::vector<LoaderCase> cases = {
        {"DEVICE=C:\\X.SYS /A\r\n", "DEVICE", "c:\\x.sys", true},
        {"device = c:\\x.sys\r\n", "DEVICE", "C:\\X.SYS", true},
        {"DEVICE=C:\\X.SYS\r\n", "device", "C:\\X.SYS", true},
        // Another driver whose name begins with the file's is another statement.
        {"DEVICE=C:\\X.SYSTEM\r\n", "DEVICE", "C:\\X.SYS", false},
        {"DEVINFO=SCR,VGA,C:\\V.DCP\r\n", "DEVINFO", "SCR", true},
        {"DEVICE=D:\\C:\\X.SYS\r\n", "DEVICE", "C:\\X.SYS", false},
        {"BASEDEV=C:\\X.SYS\r\n", "DEVICE", "C:\\X.SYS", false},
        {"REM C:\\X.SYS\r\nDEVICE=C:\\X.SYS\r\n", "DEVICE", "C:\\X.SYS", true},
    };
    for (const LoaderCase& c : cases) {
        // The rows have no label, so the file's content serves as one.
        SCOPED_TRACE(c.file);
        Write(c.file);
        EXPECT_EQ(FindLoaderLine(c.keyword, c.name), c.found);
    }
}

// Only the bytes of the value change. Spacing around the =, blanks after the value, the line end
// and a closing end-of-file mark stay as they were, and a missing line end is not added.
TEST_F(ConfigSysTest, ValueReplacementsChangeOnlyTheLastValue) {
    RunEditCases({
        {"second of two", "SET PATH=A\r\nSET PATH=B\r\n", [] { return ReplaceSetValue("path", "C:\\N"); }, 0,
         "SET PATH=A\r\nSET PATH=C:\\N\r\n"},
        {"spacing and case of the line stay", "set  path = c:\\old  \r\nREM\r\n",
         [] { return ReplaceSetValue("PATH", "New"); }, 0, "set  path = New  \r\nREM\r\n"},
        {"last line without line end", "X=1\r\nSET A=OLD VALUE", [] { return ReplaceSetValue("A", "NEW"); }, 0,
         "X=1\r\nSET A=NEW"},
        {"value before the end-of-file mark", "SET A=OLD" + kMark, [] { return ReplaceSetValue("A", "NEW"); }, 0,
         "SET A=NEW" + kMark},
        {"no matching line", "SET B=1\r\n", [] { return ReplaceSetValue("A", "N"); }, CONFIG_NOT_EDITED,
         "SET B=1\r\n"},
        {"keyword before a later mention", "LIBPATH=.;C:\\OLD\r\nSET HELP=C:\\LIBPATH\r\n",
         [] { return ReplaceKeywordValue("LIBPATH", ".;C:\\NEW"); }, 0,
         "LIBPATH=.;C:\\NEW\r\nSET HELP=C:\\LIBPATH\r\n"},
        {"empty file", "", [] { return ReplaceKeywordValue("A", "1"); }, CONFIG_NOT_EDITED, ""},
    });
}

// The search for the file starts behind the =, as DEVINFO=DEV,A shows: DEV also occurs in the
// keyword, and a search from the start of the line would cut there. The separator already in the
// line is kept, so dropping the parameters leaves "DEVICE=C:\X.SYS " with its blank.
TEST_F(ConfigSysTest, LoaderParametersAreReplacedAfterTheFile) {
    // DEVICE=C:\X.SYS has 15 characters, so 1008 more make 1023, not counting the separating
    // blank; one p more is refused with 13. The length is that of the line in the file, not of its
    // normalized form: in the last row the blanks before the = make the later line too long, and
    // the earlier one takes the parameters with result 0.
    const std::string longParms(1008, 'p');
    RunEditCases({
        {"parameters replaced", "DEVICE=C:\\X.SYS /A\r\n",
         [] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", "/B"); }, 0, "DEVICE=C:\\X.SYS /B\r\n"},
        {"parameters added with a space", "DEVICE=c:\\x.sys\r\n",
         [] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", "/B"); }, 0, "DEVICE=c:\\x.sys /B\r\n"},
        {"DEVINFO takes a comma", "DEVINFO=TYPE,A,C:\\X.TBL\r\n",
         [] { return ReplaceLoaderParms("DEVINFO", "type", "B,C:\\X.TBL"); }, 0, "DEVINFO=TYPE,B,C:\\X.TBL\r\n"},
        {"DEVINFO with a blank before its comma keeps the comma", "DEVINFO=SCR ,EGA,C:\\KYR\\VIOTBL.DCP\r\n",
         [] { return ReplaceLoaderParms("DEVINFO", "SCR", "VGA,C:\\KYR\\VIOTBL.DCP"); }, 0,
         "DEVINFO=SCR ,VGA,C:\\KYR\\VIOTBL.DCP\r\n"},
        {"a file name that also occurs in the keyword", "DEVINFO=DEV,A\r\n",
         [] { return ReplaceLoaderParms("DEVINFO", "DEV", "B"); }, 0, "DEVINFO=DEV,B\r\n"},
        {"no parameters removes them, the space stays", "DEVICE=C:\\X.SYS /A\r\n",
         [] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", nullptr); }, 0, "DEVICE=C:\\X.SYS \r\n"},
        {"last of two", "DEVICE=C:\\X.SYS /1\r\nDEVICE=C:\\X.SYS /2\r\n",
         [] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", "/3"); }, 0,
         "DEVICE=C:\\X.SYS /1\r\nDEVICE=C:\\X.SYS /3\r\n"},
        {"keyword in lower case matches", "DEVICE=C:\\X.SYS /A\r\n",
         [] { return ReplaceLoaderParms("device", "C:\\X.SYS", "/B"); }, 0, "DEVICE=C:\\X.SYS /B\r\n"},
        {"no loader line for the file", "DEVICE=C:\\Y.SYS /A\r\n",
         [] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", "/B"); }, CONFIG_NO_MEMORY, "DEVICE=C:\\Y.SYS /A\r\n"},
        {"a line of 1023 characters is accepted", "DEVICE=C:\\X.SYS\r\n",
         [&] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", longParms.c_str()); }, 0,
         "DEVICE=C:\\X.SYS " + longParms + "\r\n"},
        {"a line of 1024 characters is refused", "DEVICE=C:\\X.SYS\r\n",
         [&] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", (longParms + "p").c_str()); }, CONFIG_LINE_TOO_LONG,
         "DEVICE=C:\\X.SYS\r\n"},
        {"a long last line leaves the earlier one accepted",
         "DEVICE=C:\\X.SYS\r\nDEVICE                    =C:\\X.SYS\r\n",
         [&] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", longParms.c_str()); }, 0,
         "DEVICE=C:\\X.SYS " + longParms + "\r\nDEVICE                    =C:\\X.SYS\r\n"},
    });
}

// The appends share one treatment of the file's end. A closing mark is dropped and not written
// again, and CR LF is added only when the last line has no line end. A lone CR is one already, so
// the new statement follows it directly.
TEST_F(ConfigSysTest, AppendsFollowTheEndOfFileRules) {
    // Keyword, file and value are written in the case given: "devinfo" stays in lower case yet
    // still gets its comma. Empty parameters count as none and leave no trailing blank.
    RunEditCases({
        {"mark after CR LF is replaced", "A=1\r\n" + kMark, [] { return AppendSetStatement("X", "1"); }, 0,
         "A=1\r\nSET X=1\r\n"},
        {"last line without line end gets one", "A=1", [] { return AppendSetStatement("X", "1"); }, 0,
         "A=1\r\nSET X=1\r\n"},
        {"mark right after the text becomes CR LF", "A=1" + kMark, [] { return AppendSetStatement("X", "1"); }, 0,
         "A=1\r\nSET X=1\r\n"},
        {"empty file", "", [] { return AppendSetStatement("X", "1"); }, 0, "SET X=1\r\n"},
        {"one-byte file", "A", [] { return AppendKeywordStatement("B", "2"); }, 0, "A\r\nB=2\r\n"},
        {"a lone CR ends the last line", "REM A\rDEVICE=C:\\X.SYS\r", [] { return AppendSetStatement("ABC", "1"); },
         0, "REM A\rDEVICE=C:\\X.SYS\rSET ABC=1\r\n"},
        {"one-character last line after CR LF gets its line end", "A=1\r\nB",
         [] { return AppendKeywordStatement("C", "3"); }, 0, "A=1\r\nB\r\nC=3\r\n"},
        {"keyword statement", "A=1\r\n", [] { return AppendKeywordStatement("LIBPATH", ".;C:\\D"); }, 0,
         "A=1\r\nLIBPATH=.;C:\\D\r\n"},
        {"loader with parameters", "", [] { return AppendLoaderStatement("DEVICE", "C:\\X.SYS", "/P"); }, 0,
         "DEVICE=C:\\X.SYS /P\r\n"},
        {"DEVINFO in any case takes a comma", "",
         [] { return AppendLoaderStatement("devinfo", "SCR", "VGA,C:\\X.DCP"); }, 0, "devinfo=SCR,VGA,C:\\X.DCP\r\n"},
        {"empty parameters add no separator", "", [] { return AppendLoaderStatement("RUN", "C:\\X.EXE", ""); }, 0,
         "RUN=C:\\X.EXE\r\n"},
    });
}

// Pairs of rows sit on the two sides of the limit, one edit ending at exactly 65536 bytes and the
// other at 65537. A refused edit must leave the file unchanged.
TEST_F(ConfigSysTest, EditsBeyondTheSizeLimitAreRefused) {
    // The limit counts the bytes the file would hold: "SET X=1" and its CR LF are 9.
    const std::string fits = FileOfLength(CONFIG_MAX_SIZE - 9);
    // 65528 bytes and the 9 of the new line make 65537, one too many.
    const std::string full = FileOfLength(CONFIG_MAX_SIZE - 8);
    // A replacement counts the new value in place of the old one: 4 bytes more here.
    const std::string setFits = FileOfLength(CONFIG_MAX_SIZE - 4 - 9) + "SET A=1\r\n";
    // The file holds 65533 bytes. Replacing "1" by "12345" adds 4 and gives 65537, while setFits
    // starts at 65532 and ends exactly at the limit.
    const std::string setFull = FileOfLength(CONFIG_MAX_SIZE - 3 - 9) + "SET A=1\r\n";
    // 65546 bytes of remark and 9 of SET line, 65555 in all. Removing the SET line still leaves
    // more than the limit, but the edit is accepted because the file shrinks.
    const std::string oversized = FileOfLength(CONFIG_MAX_SIZE + 10) + "SET A=1\r\n";
    // The keyword rows add 5 bytes, "X=1" and CR LF, and the loader rows 14, "RUN=X.EXE /1" and CR
    // LF. That is why their start sizes lie 5 and 4, or 14 and 13, below the limit. The substr
    // cuts the last three bytes, "1" and CR LF, to build the expected text.
    RunEditCases({
        {"append up to the limit", fits, [] { return AppendSetStatement("X", "1"); }, 0, fits + "SET X=1\r\n"},
        {"append over the limit", full, [] { return AppendSetStatement("X", "1"); }, CONFIG_NOT_EDITED, full},
        {"keyword append over the limit", FileOfLength(CONFIG_MAX_SIZE - 4),
         [] { return AppendKeywordStatement("X", "1"); }, CONFIG_NOT_EDITED, FileOfLength(CONFIG_MAX_SIZE - 4)},
        {"keyword append up to the limit", FileOfLength(CONFIG_MAX_SIZE - 5),
         [] { return AppendKeywordStatement("X", "1"); }, 0, FileOfLength(CONFIG_MAX_SIZE - 5) + "X=1\r\n"},
        {"loader append over the limit", FileOfLength(CONFIG_MAX_SIZE - 13),
         [] { return AppendLoaderStatement("RUN", "X.EXE", "/1"); }, CONFIG_NOT_EDITED,
         FileOfLength(CONFIG_MAX_SIZE - 13)},
        {"loader append up to the limit", FileOfLength(CONFIG_MAX_SIZE - 14),
         [] { return AppendLoaderStatement("RUN", "X.EXE", "/1"); }, 0,
         FileOfLength(CONFIG_MAX_SIZE - 14) + "RUN=X.EXE /1\r\n"},
        {"value replacement up to the limit", setFits, [] { return ReplaceSetValue("A", "12345"); }, 0,
         setFits.substr(0, setFits.size() - 3) + "12345\r\n"},
        {"value replacement over the limit", setFull, [] { return ReplaceSetValue("A", "12345"); },
         CONFIG_NOT_EDITED, setFull},
        // A file over the limit already: what does not make it larger is still done.
        {"the same value again", oversized, [] { return ReplaceSetValue("A", "1"); }, 0, oversized},
        {"a removal", oversized, [] { return RemoveContaining("SET A"); }, 0, FileOfLength(CONFIG_MAX_SIZE + 10)},
        {"a longer value", oversized, [] { return ReplaceSetValue("A", "12"); }, CONFIG_NOT_EDITED, oversized},
    });
}

// A removed line takes its leading blanks and its line end with it. A last line without a line end
// takes the CR LF in front of it instead, so "A=1" is left without one.
TEST_F(ConfigSysTest, RemovalsTakeOnlyTheFirstMatchingLine) {
    // The two removals report a miss differently: RemoveLoaderLine gives 1, RemoveLineContaining
    // 0. The latter compares with the spacing of the file, so DEVICE=C:\X.SYS does not match
    // "DEVICE = C:\X.SYS". An empty text, which every line contains, must match none.
    RunEditCases({
        {"first of two loader lines", "DEVICE=C:\\X.SYS /1\r\nDEVICE=C:\\X.SYS /2\r\n",
         [] { return RemoveLoader("device", "c:\\x.sys"); }, 0, "DEVICE=C:\\X.SYS /2\r\n"},
        {"a line with leading blanks goes whole", "A=1\r\n  \tDEVICE=C:\\X.SYS\r\nB=2\r\n",
         [] { return RemoveLoader("DEVICE", "C:\\X.SYS"); }, 0, "A=1\r\nB=2\r\n"},
        {"no such loader line", "DEVICE=C:\\Y.SYS\r\nBASEDEV=C:\\X.SYS\r\n",
         [] { return RemoveLoader("DEVICE", "C:\\X.SYS"); },
         CONFIG_NO_LINE_REMOVED, "DEVICE=C:\\Y.SYS\r\nBASEDEV=C:\\X.SYS\r\n"},
        {"last line without line end takes the CR LF before it", "A=1\r\nDEVICE=C:\\X.SYS",
         [] { return RemoveLoader("DEVICE", "C:\\X.SYS"); }, 0, "A=1"},
        {"the only line without line end leaves an empty file", "DEVICE=C:\\X.SYS",
         [] { return RemoveLoader("DEVICE", "C:\\X.SYS"); }, 0, ""},
        {"containing: first statement line, non-statements skipped",
         "rem c:\\vga.sys\r\nDEVICE=C:\\VGA.SYS\r\nDEVICE=C:\\VGA.SYS /2\r\n",
         [] { return RemoveContaining("vga.sys"); }, 0, "rem c:\\vga.sys\r\nDEVICE=C:\\VGA.SYS /2\r\n"},
        {"containing: spacing as in the file", "DEVICE = C:\\X.SYS\r\n",
         [] { return RemoveContaining("DEVICE=C:\\X.SYS"); }, 0, "DEVICE = C:\\X.SYS\r\n"},
        {"containing: an empty text removes nothing", "A=1\r\n",
         [] { return RemoveContaining(""); }, 0, "A=1\r\n"},
    });
}

// No line of the file matches either call, so this also shows that the arguments are upper-cased
// when nothing is removed. Callers that need the original case must pass copies.
TEST_F(ConfigSysTest, RemovalsUpperCaseTheirArgumentsInPlace) {
    Write("A=1\r\n");
    // Arrays, not pointers to literals: the calls write into them.
    char keyword[] = "device", file[] = "c:\\vvga.sys", text[] = "rem x";
    RemoveLoaderLine(keyword, file);
    RemoveLineContaining(text);
    EXPECT_STREQ(keyword, "DEVICE");
    EXPECT_STREQ(file, "C:\\VVGA.SYS");
    EXPECT_STREQ(text, "REM X");
}

// An update looks for the statement first, then appends, replaces or merges. A merge puts a ;
// between the old and the new value unless the old one is empty or already ends in one.
TEST_F(ConfigSysTest, UpdatesMergeReplaceOrAppend) {
    // A merged value counts as present when it is found anywhere in the old one: c:\kyr\d lies
    // within C:\KYR\DLL; and changes nothing. A merged SET value is written back in upper case,
    // old part and new, whereas a keyword value keeps its case, as does a value that is appended
    // or replaced without a merge.
    RunEditCases({
        {"merge into a list", "SET PATH=C:\\KYR\r\n", [] { return UpdateSetStatement("PATH", "C:\\NEW", true); }, 0,
         "SET PATH=C:\\KYR;C:\\NEW\r\n"},
        {"merge after a final ;", "SET PATH=C:\\KYR;\r\n", [] { return UpdateSetStatement("PATH", "C:\\NEW", true); },
         0, "SET PATH=C:\\KYR;C:\\NEW\r\n"},
        {"merge of a substring changes nothing", "SET PATH=C:\\KYR\\DLL;\r\n",
         [] { return UpdateSetStatement("PATH", "c:\\kyr\\d", true); }, 0, "SET PATH=C:\\KYR\\DLL;\r\n"},
        {"merged SET value is written in upper case", "set path=c:\\kyr\r\n",
         [] { return UpdateSetStatement("PATH", "c:\\new", true); }, 0, "set path=C:\\KYR;C:\\NEW\r\n"},
        {"merge without a statement appends the value as given", "",
         [] { return UpdateSetStatement("HELP", "c:\\h", true); }, 0, "SET HELP=c:\\h\r\n"},
        // Taken for absent, the empty statement would gain a twin on every run of a profile
        // that sets the value and then empties it.
        {"an empty value is replaced", "SET X=\r\n", [] { return UpdateSetStatement("X", "1", false); }, 0,
         "SET X=1\r\n"},
        {"an empty value takes a merged one", "SET X=\r\n", [] { return UpdateSetStatement("X", "a", true); }, 0,
         "SET X=A\r\n"},
        {"replace without merge", "SET ABC=OLD\r\n", [] { return UpdateSetStatement("ABC", "c:\\t", false); }, 0,
         "SET ABC=c:\\t\r\n"},
        {"keyword merge keeps the value's case", "LIBPATH=.;C:\\KYR\\DLL;\r\n",
         [] { return UpdateKeywordStatement("LIBPATH", "c:\\drv", true); }, 0, "LIBPATH=.;C:\\KYR\\DLL;c:\\drv\r\n"},
        {"a lower-case LIBPATH value is found", "LIBPATH=.;C:\\KYR\\DLL;c:\\drv\r\n",
         [] { return UpdateKeywordStatement("LIBPATH", "c:\\drv", true); }, 0,
         "LIBPATH=.;C:\\KYR\\DLL;c:\\drv\r\n"},
        {"an upper-case LIBPATH value is found", "LIBPATH=.;C:\\KYR\\DLL;C:\\DRV\r\n",
         [] { return UpdateKeywordStatement("LIBPATH", "C:\\DRV", true); }, 0, "LIBPATH=.;C:\\KYR\\DLL;C:\\DRV\r\n"},
        {"loader statement present: parameters replaced", "DEVICE=C:\\X.SYS /1\r\n",
         [] { return UpdateLoaderStatement("DEVICE", "C:\\X.SYS", "/2"); }, 0, "DEVICE=C:\\X.SYS /2\r\n"},
        {"loader keyword in lower case finds the line", "DEVICE=C:\\X.SYS /1\r\n",
         [] { return UpdateLoaderStatement("device", "C:\\X.SYS", "/2"); }, 0, "DEVICE=C:\\X.SYS /2\r\n"},
    });
}

// The edits follow each other without the file being rewritten in between, because none may change
// it; the one comparison at the end covers all three.
TEST_F(ConfigSysTest, FileHeldByAnotherWriterIsLeftAsItWas) {
    const std::string before = "SET A=1\r\nDEVICE=C:\\X.SYS\r\n";
    Write(before);
    // The hold keeps writers out but not readers, so the query below still answers, with 1 as the
    // length of "1".
    kyr::HFILE held = HoldFile(kConfigSys);
    EXPECT_EQ(QuerySetValue("A"), 1u);
    // One and the same sharing conflict comes out in three ways: the append gives 194, the
    // replacement 1, and the removal passes the system's error through. Callers cannot compare
    // these results across edits.
    EXPECT_EQ(AppendSetStatement("B", "2"), CONFIG_NOT_EDITED);
    EXPECT_EQ(ReplaceSetValue("A", "3"), CONFIG_RANGE_FAILED);
    EXPECT_EQ(RemoveLoader("DEVICE", "C:\\X.SYS"), kyr::ERROR_SHARING_VIOLATION);
    // The checks above are EXPECT so that this line is reached even when one of them fails.
    kyr::CloseFile(held);
    EXPECT_EQ(Read(), before);
}

// RunEditCases cannot be used here, as the attributes have to be set between writing the file and
// editing it.
TEST_F(ConfigSysTest, EditsKeepTheFileAttributes) {
    // An edit that puts a new file in place of the old one would lose these unless it carries them
    // over.
    const uint32_t hiddenSystem = kyr::FILE_HIDDEN | kyr::FILE_SYSTEM;
    const std::vector<EditCase> cases = {
        {"append", "SET A=1\r\n", [] { return AppendKeywordStatement("B", "2"); }, 0, "SET A=1\r\nB=2\r\n"},
        {"value replacement", "SET A=1\r\n", [] { return ReplaceSetValue("A", "3"); }, 0, "SET A=3\r\n"},
        {"removal", "SET A=1\r\nB=2\r\n", [] { return RemoveContaining("B=2"); }, 0, "SET A=1\r\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.label);
        Write(c.before);
        ASSERT_EQ(kyr::SetPathAttributes(kConfigSys.c_str(), hiddenSystem), kyr::NO_ERROR);
        EXPECT_EQ(c.edit(), c.result);
        EXPECT_EQ(Read(), c.after);
        uint32_t attributes = 0;
        ASSERT_EQ(kyr::QueryPathAttributes(kConfigSys.c_str(), &attributes), kyr::NO_ERROR);
        // The mask leaves other attribute bits out of the comparison; just these two must survive.
        EXPECT_EQ(attributes & hiddenSystem, hiddenSystem);
    }
}

// The edits must be all or nothing: an error in the middle of writing may not show in the file.
TEST_F(ConfigSysTest, FailedWriteLeavesTheFileAsItWas) {
    // Each limit lets a write in place get past the first changed byte and then fail, which
    // would leave a half-changed file.
    const std::string before =
        "DEVICE=C:\\X.SYS /1\r\nSET PATH=C:\\KYR\r\nLIBPATH=.;\r\n" + FileOfLength(200);
    // No content to expect after the edit is needed, since it is the content before in every row.
    struct FailingEdit {
        const char* label;
        uint64_t limit;
        std::function<uint32_t()> edit;
    };
    // The file has 249 bytes: lines of 20, 17 and 12, then the remark of 200. The changes begin
    // well before 60, the PATH value at offset 29 and the end of the LIBPATH value at 47, while
    // the remark reaches far beyond it. The append adds 20 bytes at the end, so its limit of 252
    // falls inside the new line.
    const std::vector<FailingEdit> edits = {
        {"append", before.size() + 3, [] { return AppendLoaderStatement("DEVICE", "C:\\Y.SYS", "/2"); }},
        {"value replacement", 60, [] { return ReplaceSetValue("PATH", "D:\\NEW"); }},
        {"loader parameters", 60, [] { return ReplaceLoaderParms("DEVICE", "C:\\X.SYS", "/2"); }},
        {"merge", 60, [] { return UpdateKeywordStatement("LIBPATH", "C:\\DRV", true); }},
        {"loader removal", 60, [] { return RemoveLoader("DEVICE", "C:\\X.SYS"); }},
        {"removal by text", 60, [] { return RemoveContaining("PATH"); }},
    };
    for (const FailingEdit& e : edits) {
        SCOPED_TRACE(e.label);
        Write(before);
        uint32_t result;
        {
            // The limit holds for this block only. It must be gone before the next row writes its
            // start content.
            kyr::testing::WriteLimit limit(e.limit);
            result = e.edit();
        }
        // Only checked to be non-zero, because the code for a failed write depends on the edit.
        EXPECT_NE(result, 0u);
        EXPECT_EQ(Read(), before);
    }
}

}  // namespace
