// Scenario tests of the start-up files: a second run of the same install changes nothing,
// CONFIG.SYS edits that cannot be made end the run with 23 and say why, and a profile with a
// line too long for the reader is not carried out at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/machine_snapshot.h"
#include "tests/scenario.h"

using scenario::Joined;
using scenario::HasLine;

namespace {

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
const char kConfigSys[] = "C:\\CONFIG.SYS";
const char kAutoexec[] = "C:\\AUTOEXEC.BAT";

// Every file of the machine (machine.conf and every drive) by its path in the machine
// directory, with its bytes. The install log and the run result are records of the runs, not
// of what they installed, and are left out.
std::map<std::string, std::string> Snapshot(const scenario::Machine& machine) {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = machine.Dir();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (!entry.is_regular_file() || scenario::IsRunRecord(relative)) continue;
        files[relative] = scenario::ReadHostFile(entry.path());
    }
    return files;
}

// The names of the files whose bytes differ between two snapshots, or that only one holds.
std::vector<std::string> Differences(const std::map<std::string, std::string>& first,
                                     const std::map<std::string, std::string>& second) {
    std::vector<std::string> differ;
    for (const auto& [name, bytes] : first) {
        auto other = second.find(name);
        if (other == second.end() || other->second != bytes) differ.push_back(name);
    }
    for (const auto& [name, bytes] : second)
        if (first.find(name) == first.end()) differ.push_back(name + " (new)");
    return differ;
}

// A profile with every kind of :CONFIG and :AUTO_EXEC line, in mixed letter case, over start-up
// files that already hold some of its statements in other case.
const char kMixedProfile[] =
    ":KEY\r\nMIXKEY\r\n:TITLE\r\nMixed case\r\n"
    ":DEL_CONFIG_LINE\r\noldvga.sys\r\n"
    ":CONFIG\r\n"
    "set path=%BOOTDRIVE%:\\kyr\\mix\r\n"
    "SET DPath=c:\\KYR\\Mix\r\n"
    "SET help=C:\\kyr\\mixhelp\r\n"
    "set Mix_Mode=Fast\r\n"
    "SET KEEP=New\r\n"
    "libpath=c:\\kyr\\mix\\dll\r\n"
    "Country=049,c:\\kyr\\system\\country.sys\r\n"
    "threads = 512\r\n"
    "device=c:\\kyr\\mix\\vmix.sys /q\r\n"
    "Device=C:\\KYR\\OLD.SYS /new\r\n"
    "Run=c:\\kyr\\mix\\mixd.exe\r\n"
    "call=C:\\kyr\\mix\\mixc.cmd\r\n"
    "ifs=c:\\kyr\\mix\\mixfs.ifs /cache:64\r\n"
    "BaseDev=mix.add\r\n"
    "devinfo=scr,vga,c:\\kyr\\mix\\viotbl.dcp\r\n"
    "rem device=c:\\kyr\\mix\\never.sys\r\n"
    "no statement here\r\n"
    ":AUTO_EXEC\r\n"
    "@echo off\r\n"
    "set mix_display=vga\r\n"
    "SET\tMIX_TAB=1\r\n"
    "set keep=other\r\n"
    "path c:\\kyr\\mix\r\n"
    "Path;c:\\kyr\\mix\r\n"
    "device=c:\\mix.sys\r\n"
    "files=30\r\n"
    "rem Mix display driver installed\r\n"
    "ECHO Mix ready\r\n";

const char kMixedConfigSys[] =
    "set path=c:\\kyr;c:\\kyr\\system\r\n"
    "libpath=.;c:\\kyr\\dll\r\n"
    "device = c:\\kyr\\old.sys /old\r\n"
    "DEVICE=C:\\KYR\\OLDVGA.SYS\r\n"
    "set keep=old\r\n";

const char kMixedAutoexec[] = "Set Keep=1\r\nREM MIX DISPLAY DRIVER INSTALLED\r\n";

class RepeatedRunTest : public ::testing::Test {
protected:
    // Runs the install twice; the machine after the second run must equal the one after the
    // first, byte for byte. Returns the snapshot after the first run.
    std::map<std::string, std::string> RunTwice(const std::vector<std::string>& args) {
        scenario::RunResult first = machine.Vidbatch(args);
        EXPECT_EQ(first.exitCode, 0) << first.err << machine.Read(kLog);
        std::map<std::string, std::string> afterFirst = Snapshot(machine);
        scenario::RunResult second = machine.Vidbatch(args);
        EXPECT_EQ(second.exitCode, 0) << second.err << machine.Read(kLog);
        EXPECT_EQ(Differences(afterFirst, Snapshot(machine)), std::vector<std::string>{});
        return afterFirst;
    }
    scenario::Machine machine;
};

TEST_F(RepeatedRunTest, MixedCaseProfileTwiceChangesNothingTheSecondTime) {
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\MIX.DSC", "MIX1 \"\" VGA 0 1 MIXKEY \"\" \"MIX 1\" MIX \"\"\n");
    machine.Write("D:\\DRV\\MIX\\MIX.DSP", kMixedProfile);
    machine.Write(kConfigSys, kMixedConfigSys);
    machine.Write(kAutoexec, kMixedAutoexec);

    std::map<std::string, std::string> files = RunTwice({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
    EXPECT_EQ(files["drive_c/CONFIG.SYS"],
              "set path=C:\\KYR;C:\\KYR\\SYSTEM;C:\\KYR\\MIX\r\n"
              "libpath=.;C:\\KYR\\DLL;c:\\kyr\\mix\\dll\r\n"
              "device = c:\\kyr\\old.sys /new\r\n"
              "set keep=New\r\n"
              "SET DPath=c:\\KYR\\Mix\r\n"
              "SET help=C:\\kyr\\mixhelp\r\n"
              "SET Mix_Mode=Fast\r\n"
              "Country=049,c:\\kyr\\system\\country.sys\r\n"
              "threads=512\r\n"
              "device=C:\\kyr\\mix\\vmix.sys /q\r\n"
              "Run=C:\\kyr\\mix\\mixd.exe\r\n"
              "call=C:\\kyr\\mix\\mixc.cmd\r\n"
              "ifs=C:\\kyr\\mix\\mixfs.ifs /cache:64\r\n"
              "BaseDev=mix.add\r\n"
              "devinfo=scr,vga,c:\\kyr\\mix\\viotbl.dcp\r\n");
    EXPECT_EQ(files["drive_c/AUTOEXEC.BAT"],
              "Set Keep=1\r\nREM MIX DISPLAY DRIVER INSTALLED\r\n@echo off\r\nset mix_display=vga\r\n"
              "SET\tMIX_TAB=1\r\nECHO Mix ready\r\n\x1A");
}

TEST_F(RepeatedRunTest, MissingAutoexecIsNotCreatedWhenNothingIsAdded) {
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\MIX.DSC", "MIX1 \"\" VGA 0 1 MIXKEY \"\" \"MIX 1\" MIX \"\"\n");
    machine.Write("D:\\DRV\\MIX\\MIX.DSP",
                  ":KEY\r\nMIXKEY\r\n:CONFIG\r\nSET A=1\r\n:AUTO_EXEC\r\nPATH C:\\X\r\nFILES=30\r\n");
    ASSERT_FALSE(machine.Exists(kAutoexec));
    RunTwice({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
    EXPECT_FALSE(machine.Exists(kAutoexec));
}

// A CONFIG.SYS edit that cannot be made: the run goes on, logs the statement, the file and the
// reason, and ends with 23; AUTOEXEC.BAT is still brought up to date.
class ConfigSysFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.AddDrive('D', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\ONE.DSC", "ONE1 \"\" VGA 0 1 ONEKEY \"\" \"ONE 1\" ONE \"\"\n");
        machine.Write("D:\\DRV\\ONE\\ONE.DSP",
                      ":KEY\r\nONEKEY\r\n:CONFIG\r\nDEVICE=C:\\KYR\\ONE.SYS\r\n:AUTO_EXEC\r\nECHO One\r\n");
    }
    scenario::Machine machine;
};

TEST_F(ConfigSysFailureTest, EditsThatCannotBeMadeEndTheRunWith23AndSayWhy) {
    const std::string large = "REM " + std::string(65536 - 4 - 2 - 10, 'x') + "\r\n";
    struct Case {
        const char* label;
        std::string before;
        bool hold;       // another program holds CONFIG.SYS while the installer runs
        bool readOnly;   // CONFIG.SYS carries the read-only attribute
        const char* line;     // the log line that says why
        const char* undone;   // what the run's last line names as left undone
    } cases[] = {
        // The file cannot be written: one line for the file.
        {"held by another program", "A=1\r\n", true, false,
         "C:\\CONFIG.SYS not changed: SYS0032: The file C:\\CONFIG.SYS is being used by another program.",
         "the changes to C:\\CONFIG.SYS (SYS0032: The file C:\\CONFIG.SYS is being used by another program.)"},
        {"read-only", "A=1\r\n", false, true, "C:\\CONFIG.SYS not changed: SYS0005: Access to C:\\CONFIG.SYS is not allowed.",
         "the changes to C:\\CONFIG.SYS (SYS0005: Access to C:\\CONFIG.SYS is not allowed.)"},
        // The statement is refused: a line for the statement.
        {"the 64 KiB limit", large, false, false,
         "C:\\CONFIG.SYS not changed, statement DEVICE=C:\\KYR\\ONE.SYS: the file would be larger than 65,536 bytes",
         "C:\\CONFIG.SYS statement DEVICE=C:\\KYR\\ONE.SYS (the file would be larger than 65,536 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        machine.Write(kConfigSys, c.before);
        machine.Write(kAutoexec, "");
        machine.Write(kLog, "");
        const std::string host = machine.Host(kConfigSys);
        if (c.readOnly) std::filesystem::permissions(host, std::filesystem::perms::owner_write,
                                                     std::filesystem::perm_options::remove);
        std::unique_ptr<scenario::Background> hold;
        if (c.hold) {
            hold = machine.Start(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), kConfigSys});
            ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output() == "holding C:\\CONFIG.SYS\n"; }));
        }

        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});

        if (hold) hold->CloseInput();
        if (c.readOnly) std::filesystem::permissions(host, std::filesystem::perms::owner_write,
                                                     std::filesystem::perm_options::add);
        std::vector<std::string> log = scenario::Lines(machine.Read(kLog));
        EXPECT_EQ(run.exitCode, 23) << run.err << Joined(log);
        EXPECT_TRUE(HasLine(log, c.line)) << Joined(log);
        EXPECT_TRUE(HasLine(log, std::string("Vidmount finished, but not everything was installed: ") + c.undone))
            << Joined(log);
        EXPECT_EQ(machine.Read(kConfigSys), c.before);
        EXPECT_EQ(machine.Read(kAutoexec), "ECHO One\r\n\x1A");
    }
}

// A profile line longer than the reader's buffer: the profile is not valid, and nothing of it
// is carried out; neither the statement hidden in a comment's tail nor the command after a
// long remark.
TEST(OverLongProfileLine, ProfileIsNotValidAndNothingOfItIsCarriedOut) {
    const std::string rest(1100, 'r');
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"a comment whose tail is a statement", ":CONFIG\r\nSET A=1\r\n* " + rest + "DEVICE=C:\\BAD.SYS\r\n"},
        {"a remark whose tail is a command", ":AUTO_EXEC\r\nECHO A\r\nREM " + rest + "DEL C:\\*.*\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scenario::Machine machine;
        machine.AddDrive('D', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\ONE.DSC", "ONE1 \"\" VGA 0 1 ONEKEY \"\" \"ONE 1\" ONE \"\"\n");
        machine.Write("D:\\DRV\\ONE\\ONE.DSP", ":KEY\r\nONEKEY\r\n" + c.body);
        const std::string config = machine.Read(kConfigSys);

        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});

        std::vector<std::string> log = scenario::Lines(machine.Read(kLog));
        EXPECT_EQ(run.exitCode, 12) << run.err << Joined(log);
        EXPECT_TRUE(HasLine(log, "The file, D:\\DRV\\ONE\\ONE.DSP, is not a valid profile control file."))
            << Joined(log);
        EXPECT_EQ(machine.Read(kConfigSys), config);
        EXPECT_FALSE(machine.Exists(kAutoexec));
    }
}

}  // namespace
