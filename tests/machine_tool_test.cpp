// Scenario tests of the machine tool: what a new machine holds, and a file held in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenario.h"

namespace {

TEST(MachineTool, CreateMakesACompleteMachine) {
    scenario::Machine machine;
    for (const char* path : {"C:\\KYR\\DLL\\DESKSEED.DLL", "C:\\KYR\\INSTALL\\VIDBATCH.EXE", "C:\\KYR\\UNPACK.EXE",
                             "C:\\KYR\\SYSTEM\\QVO001.MSG", "C:\\CONFIG.SYS"})
        EXPECT_TRUE(machine.Exists(path)) << path;
    EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "");
    EXPECT_FALSE(std::filesystem::exists(machine.Dir() + "/drive_a")) << "no diskette in drive A";
    for (const char* profile : {"C:\\KYR\\KYR.INI", "C:\\KYR\\KYRSYS.INI"}) {
        scenario::RunResult shown = machine.Deskini(profile, {});
        EXPECT_EQ(shown.exitCode, 0) << profile << ": " << shown.err;
        EXPECT_EQ(shown.out, "") << profile << " is empty";
    }
}

TEST(MachineTool, CreateRefusesAnExistingMachine) {
    scenario::Machine machine;
    std::string before = scenario::ReadHostFile(machine.Dir() + "/machine.conf");
    scenario::RunResult again = machine.Run(scenario::BinPath("kyrmachine"), {"create", machine.Dir()});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.err.find("already holds a machine"), std::string::npos) << again.err;
    EXPECT_EQ(scenario::ReadHostFile(machine.Dir() + "/machine.conf"), before);
}

TEST(MachineTool, HeldFileIsInUseUntilTheHoldEnds) {
    scenario::Machine machine;
    std::string level(40 + 128, '\0');
    level[33] = 40;
    machine.Write("C:\\SYSLEVEL.KYR", level);
    std::unique_ptr<scenario::Background> hold =
        machine.Start(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), "C:\\SYSLEVEL.KYR"});
    ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output() == "holding C:\\SYSLEVEL.KYR\n"; })) << hold->Output();

    EXPECT_EQ(machine.Run(scenario::BinPath("verstamp"), {"C:\\SYSLEVEL.KYR", "NEW0001"}).exitCode, 32);
    EXPECT_EQ(machine.Read("C:\\SYSLEVEL.KYR"), level);

    hold->CloseInput();
    EXPECT_EQ(hold->Wait().exitCode, 0);
    EXPECT_EQ(machine.Run(scenario::BinPath("verstamp"), {"C:\\SYSLEVEL.KYR", "NEW0001"}).exitCode, 0);
    EXPECT_EQ(machine.Read("C:\\SYSLEVEL.KYR").substr(47, 8), "NEW0001_");
}

TEST(MachineTool, HoldOfAMissingFileFails) {
    scenario::Machine machine;
    scenario::RunResult run =
        machine.Run(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), "C:\\NONE.TXT"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("error 2"), std::string::npos) << run.err;
}

}  // namespace
