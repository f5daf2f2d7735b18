// Scenario tests of the machine tool: what a new machine holds, and a file held in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scenario.h"

namespace {

TEST(MachineTool, CreateMakesACompleteMachine) {
    scenario::Machine machine;
    for (const char* path : {"C:\\KYR\\DLL\\DESKSEED.DLL", "C:\\KYR\\INSTALL\\VIDBATCH.EXE", "C:\\KYR\\UNPACK.EXE",
                             "C:\\KYR\\SYSTEM\\QVO001.MSG", "C:\\CONFIG.SYS"})
        EXPECT_TRUE(machine.Exists(path)) << path;
    // The existence check above has shown that the file is there; this one shows that it is empty.
    EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "");
    EXPECT_FALSE(std::filesystem::exists(machine.Dir() + "/drive_a")) << "no diskette in drive A";
    for (const char* profile : {"C:\\KYR\\KYR.INI", "C:\\KYR\\KYRSYS.INI"}) {
        scenario::RunResult shown = machine.Deskini(profile, {});
        EXPECT_EQ(shown.exitCode, 0) << profile << ": " << shown.err;
        EXPECT_EQ(shown.out, "") << profile << " is empty";
    }
}

// The Machine constructor has already made a machine in this directory, so the second create must
// fail and leave machine.conf byte for byte as it was.
TEST(MachineTool, CreateRefusesAnExistingMachine) {
    scenario::Machine machine;
    std::string before = scenario::ReadHostFile(machine.Dir() + "/machine.conf");
    scenario::RunResult again = machine.Run(scenario::BinPath("kyrmachine"), {"create", machine.Dir()});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.err.find("already holds a machine"), std::string::npos) << again.err;
    EXPECT_EQ(scenario::ReadHostFile(machine.Dir() + "/machine.conf"), before);
}

// The same verstamp command runs twice, once during the hold and once after it, so the hold alone
// accounts for the different exit codes.
TEST(MachineTool, HeldFileIsInUseUntilTheHoldEnds) {
    scenario::Machine machine;
    // 40 + 128 = 168 bytes, all zero except byte 33. The count has to be given to the constructor,
    // as a literal would end at its first zero byte.
    std::string level(40 + 128, '\0');
    level[33] = 40;
    machine.Write("C:\\SYSLEVEL.KYR", level);
    std::unique_ptr<scenario::Background> hold =
        machine.Start(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), "C:\\SYSLEVEL.KYR"});
    // The hold runs in the background. Without waiting for its message, verstamp could get to the
    // file before it is held.
    ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output() == "holding C:\\SYSLEVEL.KYR\n"; })) << hold->Output();

    EXPECT_EQ(machine.Run(scenario::BinPath("verstamp"), {"C:\\SYSLEVEL.KYR", "NEW0001"}).exitCode, 32);
    EXPECT_EQ(machine.Read("C:\\SYSLEVEL.KYR"), level);

    // The end of its input is what makes the tool let go. Wait() must return before the next
    // stamp, or the two would race for the file.
    hold->CloseInput();
    EXPECT_EQ(hold->Wait().exitCode, 0);
    EXPECT_EQ(machine.Run(scenario::BinPath("verstamp"), {"C:\\SYSLEVEL.KYR", "NEW0001"}).exitCode, 0);
    // The name has seven characters and the field read here eight, offsets 47 to 54; the last one
    // is filled with an underscore.
    EXPECT_EQ(machine.Read("C:\\SYSLEVEL.KYR").substr(47, 8), "NEW0001_");
}

TEST(MachineTool, HoldOfAMissingFileFails) {
    scenario::Machine machine;
    scenario::RunResult run =
        machine.Run(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), "C:\\NONE.TXT"});
    EXPECT_NE(run.exitCode, 0);
    // The error number is checked as well, because a nonzero exit code alone would also fit a
    // failure for some other reason.
    EXPECT_NE(run.err.find("error 2"), std::string::npos) << run.err;
}

// Here there is no machine.conf, unlike in CreateRefusesAnExistingMachine: the refusal must come
// from the directory's content alone, and no file in it may change.
TEST(MachineTool, CreateRefusesADirectoryThatHoldsAnything) {
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char dir[] = "/tmp/kyrmachinetool.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    std::filesystem::create_directories(root + "/drive_c/KYR");
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the tool starts. The directories must exist by then, as a stream does not create
    // them.
    std::ofstream(root + "/drive_c/CONFIG.SYS") << "DEVICE=C:\\KEEP.SYS\r\n";
    std::ofstream(root + "/drive_c/KYR/KYR.INI") << "kept";

    scenario::Machine machine;   // only for running the tool
    scenario::RunResult run = machine.Run(scenario::BinPath("kyrmachine"), {"create", root});

    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("is not empty"), std::string::npos) << run.err;
    EXPECT_EQ(scenario::ReadHostFile(root + "/drive_c/CONFIG.SYS"), "DEVICE=C:\\KEEP.SYS\r\n");
    EXPECT_EQ(scenario::ReadHostFile(root + "/drive_c/KYR/KYR.INI"), "kept");
    EXPECT_FALSE(std::filesystem::exists(root + "/machine.conf"));
    // This directory lies outside the one that `machine` uses, so the test removes it itself.
    std::filesystem::remove_all(root);
}

// Every file of a machine directory and its bytes, by path below the directory.
std::map<std::string, std::string> Files(const std::string& dir) {
    // Only regular files get a key, such as "drive_c/CONFIG.SYS"; a new empty directory would
    // therefore not show in a comparison of two maps.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] = scenario::ReadHostFile(entry.path().string());
    return files;
}

// Puts recognizable texts in files that refresh must keep and in two of the programs it must
// replace, then compares the whole machine directory before and after.
TEST(MachineTool, RefreshPutsTheBuildProgramsOnAMachineAndChangesNothingElse) {
    scenario::Machine machine;
    machine.Write("C:\\CONFIG.SYS", "DEVICE=C:\\KEEP.SYS\r\n");
    machine.Write("C:\\KYR\\INSTALL\\VIDMOUNT.LOG", "an earlier run\r\n");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n");
    // Changes machine.conf from what create wrote, so that a refresh that wrote the file anew
    // would be noticed.
    machine.AppendConf("[drives.D]\npath = \"drive_d\"\n");
    machine.Write("C:\\KYR\\INSTALL\\VIDBATCH.EXE", "an old installer");
    machine.Write("C:\\KYR\\DLL\\DESKSEED.DLL", "an old library");
    // Pairs each place on the machine with the build's file whose bytes must be there after the
    // refresh.
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"drive_c/KYR/INSTALL/VIDBATCH.EXE", scenario::BinPath("vidbatch")},
        {"drive_c/KYR/DLL/DESKSEED.DLL", scenario::BinPath("../lib/deskseed.so")},
        {"drive_c/KYR/UNPACK.EXE", scenario::BinPath("unpack")},
    };
    // Has to follow all the writes above and precede the refresh, or the set-up itself would count
    // as a change.
    std::map<std::string, std::string> before = Files(machine.Dir());

    scenario::RunResult run = machine.Run(scenario::BinPath("kyrmachine"), {"refresh", machine.Dir()});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> after = Files(machine.Dir());
    for (const auto& [place, build] : programs) {
        // Covers a build without the unpack program; the message asked for names that one only.
        // The key is not erased from `before`, so the last comparison also demands that the
        // machine had no such file earlier.
        if (!std::filesystem::exists(build)) {
            EXPECT_NE(run.err.find("the build has no unpack program"), std::string::npos) << run.err;
            EXPECT_EQ(after.count(place), 0u) << place;
            continue;
        }
        EXPECT_EQ(after[place], scenario::ReadHostFile(build)) << place;
        // The output must name each replaced program by its file name alone, such as "UNPACK.EXE"
        // for "drive_c/KYR/UNPACK.EXE".
        EXPECT_NE(run.out.find(place.substr(place.rfind('/') + 1)), std::string::npos) << run.out;
        // Taken out of both maps, since a replaced program is meant to differ; what remains must
        // be equal.
        before.erase(place);
        after.erase(place);
    }
    // These are left out on both sides. Erasing a key that is not in the map does nothing, so it
    // does not matter whether the files exist.
    after.erase(".io/in");
    after.erase(".io/out");
    after.erase(".io/err");
    before.erase(".io/in");
    before.erase(".io/out");
    before.erase(".io/err");
    EXPECT_EQ(after, before) << "every other file is as it was";
    // Equal bytes do not show that the programs start; the expected exit code 3 does, as the texts
    // written over them above could not give it.
    EXPECT_EQ(machine.Vidbatch({"/X"}).exitCode, 3) << "the refreshed installer and library run";
}

TEST(MachineTool, RefreshNeedsAMachine) {
    scenario::Machine machine;
    const std::string nowhere = machine.Dir() + "/nowhere";
    scenario::RunResult run = machine.Run(scenario::BinPath("kyrmachine"), {"refresh", nowhere});
    EXPECT_EQ(run.exitCode, 125);
    EXPECT_FALSE(run.err.empty());
    // A refused refresh must not create the directory it was given.
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace

namespace {

// Every host tool answers -h and --help alike: its usage on standard output, nothing on
// standard error, exit code 0, also where no machine exists.
TEST(HostTools, HelpGivesTheUsageOnStandardOutput) {
    struct Tool {
        const char* program;
        const char* usageStart;   // the usage's first words
        const char* mentions;     // a command the usage must show
    };
    // usageStart has to open the output, while `mentions` may stand anywhere in it. A tool whose
    // usage text changes needs its row changed too.
    const Tool tools[] = {
        {"kyrmachine", "usage: kyrmachine create DIR", "kyrmachine result DIR"},
        {"kyrpack", "usage: kyrpack OUT STORED=HOSTFILE...", "kyrpack OUT --list"},
        {"unpack", "usage: unpack SOURCE /SHOW", "unpack SOURCE TARGET"},
        {"deskini", "usage: deskini FILE", "deskini --help"},
    };
    scenario::Machine machine;
    // Points the tools at a directory that does not exist, so one that looked for its machine
    // before it handled the option would fail here.
    const std::map<std::string, std::string> noMachine = {{"KYR_MACHINE", machine.Dir() + "/none"}};
    for (const Tool& tool : tools) {
        for (const char* option : {"-h", "--help"}) {
            SCOPED_TRACE(std::string(tool.program) + " " + option);
            scenario::RunResult help = machine.Run(scenario::BinPath(tool.program), {option}, "", noMachine);
            EXPECT_EQ(help.exitCode, 0) << help.err;
            // rfind with position 0 tries only the start of the text, so 0 means that the output
            // begins with the usage.
            EXPECT_EQ(help.out.rfind(tool.usageStart, 0), 0u) << help.out;
            EXPECT_NE(help.out.find(tool.mentions), std::string::npos) << help.out;
            EXPECT_EQ(help.err, "");
        }
    }
}

// kyrmachine result reads the run result the installer left and shows it as a table; without
// one it says so in words.
TEST(MachineTool, ResultShowsTheLastRunAndSaysWhenThereIsNone) {
    scenario::Machine machine;
    // Must run before any installation, while the new machine still has no run result.
    scenario::RunResult none = machine.Run(scenario::BinPath("kyrmachine"), {"result", machine.Dir()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("kyrmachine: no run result C:\\KYR\\INSTALL\\VIDMOUNT.JSON"), std::string::npos) << none.err;

    machine.Write("C:\\KYR\\INSTALL\\QR.DSC", "QR \"\" VGA 0 1 QR \"\" \"\" QR \"\"\r\n");
    machine.AddDrive('D', "fixed");
    machine.Write("D:\\QR\\QR.DSP", ":KEY\r\nQR\r\n:CONFIG\r\nSET QR=1\r\n");
    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    scenario::RunResult shown = machine.Run(scenario::BinPath("kyrmachine"), {"result", machine.Dir()});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // The expected text stops after the label "started" because the time behind it differs from
    // run to run. Labels are padded to 11 characters, here 7 + 4, and the other rows checked below
    // follow the same width.
    EXPECT_EQ(shown.out.rfind("outcome    installed, exit code 0\nstarted    ", 0), 0u) << shown.out;
    EXPECT_NE(shown.out.find("command    C:\\KYR\\INSTALL\\VIDBATCH.EXE /PK:VGA /SK:None /S:D:\\\n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("entry      primary: QR (VGA, chip 0), primary key VGA, no manufacturer code (/MC:)"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("disk       primary QR: carried out, D:\\QR\\QR.DSP\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("log        C:\\KYR\\INSTALL\\VIDMOUNT.LOG\n"), std::string::npos) << shown.out;

    // Valid JSON with another format number. The exit code is 1 as for a missing result, so only
    // the message tells the two cases apart.
    machine.Write("C:\\KYR\\INSTALL\\VIDMOUNT.JSON", "{\"format\": 7}");
    scenario::RunResult other = machine.Run(scenario::BinPath("kyrmachine"), {"result", machine.Dir()});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("is not of format 1"), std::string::npos) << other.err;
}

}  // namespace
