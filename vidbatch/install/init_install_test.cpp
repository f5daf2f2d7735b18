// Tests of start-up: the target drive in the default paths, the profile library's keys,
// CONFIG.SYS facts and the environment flags.
#include "vidbatch/install/init_install.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"
#include "vidbatch/install/command_line_testing.h"
#include "vidbatch/resources/string_table.h"
#include "vidbatch/sysprofile/desk_library.h"

namespace {

// Checks what InitInstall leaves in g_state when it runs against simulated machines: default
// paths, source directory, lead-byte table and environment flags. The tests share one machine that
// holds the profile library and TEST.DSC; SetUp selects it, clears the files that tests write and
// resets g_state. Start then runs start-up with the given arguments. Tests that need profile
// entries call WriteProfileEntries first; it runs start-up itself and ends with a reset, so
// anything a test puts in g_state has to be set after it.
const char kReinstall[] = "C:\\KYR\\INSTALL\\REINSTAL.INI";

// One machine for the whole suite: the profile library, once loaded, keeps working on it.
class InitInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        machine = new kyr::testing::TestMachine();
        std::filesystem::create_directories(machine->HostPath("C:\\KYR\\DLL"));
        // InitInstall fails without this library, as the boot drive D test shows, so it must be in
        // place before a test calls Start.
        std::filesystem::copy_file(std::string(KYR_LIB_DIR) + "/deskseed.so", machine->HostPath("C:\\KYR\\DLL\\DESKSEED.DLL"));
        machine->WriteFile("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");
    }
    static void TearDownTestSuite() {
        delete machine;
        machine = nullptr;
    }
    // The machine outlives each test, so files left by one test would change the next one's
    // result. std::filesystem::remove returns false for a missing file and does not throw, so no
    // existence checks are needed. Entries written through HPROFILE_USER are not handled here; the
    // test that writes them deletes them.
    void SetUp() override {
        machine->Use();
        machine->WriteFile("C:\\CONFIG.SYS", "");
        std::filesystem::remove(machine->HostPath(kReinstall));
        std::filesystem::remove(machine->HostPath("C:\\KYR\\KYR.INI"));
        std::filesystem::remove(machine->HostPath("C:\\AUTOEXEC.BAT"));
        std::filesystem::remove_all(machine->HostPath("C:\\KYR\\MDOS"));
        Reset();
    }
    static void Reset() {
        ResetInstallState();
        // The installer's main calls SetProgramDir before InitInstall; these tests call
        // InitInstall directly, so the directory is filled in here.
        std::strcpy(g_state.szProgramDir, "C:\\KYR\\INSTALL");
        kyr::SetProgramResources(kStringTable, kStringTableCount);
    }
    // Runs start-up once to bind the library, writes the entries, then starts afresh.
    static void WriteProfileEntries(const char* path, HPROFILE handle,
                                    const std::vector<std::vector<const char*>>& entries) {
        // A failed ASSERT ends only this helper, not the calling test, which goes on with the
        // failure recorded.
        Reset();
        TestCommandLine line({});
        ASSERT_TRUE(InitInstall(line.argc(), line.argv()));
        // With a path, the profile is opened here and closed below; with a null path, the caller's
        // handle is used and left open.
        HPROFILE profile = path != nullptr ? OpenDeskProfile(0, path) : handle;
        ASSERT_NE(profile, 0);
        // Each entry is section, key and value in that order, and all three elements must be
        // present. A null key and value serve to delete the whole section.
        for (const auto& entry : entries) ASSERT_NE(PutDeskString(profile, entry[0], entry[1], entry[2]), 0u);
        if (path != nullptr) CloseDeskProfile(profile);
        Reset();
    }
    static bool Start(std::vector<std::string> words = {}) {
        TestCommandLine line(std::move(words));
        return InitInstall(line.argc(), line.argv());
    }
    static kyr::testing::TestMachine* machine;
};

kyr::testing::TestMachine* InitInstallTest::machine = nullptr;

TEST_F(InitInstallTest, DefaultPathsTakeTheTargetDrive) {
    // The lower-case letter also checks the upper-casing: /T:e must give E: everywhere.
    ASSERT_TRUE(Start({"/T:e"}));
    int count = 0;
    char* const* paths = DefaultPaths(g_state, &count);
    // The exact count keeps the loop below from passing on an empty list, and has to change when a
    // default path is added or dropped.
    ASSERT_EQ(count, 13);
    for (int i = 0; i < count; ++i) EXPECT_EQ(paths[i][0], 'E') << paths[i];
    EXPECT_STREQ(g_state.szTargetDrive, "E:");
    EXPECT_STREQ(g_state.szLogFile, "E:\\KYR\\INSTALL\\VIDMOUNT.LOG");
}

TEST_F(InitInstallTest, BootDriveDMovesEveryPath) {
    kyr::testing::TestMachineOptions options;
    options.bootDrive = 'D';
    // Drive C exists as well, so a D in the paths comes from the boot drive and not from D being
    // the only choice.
    options.drives = {{'C', "fixed", true, ""}, {'D', "fixed", true, ""}};
    kyr::testing::TestMachine bootD(options);
    Reset();
    Start();   // no profile library on D: start-up stops after the paths were set
    int count = 0;
    char* const* paths = DefaultPaths(g_state, &count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(paths[i][0], 'D') << paths[i];
    EXPECT_STREQ(g_state.szTargetDrive, "D:");
}

TEST_F(InitInstallTest, LeadByteTableMarksEveryRangeWithBothEnds) {
    ASSERT_TRUE(Start());
    for (unsigned byte = 0; byte < 256; ++byte) EXPECT_EQ(g_state.abDbcsLead[byte], 0) << byte;

    kyr::testing::TestMachineOptions options;
    // Constructing the machine is enough to make start-up run on it; Use is not called. It begins
    // without the shared machine's files, so the library, TEST.DSC and CONFIG.SYS are supplied
    // again.
    options.codepage = 932;   // lead bytes 0x81 to 0x9F and 0xE0 to 0xFC
    kyr::testing::TestMachine japanese(options);
    std::filesystem::create_directories(japanese.HostPath("C:\\KYR\\DLL"));
    std::filesystem::copy_file(std::string(KYR_LIB_DIR) + "/deskseed.so", japanese.HostPath("C:\\KYR\\DLL\\DESKSEED.DLL"));
    japanese.WriteFile("C:\\KYR\\INSTALL\\TEST.DSC", machine->ReadFile("C:\\KYR\\INSTALL\\TEST.DSC"));
    japanese.WriteFile("C:\\CONFIG.SYS", "");
    Reset();
    ASSERT_TRUE(Start());
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Both ends of a range belong to it: 0x81 and 0x9F must be marked 1, while their
        // neighbours 0x80 and 0xA0 stay 0, so an off-by-one at either end fails.
        bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        EXPECT_EQ(g_state.abDbcsLead[byte], lead ? 1 : 0) << byte;
    }
}

TEST_F(InitInstallTest, CountrySetsBidiForRightToLeftCountries) {
    // The 972 and 001 lines name the same COUNTRY.SYS, so only the number can decide the flag. The
    // others cover a line without a file name, a remark that must not count, and an empty
    // CONFIG.SYS.
    struct Case {
        const char* configSys;
        bool bidi;
    } cases[] = {
        {"COUNTRY=972,C:\\KYR\\SYSTEM\\COUNTRY.SYS\r\n", true},
        {"COUNTRY=785\r\n", true},
        {"COUNTRY=001,C:\\KYR\\SYSTEM\\COUNTRY.SYS\r\n", false},
        {"REM COUNTRY=972\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        machine->WriteFile("C:\\CONFIG.SYS", c.configSys);
        // Without a fresh state, a flag set by one case could still be there in the next.
        Reset();
        ASSERT_TRUE(Start()) << c.configSys;
        EXPECT_EQ((g_state.ulEnvFlags & ENV_BIDI) != 0, c.bidi) << c.configSys;
    }
}

TEST_F(InitInstallTest, Win31InstalledNoKeepsTheBuiltInWindowsDirectoryAndWinCom) {
    // Lower-case values check that the case of "no" and "yes" does not matter. "no" is not taken
    // as a directory name.
    WriteProfileEntries(kReinstall, 0, {{"WINKYR", "WIN31INSTALLED", "no"}, {"WINKYR", "WINDOWSSUPPORT", "yes"}});
    ASSERT_TRUE(Start());
    EXPECT_STREQ(g_state.szWinDir, "C:\\KYR\\MDOS\\WINKYR\\");
    // The built-in directory already ends in a backslash, so none is added before WIN.COM; a
    // recorded C:\WINDOWS gets one, as the next test checks.
    EXPECT_STREQ(g_state.szWinCom, "C:\\KYR\\MDOS\\WINKYR\\WIN.COM");
    EXPECT_TRUE(g_state.ulEnvFlags & ENV_WINSUPPORT);
}

TEST_F(InitInstallTest, Win31InstalledDirectoryGivesWinComAndTheEnvironmentFlags) {
    WriteProfileEntries(kReinstall, 0, {{"WINKYR", "WIN31INSTALLED", "C:\\WINDOWS"}});
    machine->WriteFile("C:\\WINDOWS\\WIN.COM", "");
    ASSERT_TRUE(Start());
    EXPECT_STREQ(g_state.szWinDir, "C:\\WINDOWS");
    EXPECT_STREQ(g_state.szWinCom, "C:\\WINDOWS\\WIN.COM");
    // Comparing under the mask also proves that ENV_WINSUPPORT stays clear, since no
    // WINDOWSSUPPORT entry was written.
    EXPECT_EQ(g_state.ulEnvFlags & (ENV_DOS | ENV_WINDOWS | ENV_WINSUPPORT), ENV_DOS | ENV_WINDOWS);
}

// The earlier revision took any Windows directory but "NO" for an installed Windows
// environment, WIN.COM or not (a missing key reads as the built-in directory), and read no
// Windows-support setting.
TEST_F(InitInstallTest, EarlierRevisionTakesTheRecordedWindowsDirectoryForWindows) {
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> entries;   // of REINSTAL.INI; none: no file
        uint32_t flags;
    };
    const Case cases[] = {
        {"a directory without WIN.COM", {{"WINKYR", "WIN31INSTALLED", "C:\\WINDOWS"}, {"WINKYR", "WINDOWSSUPPORT", "YES"}},
         ENV_DOS | ENV_WINDOWS},
        {"NO", {{"WINKYR", "WIN31INSTALLED", "NO"}, {"WINKYR", "WINDOWSSUPPORT", "YES"}}, 0},
        {"no key", {{"WINKYR", "WINDOWSSUPPORT", "YES"}}, ENV_DOS | ENV_WINDOWS},
        {"no REINSTAL.INI", {}, ENV_DOS | ENV_WINDOWS},
    };
    for (const Case& c : cases) {
        // Entries of the previous case would otherwise survive in the file: the "no key" case
        // would still find WIN31INSTALLED=NO and expect the wrong flags.
        std::filesystem::remove(machine->HostPath(kReinstall));
        if (!c.entries.empty()) WriteProfileEntries(kReinstall, 0, c.entries);
        // This comes after WriteProfileEntries because that helper ends by resetting g_state.
        g_state.ulRevision = REVISION_EARLIER;
        ASSERT_TRUE(Start()) << c.name;
        EXPECT_EQ(g_state.ulEnvFlags & (ENV_DOS | ENV_WINDOWS | ENV_WINSUPPORT), c.flags) << c.name;
        Reset();
    }
}

TEST_F(InitInstallTest, MissingReinstallIniKeepsTheDefaults) {
    machine->WriteFile("C:\\AUTOEXEC.BAT", "");
    ASSERT_TRUE(Start());
    EXPECT_STREQ(g_state.szWinDir, "C:\\KYR\\MDOS\\WINKYR\\");
    // AUTOEXEC.BAT is present but no Windows directory is recorded, so DOS alone is expected.
    EXPECT_EQ(g_state.ulEnvFlags & (ENV_DOS | ENV_WINDOWS | ENV_WINSUPPORT), ENV_DOS);
}

TEST_F(InitInstallTest, InstallerSourceKeySuppressesTheDiskette) {
    ASSERT_TRUE(Start());
    // This is the default with no installer key present, the baseline for the cases below.
    EXPECT_STREQ(g_state.szSourceDir, "A:\\");
    struct Case {
        const char* key;
        const char* value;
        const char* source;
    } cases[] = {
        {"VIDMOUNT_SOURCE", "D:\\DRV", ""},
        {"VIDMOUNT_SOURCE_PRELOAD", "D:\\PRE", ""},
        {"VIDMOUNT_SOURCE", "", "A:\\"},   // an empty value counts as missing
    };
    for (const Case& c : cases) {
        WriteProfileEntries(nullptr, HPROFILE_USER, {{"VIDMOUNT", c.key, c.value}});
        ASSERT_TRUE(Start());
        EXPECT_STREQ(g_state.szSourceDir, c.source) << c.key << "=" << c.value;
        // Deleting the section keeps the cases apart. If VIDMOUNT_SOURCE_PRELOAD=D:\PRE were still
        // there, the last case would give an empty source directory instead of A:\.
        WriteProfileEntries(nullptr, HPROFILE_USER, {{"VIDMOUNT", nullptr, nullptr}});
    }
}

TEST_F(InitInstallTest, ProgramDirectoryIsTheQualifiedDirectory) {
    struct Case {
        // A root directory keeps its backslash and other directories lose theirs. A path without a
        // drive gets C:, and "." and ".." are resolved: C:\KYR\..\DRV\.\VIDBATCH.EXE gives C:\DRV.
        const char* program;
        const char* dir;
    } cases[] = {
        {"C:\\VIDBATCH.EXE", "C:\\"},
        {"C:\\DRV\\VIDBATCH.EXE", "C:\\DRV"},
        {"\\KYR\\INSTALL\\VIDBATCH.EXE", "C:\\KYR\\INSTALL"},
        {"C:\\KYR\\..\\DRV\\.\\VIDBATCH.EXE", "C:\\DRV"},
    };
    for (const Case& c : cases) {
        SetProgramDir(c.program);
        EXPECT_STREQ(g_state.szProgramDir, c.dir) << c.program;
    }
}

}  // namespace
