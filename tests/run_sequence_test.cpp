// Scenario tests of the installer's run sequence: logs, target drive, switches, exit codes.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario.h"

namespace {

using scenario::Lines;

const char kLog[] = "\\KYR\\INSTALL\\VIDMOUNT.LOG";

std::string LogOn(const scenario::Machine& machine, char drive) {
    return machine.Read(std::string(1, drive) + ":" + kLog);
}

TEST(RunSequence, TargetDriveMovesTheLogAfterTheFirstLine) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.MakeDir("D:\\KYR\\INSTALL");

    scenario::RunResult run = machine.Vidbatch({"/T:d", "/PK:VGA"});

    EXPECT_EQ(Lines(LogOn(machine, 'C')), std::vector<std::string>{"Vidmount Response File Startup"});
    std::vector<std::string> target = Lines(LogOn(machine, 'D'));
    ASSERT_FALSE(target.empty()) << "exit " << run.exitCode << " " << run.err;
    EXPECT_NE(target[0], "Vidmount Response File Startup");
    EXPECT_TRUE(target.back() == "Vidmount Init Error" || target.size() > 1);
}

TEST(RunSequence, LogSwitchTakesEveryLineAfterTheSecondPass) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.MakeDir("D:\\KYR\\INSTALL");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    scenario::RunResult run = machine.Vidbatch({"/T:D", "/PK:VGA", "/L:C:\\OTHER.LOG", "/S:C:\\NOWHERE"});

    EXPECT_EQ(Lines(LogOn(machine, 'C')), std::vector<std::string>{"Vidmount Response File Startup"});
    std::vector<std::string> target = Lines(LogOn(machine, 'D'));
    ASSERT_FALSE(target.empty()) << run.err;
    EXPECT_EQ(target.back(), "Vidmount Successful Init") << run.err;
    std::vector<std::string> other = Lines(machine.Read("C:\\OTHER.LOG"));
    ASSERT_GE(other.size(), 5u);
    EXPECT_EQ(other[0], "Vidmount Args:");
    EXPECT_EQ(other[1], "PrimaryKey->VGA");
    EXPECT_EQ(other[2], "Manufacturer Code->-1");
    EXPECT_EQ(other[3], "Source Drive->C:\\NOWHERE");
}

TEST(RunSequence, SwitchErrorEndsWithItsExitCodeAndSystemMessage) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/H:5"});

    EXPECT_EQ(run.exitCode, 3);
    std::vector<std::string> log = Lines(LogOn(machine, 'C'));
    ASSERT_EQ(log.size(), 3u) << machine.Read(std::string("C:") + kLog);
    EXPECT_EQ(log[1], "Vidmount Successful Init");
    EXPECT_NE(log[2].find("0001"), std::string::npos) << "system message 1: " << log[2];
}

TEST(RunSequence, MissingOrBrokenMachineEndsAt125) {
    scenario::Machine machine;
    scenario::RunResult missing = machine.Run(scenario::BinPath("vidbatch"), {"/PK:VGA"}, "",
                                              {{"KYR_MACHINE", machine.Dir() + "/nowhere"}});
    EXPECT_EQ(missing.exitCode, 125);
    EXPECT_FALSE(missing.err.empty());

    machine.AppendConf("[drives.E]\ntype = \"floppy\"\n");
    scenario::RunResult broken = machine.Vidbatch({"/PK:VGA"});
    EXPECT_EQ(broken.exitCode, 125);
    EXPECT_NE(broken.err.find("drives.E"), std::string::npos) << broken.err;
    EXPECT_FALSE(machine.Exists(std::string("C:") + kLog));
}

}  // namespace
