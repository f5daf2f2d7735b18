// How often an install reads a directory's entries from the host, counted through the trace's
// "read-dir" lines of the installer and every unpack run it starts. Each driver file is
// written by an unpack run of its own, a process that reads its target directory once; the
// installer reads each directory once however many files it looks up there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace {

namespace fs = std::filesystem;

struct Reads {
    size_t total = 0;
    size_t targets = 0;   // of the two target directories
};

// Installs a medium of `count` driver files, every other one packed, into two directories, and
// counts the directory reads of the whole run.
Reads CountInstallReads(int count) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 MANY \"\" \"DISK 1\" DISK1 \"\"\n");
    std::string profile = ":KEY\r\nMANY\r\n:FILES\r\n";
    std::string source = machine.Host("D:\\") + "/SOURCE";
    fs::create_directories(source);
    machine.MakeDir("D:\\DRV\\DISK1");
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d", i);
        std::string dir = i % 4 < 2 ? "T1" : "T2";
        std::string content = "driver file " + std::to_string(i) + "\n";
        if (i % 2 == 0) {
            std::string plain = source + "/" + name + ".DLL";
            FILE* file = std::fopen(plain.c_str(), "wb");
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
            scenario::RunResult packed =
                machine.Run(scenario::BinPath("kyrpack"), {machine.Host("D:\\DRV\\DISK1") + "/" + name + ".DL_",
                                                           std::string(name) + ".DLL=" + plain});
            EXPECT_EQ(packed.exitCode, 0) << packed.err;
            profile += std::string(name) + ".DL_ C:\\KYR\\MANY\\" + dir + "\r\n";
        } else {
            machine.Write("D:\\DRV\\DISK1\\" + std::string(name) + ".DLL", content);
            profile += std::string(name) + ".DLL C:\\KYR\\MANY\\" + dir + "\r\n";
        }
    }
    machine.Write("D:\\DRV\\DISK1\\MANY.DSP", profile);
    std::string trace = machine.Dir() + "/trace.txt";
    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"}, "", {{"KYR_TRACE", trace}});
    EXPECT_EQ(run.exitCode, 0) << run.err << scenario::Joined(scenario::Lines(machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.LOG")));
    EXPECT_EQ(machine.Read("C:\\KYR\\MANY\\T2\\F00003.DLL"), "driver file 3\n");
    EXPECT_EQ(machine.Read("C:\\KYR\\MANY\\T1\\F00004.DLL"), "driver file 4\n");

    Reads reads;
    std::vector<std::string> targets = {"read-dir " + machine.Host("C:\\KYR\\MANY\\T1"),
                                        "read-dir " + machine.Host("C:\\KYR\\MANY\\T2")};
    std::istringstream lines(scenario::ReadHostFile(trace));
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind("read-dir ", 0) != 0) continue;
        ++reads.total;
        for (const std::string& target : targets)
            if (text == target) ++reads.targets;
    }
    return reads;
}

TEST(DirectoryReads, AtMostOnePerFileAndTheInstallersOwnDoNotGrow) {
    Reads small = CountInstallReads(500);
    Reads large = CountInstallReads(2000);
    ASSERT_GT(small.total, 0u) << "the trace counts directory reads";
    // 1,500 more files: at most one read each, by the unpack run that writes it.
    EXPECT_LE(large.total - small.total, 1500u) << small.total << " reads at 500 files, " << large.total << " at 2000";
    // Everything else (the installer's own reads, every other directory) stays the same.
    EXPECT_EQ(large.total - large.targets, small.total - small.targets);
}

}  // namespace
