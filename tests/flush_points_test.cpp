// Where an install waits for the disk. The unpack runs flush nothing; the installer flushes
// the target file system before it drops an old file it set aside (so that the old file is
// gone only once its new version is on the disk) and once after all transfers of a profile,
// before the start-up files are written: the waits do not grow with the number of files.
// Counted through the fault points' record (KYR_FAULT_COUNT), which names each program's calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/scenario.h"

namespace {

constexpr size_t kRecordSize = 48;   // one record of KYR_FAULT_COUNT

struct Install {
    std::map<std::string, size_t> calls;   // "PROGRAM CALL" -> how often
    std::string log;
};

// Installs `count` driver files (every other one packed) into C:\KYR\MANY, of which the first
// `old` are there already, with a CONFIG.SYS line; counts the flushing calls of every program.
Install RunInstall(int count, int old) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 MANY \"\" \"DISK 1\" DISK1 \"\"\n");
    std::string profile = ":KEY\r\nMANY\r\n:FILES\r\n";
    std::string source = machine.Host("D:\\") + "/SOURCE";
    machine.MakeDir("D:\\SOURCE");
    machine.MakeDir("D:\\DRV\\DISK1");
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d", i);
        std::string content = "driver file " + std::to_string(i) + "\n";
        if (i < old) machine.Write("C:\\KYR\\MANY\\" + std::string(name) + ".DLL", "old " + content);
        if (i % 2 == 0) {
            machine.Write("D:\\SOURCE\\" + std::string(name) + ".DLL", content);
            scenario::RunResult packed =
                machine.Run(scenario::BinPath("kyrpack"), {machine.Host("D:\\DRV\\DISK1") + "/" + name + ".DL_",
                                                           std::string(name) + ".DLL=" + source + "/" + name + ".DLL"});
            EXPECT_EQ(packed.exitCode, 0) << packed.err;
            profile += std::string(name) + ".DL_ C:\\KYR\\MANY\r\n";
        } else {
            machine.Write("D:\\DRV\\DISK1\\" + std::string(name) + ".DLL", content);
            profile += std::string(name) + ".DLL C:\\KYR\\MANY\r\n";
        }
    }
    profile += ":CONFIG\r\nDEVICE=C:\\KYR\\MANY\\F00000.DLL\r\n";
    machine.Write("D:\\DRV\\DISK1\\MANY.DSP", profile);
    std::string countFile = machine.Dir() + "/points.txt";
    scenario::RunResult run =
        machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"}, "", {{"KYR_FAULT_COUNT", countFile}});
    Install install;
    install.log = machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.LOG");
    EXPECT_EQ(run.exitCode, 0) << run.err << install.log;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C:\\KYR\\MANY\\F%05d.DLL", i);
        EXPECT_EQ(machine.Read(name), "driver file " + std::to_string(i) + "\n") << name;
    }
    std::string records = scenario::ReadHostFile(countFile);
    for (size_t at = 0; at + kRecordSize <= records.size(); at += kRecordSize) {
        std::string program = records.substr(at, 15), call = records.substr(at + 16, 31);
        program.resize(program.find_last_not_of(' ') + 1);
        call.resize(call.find_last_not_of(' ') + 1);
        if (call == "AtomicFlush" || call == "FlushFileSystem") ++install.calls[program + " " + call];
    }
    return install;
}

TEST(FlushPoints, OnePerOldFileDroppedAndOneAtTheCommitPointNoneInTheUnpackRuns) {
    struct Case {
        int count, old;
    };
    for (Case c : {Case{6, 0}, Case{40, 0}, Case{40, 3}}) {
        SCOPED_TRACE("files " + std::to_string(c.count) + ", old " + std::to_string(c.old));
        Install install = RunInstall(c.count, c.old);
        EXPECT_EQ(install.calls["UNPACK AtomicFlush"], 0u);
        EXPECT_EQ(install.calls["UNPACK FlushFileSystem"], 0u);
        EXPECT_EQ(install.calls["VIDBATCH FlushFileSystem"], static_cast<size_t>(c.old) + 1);
    }
}

}  // namespace
