// Scenario tests of :WININI sections in real installer runs: the INI file changed in one
// step, and a file held by another program left alone with the run ending incomplete.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace {

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
const char kSystemIni[] = "C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI";
const char kBefore[] = "[boot]\r\ndisplay.drv=vga.drv\r\n; keep me\r\n\r\n[386Enh]\r\nfonts.fon=vgasys.fon\r\n";

class WindowsIniRun : public ::testing::Test {
protected:
    WindowsIniRun() {
        machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n");
        machine.Write("C:\\DRV\\DISK1\\VGA.DSP",
                      ":KEY\r\nKEY1\r\n:WININI\r\nSYSTEM.INI\r\nboot display.drv svga.drv\r\nboot oemfonts.fon svga.fon\r\n");
        machine.Write(kSystemIni, kBefore);
    }
    scenario::RunResult Install() const { return machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:C:\\DRV"}); }
    std::string Log() const { return machine.Read(kLog); }

    scenario::Machine machine;
};

TEST_F(WindowsIniRun, ProfileChangesTheFileAndASecondRunChangesNothing) {
    scenario::RunResult run = Install();
    EXPECT_EQ(run.exitCode, 0) << Log();
    const std::string after = "[boot]\r\ndisplay.drv=svga.drv\r\noemfonts.fon=svga.fon\r\n; keep me\r\n\r\n[386Enh]\r\n"
                              "fonts.fon=vgasys.fon\r\n";
    EXPECT_EQ(machine.Read(kSystemIni), after);
    // Setting what is already there does not rewrite the file: it keeps its date.
    auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(machine.Host(kSystemIni), earlier);
    earlier = std::filesystem::last_write_time(machine.Host(kSystemIni));
    EXPECT_EQ(Install().exitCode, 0) << Log();
    EXPECT_EQ(machine.Read(kSystemIni), after);
    EXPECT_EQ(std::filesystem::last_write_time(machine.Host(kSystemIni)), earlier);
}

TEST_F(WindowsIniRun, FileHeldByAnotherProgramIsLeftAloneAndTheRunIsIncomplete) {
    std::unique_ptr<scenario::Background> hold =
        machine.Start(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), kSystemIni});
    ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output() == std::string("holding ") + kSystemIni + "\n"; }))
        << hold->Output();

    scenario::RunResult run = Install();
    hold->CloseInput();
    hold->Wait();

    EXPECT_EQ(run.exitCode, 23) << Log();
    EXPECT_EQ(machine.Read(kSystemIni), kBefore);
    EXPECT_NE(Log().find("The Windows INI file C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI could not be opened (it is missing, "
                         "read-only or in use by another program); its :WININI lines were not applied."),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("Windows INI file C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI was not changed"), std::string::npos)
        << Log();
}

}  // namespace

// The change lines of one INI file's write-back go into the log together: an install that
// makes 200 changes opens the log for writing no more often than one that makes 10, and
// every change has its line, in the profile's order.
TEST(WindowsIniLog, ChangeLinesOfOneWriteBackCostOneOpenOfTheLog) {
    struct Run {
        size_t logOpens = 0;
        std::vector<std::string> changeLines;
    };
    auto install = [](int changes) {
        scenario::Machine machine;
        machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n");
        std::string ini, profile = ":KEY\r\nKEY1\r\n:WININI\r\nSYSTEM.INI\r\n";
        for (int i = 0; i < changes; ++i) {
            ini += "[s" + std::to_string(i) + "]\r\nkey=old\r\n";
            profile += "s" + std::to_string(i) + " key new" + std::to_string(i) + "\r\n";
        }
        machine.Write(kSystemIni, ini);
        machine.Write("C:\\DRV\\DISK1\\VGA.DSP", profile);
        const std::string points = machine.Dir() + "/points";
        scenario::RunResult result =
            machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:C:\\DRV"}, "", {{"KYR_FAULT_COUNT", points}});
        EXPECT_EQ(result.exitCode, 0) << machine.Read(kLog);
        Run run;
        // One record of 48 bytes a point: the program in 15 characters, a blank, the call.
        const std::string records = scenario::ReadHostFile(points);
        for (size_t at = 0; at + 48 <= records.size(); at += 48)
            if (records.compare(at, 25, "VIDBATCH        OpenFile ") == 0) ++run.logOpens;
        const std::string iniChange = "Vidmount Change: set " + std::string(kSystemIni);
        for (const std::string& line : scenario::Lines(machine.Read(kLog)))
            if (line.rfind(iniChange, 0) == 0) run.changeLines.push_back(line);
        return run;
    };
    const Run few = install(10), many = install(200);
    EXPECT_GT(few.logOpens, 0u);
    EXPECT_EQ(many.logOpens, few.logOpens);
    ASSERT_EQ(many.changeLines.size(), 200u);
    for (int i : {0, 199})
        EXPECT_EQ(many.changeLines[i], "Vidmount Change: set " + std::string(kSystemIni) + " [s" + std::to_string(i) +
                                           "] key from \"old\" to \"new" + std::to_string(i) + "\"");
}
