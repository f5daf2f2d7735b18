// Tests of the display-driver registration in INI.RC on a test machine: where the line goes,
// what is kept byte for byte, and the scripts and failures that leave the script alone.
#include "vidbatch/sysprofile/ini_rc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"

namespace {

// The path AddDriverToIniRc builds from the system directory of the freshly reset g_state; its log
// lines repeat it in this form.
const char kScript[] = "C:\\KYR\\INI.RC";
// The tail of the log line when the entry was not added. It stands behind a "; ", and the cause
// handed to NoteUndone is cut at the first "; ", so this text stays out of the cause.
const char kNotRegistered[] = "the display driver GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32 was not registered in it.";

// A script with two string tables; entries end with CR LF.
const std::string kTwoTables =
    "#include \"desk.h\"\r\n"
    "STRINGTABLE\r\n"
    "BEGIN\r\n"
    "  \"FONTS\"      \"COURIER\"      \"COURIER.FON\"\r\n"
    "END\r\n"
    "\r\n"
    "STRINGTABLE\r\n"
    "BEGIN\r\n"
    "  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\n"
    "  \"GX_DISPLAYDRIVERS\"      \"XGA32\"      \"XGA32\"\r\n"
    "END\r\n";

// The line as inserted, 55 bytes: two blanks, 19 for the quoted application, six blanks, 10 for
// the key, six blanks, 10 for the value, and CR LF. It has to match the texts Register passes.
const std::string kQrLine = "  \"GX_DISPLAYDRIVERS\"      \"QRSVGA32\"      \"QRSVGA32\"\r\n";

// Gives each test its own machine and a reset g_state. The helpers return log and script as whole
// texts, so the tests compare them byte for byte, line ends included.
class IniRcTest : public ::testing::Test {
protected:
    // g_state is global and would carry settings from one test into the next. The machine is a
    // member, so it exists before this body runs and can take the directory.
    IniRcTest() {
        g_state = InstallState{};
        machine.MakeDir("C:\\KYR\\INSTALL");
    }

    // A log that does not exist reads as empty, so a test can expect "" where nothing was logged.
    std::string Log() const {
        return machine.Exists(g_state.szLogFile) ? machine.ReadFile(g_state.szLogFile) : "";
    }
    // A missing script must not read as "": an empty script is a case of its own, with another log
    // line.
    std::string Script() const { return machine.Exists(kScript) ? machine.ReadFile(kScript) : "<none>"; }
    void Register(const char* value = "QRSVGA32") { AddDriverToIniRc("GX_DISPLAYDRIVERS", "QRSVGA32", value); }

    kyr::testing::TestMachine machine;
};

TEST(FormatIniRcLine, QuotesTheThreeTextsSixBlanksApart) {
    EXPECT_EQ(FormatIniRcLine("GX_DISPLAYDRIVERS", "QRSVGA32", "QRSVGA32"), kQrLine);
    // An empty text keeps its pair of quotes and the blank inside a text stays, so the line still
    // splits into the three quoted texts that ScriptNamesEntry compares.
    EXPECT_EQ(FormatIniRcLine("A", "", "C D"), "  \"A\"      \"\"      \"C D\"\r\n");
}

// The place is found backwards: the END line of the last table, the last quote in front of it, the
// line break in front of that quote. In the LF case END starts at 32, the quote is at 30 and the
// break at 17, so the new line goes in at 18.
TEST_F(IniRcTest, NewLineStandsInFrontOfTheLastEntryLineOfTheLastTable) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const std::string lastEntry = "  \"GX_DISPLAYDRIVERS\"      \"XGA32\"      \"XGA32\"\r\n";
    const size_t at = kTwoTables.find(lastEntry);
    // The inserted line ends in CR LF even where the script uses LF alone, since the script's own
    // line ends are neither read for a style nor converted.
    const Case cases[] = {
        {"two tables", kTwoTables, kTwoTables.substr(0, at) + kQrLine + kTwoTables.substr(at)},
        {"text after the table and stray bytes an earlier installer left are kept, nothing is added",
         kTwoTables + "// end\r\n\xFF\xFF", kTwoTables.substr(0, at) + kQrLine + kTwoTables.substr(at) + "// end\r\n\xFF\xFF"},
        {"lines ending in LF alone", "STRINGTABLE\nBEGIN\n  \"A\" \"B\" \"C\"\nEND\n",
         "STRINGTABLE\nBEGIN\n" + kQrLine + "  \"A\" \"B\" \"C\"\nEND\n"},
        {"an END line with blanks and tabs around the word and no line end",
         "STRINGTABLE\r\nBEGIN\r\n  \"A\" \"B\" \"C\"\r\n \tEND  ",
         "STRINGTABLE\r\nBEGIN\r\n" + kQrLine + "  \"A\" \"B\" \"C\"\r\n \tEND  "},
        {"entries that contain the letters END are no END line",
         "STRINGTABLE\r\nBEGIN\r\n  \"GX_DISPLAYDRIVERS\"      \"VENDOR32\"      \"VENDOR32\"\r\n"
         "  \"GX_DISPLAYDRIVERS\"      \"XGA32\"      \"XGA32\"\r\nEND\r\n",
         "STRINGTABLE\r\nBEGIN\r\n  \"GX_DISPLAYDRIVERS\"      \"VENDOR32\"      \"VENDOR32\"\r\n" + kQrLine +
             "  \"GX_DISPLAYDRIVERS\"      \"XGA32\"      \"XGA32\"\r\nEND\r\n"},
        {"the same key with another value is a new entry", "STRINGTABLE\r\nBEGIN\r\n" + kQrLine.substr(0, 40) + "OLD\"\r\nEND\r\n",
         "STRINGTABLE\r\nBEGIN\r\n" + kQrLine + kQrLine.substr(0, 40) + "OLD\"\r\nEND\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the log for each case lets the comparison below cover the whole log and not
        // just its end.
        machine.WriteFile(g_state.szLogFile, "");
        machine.WriteFile(kScript, c.before);
        Register();
        EXPECT_EQ(Script(), c.after);
        // The registration is logged before the change. The change quotes the added line without
        // its CR LF, hence the two bytes taken off kQrLine.
        EXPECT_EQ(Log(), "The display driver GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32 was registered in C:\\KYR\\INI.RC.\r\n"
                         "Vidmount Change: line added to C:\\KYR\\INI.RC: \"" + kQrLine.substr(0, kQrLine.size() - 2) +
                             "\"\r\n");
        // Written beside the script and renamed into place: nothing is left beside it.
        size_t files = 0;
        // The walk does not descend, and INSTALL is a directory, so INI.RC is the one file
        // counted; a temporary file left behind would make it two.
        for (const auto& entry : std::filesystem::directory_iterator(machine.HostPath("C:\\KYR"))) {
            if (entry.is_regular_file()) ++files;
        }
        EXPECT_EQ(files, 1u);
    }
}

TEST_F(IniRcTest, ScriptWithoutTheShapeOrNamingTheEntryIsLeftAsItWas) {
    struct Case {
        const char* what;
        std::string before;
        std::string logLine;
    };
    const std::string noShape =
        "C:\\KYR\\INI.RC has no STRINGTABLE block with an entry line before its END; it was left unchanged and " +
        std::string(kNotRegistered) + "\r\n";
    // Cutting 5 bytes off kTwoTables removes its final END and CR LF. The END of the first table
    // cannot stand in for it, because the search for END starts at the last STRINGTABLE. The
    // keyword itself is matched in upper case only.
    const Case cases[] = {
        {"names the entry already", kTwoTables.substr(0, kTwoTables.size() - 5) + kQrLine + "END\r\n",
         "C:\\KYR\\INI.RC names the display driver GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32 already.\r\n"},
        {"names it already in other spacing and application case",
         "STRINGTABLE\r\nBEGIN\r\n\t\"gx_displaydrivers\" \"QRSVGA32\"\t\"QRSVGA32\"\r\nEND\r\n",
         "C:\\KYR\\INI.RC names the display driver GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32 already.\r\n"},
        {"no STRINGTABLE", "BEGIN\r\n  \"A\" \"B\" \"C\"\r\nEND\r\n", noShape},
        {"the keyword in other case", "stringtable\r\nBEGIN\r\n  \"A\" \"B\" \"C\"\r\nEND\r\n", noShape},
        {"no END after the last STRINGTABLE", kTwoTables.substr(0, kTwoTables.size() - 5), noShape},
        {"no entry in front of END", "STRINGTABLE \"X\"\r\nBEGIN\r\nEND\r\n", noShape},
        {"an entry sharing its line with STRINGTABLE", "\"A\"\r\nSTRINGTABLE BEGIN \"A\" \"B\" \"C\" END\r\n", noShape},
        {"END only behind the last entry on its line", "STRINGTABLE\r\nBEGIN\r\n  \"A\" \"B\" \"C\" END", noShape},
        {"END as part of a word of its line", "STRINGTABLE\r\nBEGIN\r\n  \"A\" \"B\" \"C\"\r\nENDS\r\nEND X\r\n", noShape},
        {"an empty script", "", noShape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.WriteFile(g_state.szLogFile, "");
        machine.WriteFile(kScript, c.before);
        Register();
        EXPECT_EQ(Script(), c.before);
        EXPECT_EQ(Log(), c.logLine);
    }
    // The cases that expect noShape note the registration as undone; the two whose script names
    // the entry already do not, since the driver is there.
    EXPECT_TRUE(RunLeftUndone()) << "a script that could not take the driver leaves the run incomplete";
}

TEST_F(IniRcTest, RemovalAndMissingScriptChangeNothing) {
    machine.WriteFile(kScript, kTwoTables);
    // A missing key or value returns before the script is opened, so neither call leaves a log
    // line.
    AddDriverToIniRc("GX_DISPLAYDRIVERS", "QRSVGA32", nullptr);
    AddDriverToIniRc("GX_DISPLAYDRIVERS", nullptr, nullptr);
    EXPECT_EQ(Script(), kTwoTables);
    EXPECT_EQ(Log(), "") << "a removal names no line to register";

    std::filesystem::remove(machine.HostPath(kScript));
    // The script is opened with OpenOnly, which does not create it. A file that is not found gets
    // a log line of its own and is not noted as undone.
    Register();
    EXPECT_EQ(Script(), "<none>") << "the script is not created";
    EXPECT_EQ(Log(), "There is no C:\\KYR\\INI.RC; " + std::string(kNotRegistered) + "\r\n");
}

// The script is opened for reading and writing at once, so a holder that denies writers and a
// read-only file both fail at the open. A full disk shows only in Commit, after the script was
// read.
TEST_F(IniRcTest, ScriptThatCannotBeChangedStaysWhole) {
    enum class Obstacle { HeldAgainstWriters, ReadOnly, DiskFull };
    struct Case {
        Obstacle obstacle;
        const char* logStart;
    };
    const Case cases[] = {
        {Obstacle::HeldAgainstWriters, "C:\\KYR\\INI.RC could not be opened (system error 32, SYS0002: "},
        {Obstacle::ReadOnly, "C:\\KYR\\INI.RC could not be opened (system error 5, SYS0002: "},
        {Obstacle::DiskFull, "C:\\KYR\\INI.RC could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logStart);
        machine.WriteFile(g_state.szLogFile, "");
        machine.WriteFile(kScript, kTwoTables);
        kyr::HFILE holder = 0;
        std::optional<kyr::testing::WriteLimit> limit;
        if (c.obstacle == Obstacle::HeldAgainstWriters) {
            ASSERT_EQ(kyr::OpenFile(kScript, &holder, nullptr, kyr::Access::Read, kyr::Share::DenyWrite,
                                    kyr::OpenAction::OpenOnly),
                      kyr::NO_ERROR);
        } else if (c.obstacle == Obstacle::ReadOnly) {
            ASSERT_EQ(kyr::SetPathAttributes(kScript, kyr::FILE_READONLY), kyr::NO_ERROR);
        } else {
            // The new script is 55 bytes longer than the old one, so a limit 10 bytes above the
            // old size makes writing it fail.
            limit.emplace(kTwoTables.size() + 10);
        }
        Register();
        // The obstacles are lifted before the checks and before the next round, whose WriteFile
        // calls have to replace the script and the log.
        limit.reset();
        if (holder != 0) kyr::CloseFile(holder);
        kyr::SetPathAttributes(kScript, kyr::FILE_NORMAL);
        EXPECT_EQ(Script(), kTwoTables);
        // rfind from position 0 is a test for a prefix: the rest of the line holds system error
        // text that the case does not spell out.
        EXPECT_EQ(Log().rfind(c.logStart, 0), 0u) << Log();
        // Under the file-size limit the log line itself is cut short; its start names the cause.
        if (c.obstacle != Obstacle::DiskFull) {
            EXPECT_NE(Log().find(kNotRegistered), std::string::npos) << Log();
        }
    }
    EXPECT_TRUE(RunLeftUndone());
}

}  // namespace
