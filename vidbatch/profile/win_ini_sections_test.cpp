// Tests of the Windows-environment sections through real profile executions: the display
// driver and font redirection, files shared by sections, failed profiles and write-backs, files
// that cannot be loaded, the Windows file list, and the examples of the user documentation.
#include "vidbatch/profile/profile_execution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/write_limit.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/profile/profile_fixture.h"
#include "vidbatch/winini/ini_file.h"
#include "vidbatch/winini/win_ini_updates.h"

namespace {

// Puts Windows INI files on the test machine, runs profile text over them and compares the file
// bytes, the install log and the recorded changes that result. Most tests hand the text to Execute
// and check its return value; the two that expect the process to end call Load first and then
// ExecuteProfile inside a death test. A run depends on the machine's files and on g_state
// (environment flags, log path, file list path), so both are set up before it. The last test takes
// its cases from the user documentation instead of a table.
const char kSystemIni[] = "C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI";
const char kWinIni[] = "C:\\KYR\\MDOS\\WINKYR\\WIN.INI";
// The flags without Windows support. Tests assign g_state.ulEnvFlags from this value as a whole,
// with ENV_WINSUPPORT added where a case needs it, so the support bit of one case cannot carry
// over into the next.
constexpr uint32_t WINDOWS_PRESENT = ENV_DOS | ENV_WINDOWS;

class WinIniTest : public ProfileExecutionTest {
protected:
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. A lock that fails is therefore reported, but the test body still
    // runs.
    WinIniTest() { EXPECT_TRUE(CreateIniLock()); }
};

// Each case applies one line to the same starting file. A moved key is added at the end of its own
// section and the system's key keeps its old value; with support off the same line replaces that
// value, or removes the key when no value is given.
TEST_F(WinIniTest, DriverAndFontLinesMoveToWindowsSupportKeysOnlyWhenItIsOn) {
    // display.drv stands in two sections with different values, so a change made in the wrong
    // section shows up in the comparison.
    const std::string before =
        "[boot]\r\ndisplay.drv=old.drv\r\n[boot.description]\r\ndisplay.drv=Old display\r\n[386Enh]\r\nfonts.fon=old.fon\r\n";
    // The start of the log line for a set key. The cases add section, key and new value, and a
    // "from" part where the key had a value before.
    const std::string set = "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI ";
    struct RedirectCase {
        bool support;
        const char* line;
        // Null means that the line is refused and the file must equal `before` byte for byte.
        const char* after;
        std::string log;
    } cases[] = {
        {true, "boot display.drv vga.drv",
         "[boot]\r\ndisplay.drv=old.drv\r\nfdisplay.drv=vga.drv\r\n[boot.description]\r\ndisplay.drv=Old display\r\n"
         "[386Enh]\r\nfonts.fon=old.fon\r\n",
         set + "[boot] fdisplay.drv to \"vga.drv\"\r\n"},
        {true, "boot.description display.drv \"VGA 640x480, 16 colours\"",
         "[boot]\r\ndisplay.drv=old.drv\r\n[boot.description]\r\ndisplay.drv=Old display\r\n"
         "fdisplay.drv=VGA 640x480, 16 colours\r\n[386Enh]\r\nfonts.fon=old.fon\r\n",
         set + "[boot.description] fdisplay.drv to \"VGA 640x480, 16 colours\"\r\n"},
        {true, "386Enh fonts.fon vgasys.fon",
         "[boot]\r\ndisplay.drv=old.drv\r\n[boot.description]\r\ndisplay.drv=Old display\r\n"
         "[386Enh]\r\nfonts.fon=old.fon\r\nkyrfonts.fon=vgasys.fon\r\n",
         set + "[386Enh] kyrfonts.fon to \"vgasys.fon\"\r\n"},
        // Only the lower-case spelling is moved; capitals are applied as written.
        {true, "boot DISPLAY.DRV vga.drv",
         "[boot]\r\nDISPLAY.DRV=vga.drv\r\n[boot.description]\r\ndisplay.drv=Old display\r\n"
         "[386Enh]\r\nfonts.fon=old.fon\r\n",
         set + "[boot] DISPLAY.DRV from \"old.drv\" to \"vga.drv\"\r\n"},
        // A line without a value is too short for the moved key; the key it names is the
        // system's own without Windows support: the line is left as it stands.
        {true, "boot display.drv", nullptr,
         "The :WININI line boot display.drv was left as it stands: with Windows support on, display.drv is moved "
         "to fdisplay.drv and the line gives no value.\r\n"},
        {true, "386Enh  fonts.fon", nullptr,
         "The :WININI line 386Enh  fonts.fon was left as it stands: with Windows support on, fonts.fon is moved "
         "to kyrfonts.fon and the line gives no value.\r\n"},
        {false, "boot display.drv",
         "[boot]\r\n[boot.description]\r\ndisplay.drv=Old display\r\n[386Enh]\r\nfonts.fon=old.fon\r\n",
         "Vidmount Change: removed C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] display.drv (was \"old.drv\")\r\n"},
        // A moved value keeps its backslashes.
        {true, "boot display.drv C:\\\\DRV\\\\VGA.DRV",
         "[boot]\r\ndisplay.drv=old.drv\r\nfdisplay.drv=C:\\DRV\\VGA.DRV\r\n[boot.description]\r\n"
         "display.drv=Old display\r\n[386Enh]\r\nfonts.fon=old.fon\r\n",
         set + "[boot] fdisplay.drv to \"C:\\DRV\\VGA.DRV\"\r\n"},
        {false, "boot display.drv C:\\\\DRV\\\\VGA.DRV",
         "[boot]\r\ndisplay.drv=C:\\DRV\\VGA.DRV\r\n[boot.description]\r\ndisplay.drv=Old display\r\n"
         "[386Enh]\r\nfonts.fon=old.fon\r\n",
         set + "[boot] display.drv from \"old.drv\" to \"C:\\DRV\\VGA.DRV\"\r\n"},
        {false, "boot.description display.drv \"VGA 640x480, 16 colours\"",
         "[boot]\r\ndisplay.drv=old.drv\r\n[boot.description]\r\ndisplay.drv=VGA 640x480, 16 colours\r\n"
         "[386Enh]\r\nfonts.fon=old.fon\r\n",
         set + "[boot.description] display.drv from \"Old display\" to \"VGA 640x480, 16 colours\"\r\n"},
        {false, "386Enh fonts.fon vgasys.fon",
         "[boot]\r\ndisplay.drv=old.drv\r\n[boot.description]\r\ndisplay.drv=Old display\r\n"
         "[386Enh]\r\nfonts.fon=vgasys.fon\r\n",
         set + "[386Enh] fonts.fon from \"old.fon\" to \"vgasys.fon\"\r\n"},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.support ? " (support on)" : " (support off)"));
        // Written anew for each case, because the case before it may have changed the file.
        machine.WriteFile(kSystemIni, before);
        // Emptied so that Log() returns the lines of this case alone.
        machine.WriteFile(g_state.szLogFile, "");
        g_state.ulEnvFlags = WINDOWS_PRESENT | (c.support ? ENV_WINSUPPORT : 0);
        // A refused line is no failure of the profile: the cases with a null `after` also expect 0
        // here, and show the refusal through the log text.
        EXPECT_EQ(Execute(std::string(":WININI\r\nSYSTEM.INI\r\n") + c.line + "\r\n"), 0u);
        EXPECT_EQ(machine.ReadFile(kSystemIni), c.after != nullptr ? c.after : before);
        EXPECT_EQ(Log(), c.log);
    }
}

// Three of the four sections mean SYSTEM.INI: by bare name, in lower case, and as a path without a
// drive. WIN.INI comes between them, so the shared copy has to outlive a section for another file.
TEST_F(WinIniTest, SectionsNamingOneFileInAnyCaseShareOneCopy) {
    machine.WriteFile(kSystemIni, "[boot]\r\nshell=progman.exe\r\n");
    machine.WriteFile(kWinIni, "[windows]\r\nload=\r\n");
    // Were the file loaded per section, the second load would find it held, or one write
    // would undo the other's changes.
    EXPECT_EQ(Execute(":WININI\r\nSYSTEM.INI\r\nboot a.drv 1\r\n"
                      ":WININI\r\nWIN.INI\r\nwindows load x.exe\r\n"
                      ":WININI\r\nsystem.ini\r\nboot b.drv 2\r\n"
                      ":WININI\r\n\\KYR\\MDOS\\WINKYR\\System.Ini\r\nboot c.drv 3\r\n"),
              0u);
    // All three additions survive, in profile order, behind the line that was there before.
    EXPECT_EQ(machine.ReadFile(kSystemIni), "[boot]\r\nshell=progman.exe\r\na.drv=1\r\nb.drv=2\r\nc.drv=3\r\n");
    // The key existed with an empty value. It is filled in place, and the log below reports it
    // without a "from" part, like a new key.
    EXPECT_EQ(machine.ReadFile(kWinIni), "[windows]\r\nload=x.exe\r\n");
    // Each file's changes are logged as it is written back, in the order the files were named.
    EXPECT_EQ(Log(), "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] a.drv to \"1\"\r\n"
                     "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] b.drv to \"2\"\r\n"
                     "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] c.drv to \"3\"\r\n"
                     "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\WIN.INI [windows] load to \"x.exe\"\r\n");
}

// The INI sections come first and are valid; the :FILES section after them names a source that
// this test does not create. Exit code 13 must come before any INI file is written back, although
// both already had changes pending.
TEST_F(WinIniTest, FailedProfileLeavesEveryIniFileUnchanged) {
    const std::string system = "[boot]\r\ndisplay.drv=old.drv\r\n";
    const std::string win = "[windows]\r\nload=\r\n";
    machine.WriteFile(kSystemIni, system);
    machine.WriteFile(kWinIni, win);
    // Loading is kept apart from execution so that just the call that ends the process runs inside
    // EXPECT_EXIT.
    Load(":WININI\r\nSYSTEM.INI\r\nboot display.drv vga.drv\r\n:WININI\r\nWIN.INI\r\nwindows load x.exe\r\n"
         ":FILES\r\nMISSING.DRV C:\\KYR\\DLL\r\n");
    ASSERT_NE(profile, nullptr);
    // The death test runs this call in a child process. Its changes in memory are lost to the
    // test, but its file writes are not, so the two comparisons below do see a write made too
    // early.
    EXPECT_EXIT(ExecuteProfile(profile, 1), ::testing::ExitedWithCode(13), "");
    EXPECT_EQ(machine.ReadFile(kSystemIni), system);
    EXPECT_EQ(machine.ReadFile(kWinIni), win);
}

// The new value makes the file longer than the write limit, so the write-back fails after the
// profile's lines were applied in memory.
TEST_F(WinIniTest, WriteBackThatFailsEndsWith15AndNamesTheFile) {
    const std::string before = "[boot]\r\ndisplay.drv=old.drv\r\n";
    machine.WriteFile(kSystemIni, before);
    machine.WriteFile(g_state.szLogFile, "");
    // The finished line has 912 characters ("display.drv=" is 12, the value 900). That is below
    // the 1022 a line may have, so the write limit is what fails and not the line length; the old
    // file of 29 bytes would fit within the 600.
    Load(":WININI\r\nSYSTEM.INI\r\nboot display.drv " + std::string(900, 'v') + "\r\n");
    ASSERT_NE(profile, nullptr);
    // The limit is created inside the statement, so it holds in the child process and not for the
    // test's own file access afterwards.
    EXPECT_EXIT(
        {
            kyr::testing::WriteLimit limit(600);
            ExecuteProfile(profile, 1);
        },
        ::testing::ExitedWithCode(15), "");
    EXPECT_EQ(machine.ReadFile(kSystemIni), before);
    // The child wrote the log to a file, which is why the test can read it here. It holds no
    // "Vidmount Change" line, as a change that did not reach the file must not be reported as
    // made.
    EXPECT_EQ(Log(),
              "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI could not be written (system error 112, " +
                  SystemErrorText(112, kSystemIni) + "); it keeps its previous content.\r\n"
              "An error occurred while trying to update an KYR .INI file.\r\n");
}

// Three files fail in different ways: WIN.INI does not exist, CONTROL.INI lacks its last line end,
// LONECR.INI has no CR LF at all. SYSTEM.INI comes last, so its change proves that the run
// continued past all three.
TEST_F(WinIniTest, FileThatCannotBeLoadedIsLoggedAndTheOthersAreChanged) {
    machine.WriteFile(kSystemIni, "[boot]\r\nx=1\r\n");
    machine.WriteFile("C:\\KYR\\MDOS\\WINKYR\\CONTROL.INI", "[drivers]\r\nx=1");   // no final line break
    // Lone CRs: written back, every line end would take the byte behind it.
    const std::string loneCr = "[boot]\rdisplay.drv=vga.drv\r[386Enh]\rdevice=vdd.386\r";
    machine.WriteFile("C:\\KYR\\MDOS\\WINKYR\\LONECR.INI", loneCr);
    EXPECT_EQ(Execute(":WININI\r\nWIN.INI\r\nwindows load x.exe\r\n"
                      ":WININI\r\nCONTROL.INI\r\ndrivers x 2\r\n"
                      ":WININI\r\nLONECR.INI\r\nboot display.drv new.drv\r\n"
                      ":WININI\r\nSYSTEM.INI\r\nboot x 2\r\n"),
              0u);
    EXPECT_EQ(machine.ReadFile(kSystemIni), "[boot]\r\nx=2\r\n");
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\MDOS\\WINKYR\\CONTROL.INI"), "[drivers]\r\nx=1");
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\MDOS\\WINKYR\\LONECR.INI"), loneCr);
    // A missing INI file is not created by a section that names it.
    EXPECT_FALSE(machine.Exists(kWinIni));
    EXPECT_EQ(Log(),
              "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\WIN.INI could not be opened (it is missing, read-only or "
              "in use by another program); its :WININI lines were not applied.\r\n"
              "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\CONTROL.INI could not be read (a line lacks its CR LF end, "
              "is longer than 1022 characters or holds a zero byte); its :WININI lines were not applied.\r\n"
              "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\LONECR.INI could not be read (a line lacks its CR LF end, "
              "is longer than 1022 characters or holds a zero byte); its :WININI lines were not applied.\r\n"
              "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] x from \"1\" to \"2\"\r\n");
    // The run goes on, but cannot end as complete.
    EXPECT_TRUE(RunLeftUndone());
}

// Covers a duplicate within one run, a match in other case and a repeated run, all against the
// same list file.
TEST_F(WinIniTest, WindowsFileListGetsEachPathOnce) {
    // A last line cut short (an earlier run that was killed) keeps its own line.
    machine.WriteFile(g_state.szWinFileIns, "C:\\EARLIER.DRV\r\nC:\\WIN\\CUT.D");
    const std::string profileText = ":APPEND\r\nA.DRV C:\\WIN\r\nD:\\A.DRV C:\\WIN\r\nearlier.drv c:\\\r\nB.DRV C:\\WIN\r\n";
    EXPECT_EQ(Execute(profileText), 0u);
    const std::string after = "C:\\EARLIER.DRV\r\nC:\\WIN\\CUT.D\r\nC:\\WIN\\A.DRV\r\nC:\\WIN\\B.DRV\r\n";
    EXPECT_EQ(machine.ReadFile(g_state.szWinFileIns), after);
    EXPECT_EQ(Log(), "Vidmount Change: line added to C:\\KYR\\INSTALL\\WINFILE.INS: \"C:\\WIN\\A.DRV\"\r\n"
                     "Vidmount Change: line added to C:\\KYR\\INSTALL\\WINFILE.INS: \"C:\\WIN\\B.DRV\"\r\n");
    EXPECT_EQ(RunChanges().back().kind, ChangeKind::LineAdded);
    EXPECT_EQ(RunChanges().back().newText, "C:\\WIN\\B.DRV");
    machine.WriteFile(g_state.szLogFile, "");
    // The recorded changes are not reset between the two runs, so the second run is checked by an
    // unchanged count and not by an empty list.
    size_t changes = RunChanges().size();
    EXPECT_EQ(Execute(profileText), 0u);
    EXPECT_EQ(machine.ReadFile(g_state.szWinFileIns), after);
    EXPECT_EQ(Log(), "") << "a second run adds no line and logs no change";
    EXPECT_EQ(RunChanges().size(), changes);
}

// An example of the user documentation: files before, the profile, files after.
struct DocExample {
    // Pairs of path and content, in the order of the document; `after` has the same form.
    std::vector<std::pair<std::string, std::string>> before;
    std::string profile;
    bool support = false;
    std::vector<std::pair<std::string, std::string>> after;
};

// The examples of docs/display-profiles.md: fenced blocks "ini before PATH", "dsp" or
// "dsp winsupport", and "ini after PATH" / "text after PATH", their lines ended by CR LF.
std::vector<DocExample> ReadDocExamples() {
    // If the document cannot be opened, the loop ends at once and the result is empty, which the
    // caller's minimum count turns into a failure.
    std::ifstream in(std::string(KYR_SOURCE_DIR) + "/docs/display-profiles.md");
    std::vector<DocExample> examples;
    std::string line;
    while (std::getline(in, line)) {
        // Skips text outside a block and a bare fence, which names no language.
        if (line.rfind("```", 0) != 0 || line.size() == 3) continue;
        std::istringstream info(line.substr(3));
        std::string language, role, path;
        // Words the fence line does not have stay empty: a plain "dsp" leaves `role` empty and so
        // means support off.
        info >> language >> role >> path;
        // Collected before the block's kind is checked, so the lines of an ignored block are
        // consumed too and cannot be taken for a fence.
        std::string body;
        while (std::getline(in, line) && line != "```") body += line + "\r\n";
        bool profileBlock = language == "dsp";
        if (!profileBlock && role != "before" && role != "after") continue;
        // A new example starts at the first block, and at a block other than "after" once the
        // current example has its results. The sequence before, dsp, after, after, before gives
        // two examples, the second starting at the last block.
        if (examples.empty() || (!examples.back().after.empty() && role != "after")) examples.emplace_back();
        // Taken after the emplace_back above, which may move the elements and would leave an
        // earlier reference dangling.
        DocExample& example = examples.back();
        if (profileBlock) {
            example.profile = body;
            example.support = role == "winsupport";
        } else {
            (role == "before" ? example.before : example.after).push_back({path, body});
        }
    }
    return examples;
}

TEST_F(WinIniTest, ExamplesOfTheDocumentationHold) {
    std::vector<DocExample> examples = ReadDocExamples();
    // Without a minimum the loop would pass over an empty list and the test would succeed without
    // checking anything.
    ASSERT_GE(examples.size(), 4u);
    for (const DocExample& example : examples) {
        SCOPED_TRACE(example.profile);
        // The list is appended to and skips paths it already has, so entries left by one example
        // would change the result of the next. Removing a file that does not exist is no error
        // here.
        std::filesystem::remove(machine.HostPath(g_state.szWinFileIns));
        for (const auto& [path, content] : example.before) machine.WriteFile(path, content);
        g_state.ulEnvFlags = WINDOWS_PRESENT | (example.support ? ENV_WINSUPPORT : 0);
        EXPECT_EQ(Execute(example.profile), 0u);
        // An example without an "after" block would compare nothing, so it stops the test instead
        // of passing.
        ASSERT_FALSE(example.after.empty());
        for (const auto& [path, content] : example.after) EXPECT_EQ(machine.ReadFile(path), content) << path;
    }
}

}  // namespace
