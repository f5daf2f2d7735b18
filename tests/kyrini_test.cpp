// Scenario tests of :KYRINI sections: the example of docs/display-profiles.md installed on a
// machine and installed again, and the failures that end the run with their exit codes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace {

using scenario::Lines;
using scenario::StepLines;

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
const char kUser[] = "C:\\KYR\\KYR.INI";
const char kSystem[] = "C:\\KYR\\KYRSYS.INI";
const char kScript[] = "C:\\KYR\\INI.RC";
const char kProfile[] = "D:\\DRV\\DISK1\\QR.DSP";

// The fenced block that follows the line "<!-- example: NAME -->" in the profile docs.
std::string Example(const std::string& name) {
    // The expected texts come from the source tree's documentation at run time, so an edit to an
    // example there changes what these tests demand of the installer.
    std::string docs = scenario::ReadHostFile(std::string(KYR_SOURCE_DIR) + "/docs/display-profiles.md");
    // The closing mark and line end are part of the search, so a name that is only the start of a
    // longer one does not match.
    size_t marker = docs.find("<!-- example: " + name + " -->\n");
    if (marker == std::string::npos) throw std::runtime_error("no example " + name);
    // Adding 4 skips the three backticks and the line end, so the text starts on the line below
    // the fence. The opening fence has to be bare: with a language word after the backticks it
    // would not match, and the closing fence would be taken for it.
    size_t start = docs.find("```\n", marker) + 4;
    size_t end = docs.find("```\n", start);
    return docs.substr(start, end - start);
}

// Puts a CR before every LF, so "A\nB\n" becomes "A\r\nB\r\n". Give it text with bare LF only: a
// line that already ends in CR LF would come out with two CRs.
std::string WithCrLf(const std::string& text) {
    std::string converted;
    for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
}

// gtest builds a new fixture for each test, so each starts on its own machine, with drive D and
// the description file in place but no profile. A test writes kProfile itself before it calls
// Install().
class KyrIniScenario : public ::testing::Test {
protected:
    KyrIniScenario() {
        machine.AddDrive('D', "fixed");
        // The key QRSVGA and the directory DISK1 must agree with the :KEY section and the place of
        // the profiles written to kProfile.
        machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "QR1 \"\" VGA 0 1 QRSVGA \"\" \"QR DISK\" DISK1 \"\"\n");
    }
    scenario::RunResult Install() const { return machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"}); }
    // Passes on only the tool's standard output; a failure of the tool shows up as a text that
    // differs from the expected one.
    std::string Shown(const char* profile) const { return machine.Deskini(profile, {}).out; }
    std::string Log() const { return machine.Read(kLog); }

    scenario::Machine machine;
};

TEST_F(KyrIniScenario, DocumentedExampleInstallsAndASecondRunChangesNothing) {
    machine.Write(kScript, WithCrLf(Example("kyrini-script-before")));
    // This entry has to be there before the first run, because the listing of the whole user
    // profile is compared afterwards.
    ASSERT_EQ(machine.Deskini(kUser, {"set", "QRSVGA_OLD", "FONTFILE", "QROLD.FON"}).exitCode, 0);
    // Written with the bare LF of the docs, while the other tests use CR LF; the exit code 0 below
    // shows that the installer takes both.
    machine.Write(kProfile, Example("kyrini-profile"));

    scenario::RunResult first = Install();
    ASSERT_EQ(first.exitCode, 0) << first.err << Log();
    EXPECT_EQ(Shown(kUser), Example("kyrini-user-profile"));
    EXPECT_EQ(Shown(kSystem), Example("kyrini-system-profile"));
    EXPECT_EQ(machine.Read(kScript), WithCrLf(Example("kyrini-script-after")));

    // From here on raw bytes are compared, not listings, so a second run that rewrote a file with
    // the same entries in another layout would fail too.
    const std::string user = machine.Read(kUser);
    const std::string system = machine.Read(kSystem);
    const std::string script = machine.Read(kScript);
    scenario::RunResult second = Install();
    ASSERT_EQ(second.exitCode, 0) << second.err << Log();
    EXPECT_EQ(machine.Read(kUser), user);
    EXPECT_EQ(machine.Read(kSystem), system);
    EXPECT_EQ(machine.Read(kScript), script);
    EXPECT_NE(Log().find("C:\\KYR\\INI.RC names the display driver GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32 already."),
              std::string::npos)
        << Log();
}

TEST_F(KyrIniScenario, ProfileFileThatCannotBeWrittenEndsWith15BeforeConfigSys) {
    struct Case {
        const char* what;
        const char* section;
        const char* logLine;
    };
    const Case cases[] = {
        {"a damaged system profile", ":KYRINI\r\nKYRSYS.INI\r\nDISPLAY DEFAULTDRIVER QRSVGA32\r\n",
         "The entry DISPLAY DEFAULTDRIVER could not be written to the desktop profile C:\\KYR\\KYRSYS.INI."},
        {"a profile file in a missing directory", ":KYRINI\r\n\\NODIR\\QR.INI\r\nDISPLAY DEFAULTDRIVER QRSVGA32\r\n",
         "The desktop profile C:\\NODIR\\QR.INI could not be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one machine. Emptying the log keeps the first case's lines from
        // answering for the second, and the damaged profile is put back the same way.
        machine.Write(kLog, "");
        machine.Write(kSystem, "damaged\r\n");
        // :CONFIG stands before :KYRINI in the profile, yet CONFIG.SYS must stay empty: the order
        // of the steps does not follow the order of the sections.
        machine.Write(kProfile, std::string(":KEY\r\nQRSVGA\r\n:CONFIG\r\nDEVICE=C:\\QR\\QR.SYS\r\n") + c.section);

        scenario::RunResult run = Install();
        EXPECT_EQ(run.exitCode, 15) << run.err << Log();
        std::vector<std::string> log = StepLines(Log());
        // Has to be an ASSERT: size() is unsigned, so with fewer than two lines the index size() -
        // 2 would wrap round.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], c.logLine);
        EXPECT_EQ(log.back(), "An error occurred while trying to update an KYR .INI file.");
        EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "") << "later steps do not run";
        EXPECT_EQ(machine.Read(kSystem), "damaged\r\n");
    }
}

TEST_F(KyrIniScenario, ScriptWithoutItsShapeIsLeftAloneAndTheRunIsIncomplete) {
    // END follows BEGIN directly, so the block has no entry line.
    const std::string script = "STRINGTABLE\r\nBEGIN\r\nEND\r\n";
    machine.Write(kScript, script);
    machine.Write(kProfile, ":KEY\r\nQRSVGA\r\n:KYRINI\r\nKYRSYS.INI\r\nGX_DISPLAYDRIVERS QRSVGA32 QRSVGA32\r\n");

    scenario::RunResult run = Install();
    // Unlike the failure with exit code 15, this one does not stop the run: it goes on to its
    // closing message, which names the part left undone.
    EXPECT_EQ(run.exitCode, 23) << run.err << Log();
    EXPECT_EQ(machine.Read(kScript), script);
    EXPECT_EQ(machine.Deskini(kSystem, {"get", "GX_DISPLAYDRIVERS", "QRSVGA32"}).out, "QRSVGA32\n")
        << "the desktop entry is written all the same";
    std::vector<std::string> log = StepLines(Log());
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(Log().find("C:\\KYR\\INI.RC has no STRINGTABLE block with an entry line before its END; it was left "
                         "unchanged"),
              std::string::npos)
        << Log();
    EXPECT_EQ(log.back(), "Vidmount finished, but not everything was installed: display driver registration in INI.RC "
                         "(C:\\KYR\\INI.RC has no STRINGTABLE block with an entry line before its END)");
}

}  // namespace
