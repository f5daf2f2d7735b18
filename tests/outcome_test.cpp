// Scenario tests of a run's outcome: every failure ends with its exit code and a log line that
// says why, a run that left something undone ends with 23, and source paths are searched as
// the user wrote them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace {

using scenario::Lines;
using scenario::StepLines;
using scenario::Joined;
using scenario::HasLine;

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
const char kCatalog[] = "C:\\KYR\\INSTALL\\TEST.DSC";
// After the disk count 1 come the five words of the one disk. KEY1 is the key its profile must
// carry and DISK1 the subdirectory added to the source, so /S:D:\DRV is searched as
// D:\DRV\DISK1\*.DSP.
const char kOneDisk[] = "VGA1 \"\" VGA 0 1 KEY1 \"\" \"Display Disk 1\" DISK1 \"\"\n";

// The body is appended as it stands, so it must bring its own section lines and CR LF endings.
// With the default empty body the profile can still be chosen by its key but asks for no change.
std::string Profile(const std::string& key, const std::string& body = "") {
    return ":KEY\r\n" + key + "\r\n:TITLE\r\nTest profile\r\n" + body;
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    // Runs once the drive D and the catalogue are in place, just before the installer under test.
    // It returns null unless another process has to stay around during the run.
    std::function<std::unique_ptr<scenario::Background>(scenario::Machine&)> prepare;
    int exitCode;
    std::string logged;        // a line the log must hold
    std::string lastLine;      // the log's last line; empty: not checked
};

TEST(Outcome, EveryFailureEndsWithItsExitCodeAndSaysWhyInTheLog) {
    const std::vector<std::string> keys = {"/PK:VGA", "/SK:None"};
    // Copies the common keys for each case, so one case's switches never reach another:
    // with({"/S:D:\\NOPE"}) gives /PK:VGA /SK:None /S:D:\NOPE.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = keys;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    auto nothing = [](scenario::Machine&) { return std::unique_ptr<scenario::Background>(); };
    auto profile = [](const std::string& body) {
        // The body is captured by value because this lambda runs later, in the loop, when the
        // parameter of the outer lambda is long gone.
        return [body](scenario::Machine& machine) {
            machine.Write("D:\\DRV\\DISK1\\ONE.DSP", Profile("KEY1", body));
            return std::unique_ptr<scenario::Background>();
        };
    };
    const std::string undone = "Vidmount finished, but not everything was installed: ";
    // The cases with exit code 23 run to their end, so the cause is expected twice: in a line of
    // its own and again in the closing summary. The cases with 7, 3 and 8 stop early and have no
    // such summary.
    const FailureCase cases[] = {
        {"bad source path", with({"/S:D:\\NOPE"}), nothing, 23, "The source directory is not valid.",
         undone + "the disk DISK1 (source directory D:\\NOPE not valid)"},
        {"missing drive", with({"/S:Q:\\DRV"}), nothing, 23, "The drive specified does not exist.",
         undone + "the disk DISK1 (source directory Q:\\DRV not valid)"},
        {"empty diskette drive", with({"/S:A:\\DRV"}), nothing, 23, "The source drive is not ready.",
         undone + "the disk DISK1 (source directory A:\\DRV not valid)"},
        {"malformed assignment", with({"/S:D:\\DRV"}), profile(":CONFIG\r\nSET A=1\r\n:SET_RESOLUTION\r\nDEPTH=8\r\n"),
         23, "The profile D:\\DRV\\DISK1\\ONE.DSP was not carried out: the line \"DEPTH=8\" is not a valid assignment.",
         undone + "the profile D:\\DRV\\DISK1\\ONE.DSP (the line \"DEPTH=8\" is not a valid assignment)"},
        {"missing :RUN program", with({"/S:D:\\DRV"}), profile(":RUN\r\nNOPROG.EXE /Q\r\n"), 23,
         "The program NOPROG.EXE of a :RUN line was not run: it cannot be found.",
         undone + "the :RUN program NOPROG.EXE (it cannot be found)"},
        {"missing profile library", with({"/S:D:\\DRV"}),
         [](scenario::Machine& machine) {
             // The library is deleted through its host path. Nothing is written to D:\DRV here,
             // yet 7 is expected and not 23, so a library that cannot be bound has to end the run
             // before the source is judged.
             std::filesystem::remove(machine.Host("C:\\KYR\\DLL\\DESKSEED.DLL"));
             return std::unique_ptr<scenario::Background>();
         },
         7,
         "The profile library (DESKLIB, or DESKSEED from \\KYR\\DLL\\DESKSEED.DLL or the LIBPATH) cannot be bound: "
         "error 2, SYS0002: The file DESKSEED.DLL cannot be found.",
         "Vidmount Init Error"},
        {"switch error", with({"/S:D:\\DRV", "/X:1"}), nothing, 3,
         "Vidmount Switch Error: the argument /X:1 is not a valid switch.", ""},
        {"second installer", with({"/S:D:\\DRV"}),
         [](scenario::Machine& machine) {
             // A first installer waits for its diskette in drive A.
             std::unique_ptr<scenario::Background> first =
                 machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None", "/S:A:\\"});
             scenario::WaitFor([&] {
                 return machine.Read(kLog).find("waiting for the diskette") != std::string::npos;
             });
             return first;
         },
         8, "The queue \\queues\\transsem exists: another installer runs on this machine.", ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Machine machine;
        machine.AddDrive('D', "fixed");
        machine.Write(kCatalog, kOneDisk);
        // This comes after the catalogue is written, since the case with two installers starts one
        // here that reads it. Being declared after the machine, the background process is
        // destroyed before the machine it runs on.
        std::unique_ptr<scenario::Background> other = c.prepare(machine);

        scenario::RunResult run = machine.Vidbatch(c.args);

        // StepLines leaves out the lines that mark the run's start and end, so back() below is the
        // last step and not the "Vidmount Run Ended" line.
        std::vector<std::string> log = StepLines(machine.Read(kLog));
        EXPECT_EQ(run.exitCode, c.exitCode) << Joined(log);
        EXPECT_TRUE(HasLine(log, c.logged)) << Joined(log);
        if (!c.lastLine.empty()) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), c.lastLine);
        }
        EXPECT_EQ(run.err, "") << "nothing on standard error when it is no terminal";
    }
}

TEST(Outcome, ALogThatCannotBeWrittenEndsTheRunBeforeAnyChange) {
    // The first case names the missing directory outright. In the second, /T:D moves the default
    // log to D:, where this test makes no \KYR\INSTALL.
    struct Case {
        const char* logSwitch;   // the switch that names a log whose directory is missing
        const char* log;
    } cases[] = {
        {"/L:C:\\NODIR\\X.LOG", "C:\\NODIR\\X.LOG"},
        {"/T:D", "D:\\KYR\\INSTALL\\VIDMOUNT.LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logSwitch);
        scenario::Machine machine;
        machine.AddDrive('D', "fixed");
        machine.Write(kCatalog, kOneDisk);
        // A profile that would be chosen and would add SET A=1. Without it, the empty CONFIG.SYS
        // checked at the end would prove nothing.
        machine.Write("D:\\DRV\\DISK1\\ONE.DSP", Profile("KEY1", ":CONFIG\r\nSET A=1\r\n"));

        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV", c.logSwitch});

        EXPECT_EQ(run.exitCode, 24);
        // With no log to write to, the cause goes to standard error. The whole text is compared,
        // including both the KYR path and the host path it maps to.
        EXPECT_EQ(run.err, std::string("VIDBATCH: the install log ") + c.log + " (" + machine.Host(c.log) +
                               ") could not be written: the path was not found (error 3)\n");
        EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "") << "nothing was installed";
    }
}

struct SourceCase {
    const char* name;
    bool doubleByte;                 // the machine uses code page 932
    std::string catalogue;
    std::vector<std::string> files;  // KYR paths (names in UTF-8) of the profiles, key by position
    std::string source;              // the /S: value, in the machine's code page
    // The expected search lines, one for each disk of the record and in the order of the disks.
    std::vector<std::string> searched;
    int exitCode;
};

TEST(Outcome, SourcePathsAreSearchedAsTheUserWroteThem) {
    // In code page 932 the bytes 0x95 0x5C are one character, shown on the host as U+8868; the
    // bytes 0x89 0x61 and 0x89 0x41 are two other characters.
    const std::string hyo = "\x95\x5C";
    // The first disk's subdirectory is an unquoted word ending in the byte 0x5C. The blank after
    // \x5C also ends the hex escape in this literal.
    const char* const twoDisks =
        "VGA2 \"\" VGA 0 2 KEY1 \"\" \"Disk 1\" \x95\x5C \"\" KEY2 \"\" \"Disk 2\" DISK2 \"\"\n";
    // The drive letter is put in upper case, and a blank in the catalogue's "DISK 1" becomes
    // DISK_1 while the one in the user's MY DRV stays. For a source ending in 0x95 0x5C a
    // separator must still be added, as that last byte is no backslash. For 0x89 0x61,
    // upper-casing the second byte to 0x41 would name another directory.
    const SourceCase cases[] = {
        {"a blank in the source", false, "VGA1 \"\" VGA 0 1 KEY1 \"\" \"Disk 1\" \"DISK 1\" \"\"\n",
         {"D:\\MY DRV\\DISK_1\\ONE.DSP"}, "D:\\my drv", {"SweepOpen Name D:\\MY DRV\\DISK_1\\*.DSP"}, 0},
        {"a drive alone", false, kOneDisk, {"D:\\DISK1\\ONE.DSP"}, "d:", {"SweepOpen Name D:\\DISK1\\*.DSP"}, 0},
        {"a second byte 0x5C ends the source", true, kOneDisk, {"D:\\表\\DISK1\\ONE.DSP"}, "D:\\" + hyo,
         {"SweepOpen Name D:\\" + hyo + "\\DISK1\\*.DSP"}, 0},
        {"a second byte 0x5C ends the first disk's subdirectory", true, twoDisks,
         {"D:\\DRV\\表\\ONE.DSP", "D:\\DRV\\DISK2\\TWO.DSP"}, "D:\\DRV",
         {"SweepOpen Name D:\\DRV\\" + hyo + "\\*.DSP", "SweepOpen Name D:\\DRV\\DISK2\\*.DSP"}, 0},
        {"a second byte that is a small letter", true, kOneDisk, {"D:\\餌\\DISK1\\ONE.DSP"}, "d:\\\x89\x61",
         {"SweepOpen Name D:\\\x89\x61\\DISK1\\*.DSP"}, 0},
        {"a removable drive not at its root", false, kOneDisk, {"A:\\DRV\\DISK1\\ONE.DSP"}, "A:\\DRV",
         {"SweepOpen Name A:\\DRV\\DISK1\\*.DSP"}, 0},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Machine machine;
        machine.AddDrive('D', "fixed");
        if (c.doubleByte) machine.ReplaceInConf("codepage = 437", "codepage = 932");
        machine.Write(kCatalog, c.catalogue);
        // The position gives the key: the first file gets KEY1 and the second KEY2, matching the
        // order of the disks in twoDisks.
        for (size_t i = 0; i < c.files.size(); ++i)
            machine.Write(c.files[i], Profile("KEY" + std::to_string(i + 1)));
        const std::string trace = machine.Dir() + "/trace.txt";

        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:" + c.source}, "",
                                                   {{"KYR_TRACE", trace}});

        std::vector<std::string> log = StepLines(machine.Read(kLog));
        EXPECT_EQ(run.exitCode, c.exitCode) << Joined(log);
        std::vector<std::string> searched;
        for (const std::string& line : log)
            if (line.rfind("SweepOpen Name ", 0) == 0) searched.push_back(line);
        // Comparing whole vectors also fails on an extra search, a missing one or a changed order.
        EXPECT_EQ(searched, c.searched) << Joined(log);
        // A wait for a key would show in the trace. This matters most for A:\DRV, a removable
        // drive that must be searched without asking for a diskette.
        EXPECT_EQ(scenario::ReadHostFile(trace).find("wait-key"), std::string::npos) << "no diskette prompt";
    }
}

}  // namespace
