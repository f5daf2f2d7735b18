// Scenario tests of the installer's run sequence: logs, target drive, switches, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scenario.h"

namespace {

using scenario::Lines;
using scenario::StepLines;

// It has no drive letter because /T: moves the log between drives; LogOn puts the letter in front,
// so 'D' gives D:\KYR\INSTALL\VIDMOUNT.LOG.
const char kLog[] = "\\KYR\\INSTALL\\VIDMOUNT.LOG";

std::string LogOn(const scenario::Machine& machine, char drive) {
    return machine.Read(std::string(1, drive) + ":" + kLog);
}

TEST(RunSequence, TargetDriveMovesTheLogAfterTheFirstLine) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    // The directory must exist on the target drive before the run. Without it the log could not be
    // written there and the run would end with 24 instead of reaching the source.
    machine.MakeDir("D:\\KYR\\INSTALL");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    scenario::RunResult run = machine.Vidbatch({"/T:d", "/PK:VGA", "/S:D:\\NOWHERE"});

    EXPECT_EQ(run.exitCode, 23) << run.err;   // the disk's source does not exist
    // Equality, not a search: the startup line is written before the log moves, and nothing may
    // follow it on C:. The switch is given as /T:d, so a small drive letter has to work too.
    EXPECT_EQ(StepLines(LogOn(machine, 'C')), std::vector<std::string>{"Vidmount Response File Startup"});
    std::vector<std::string> target = StepLines(LogOn(machine, 'D'));
    // The assertion stops the test before the indexes below. On a shorter log, size() - 2 could
    // wrap round, since size() is unsigned.
    ASSERT_GE(target.size(), 4u) << run.err;
    EXPECT_EQ(target[0], "Vidmount Successful Init");
    EXPECT_EQ(target[1], "Vidmount Args:");
    EXPECT_EQ(target[2], "PrimaryKey->VGA");
    // The line is last but one because a run with something left undone adds its summary after it.
    EXPECT_EQ(target[target.size() - 2], "Vidmount After Child Application");
}

TEST(RunSequence, LogSwitchTakesEveryLineAfterTheSecondPass) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.MakeDir("D:\\KYR\\INSTALL");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    // With both switches one run writes three logs: the startup line on C:, the line on the
    // successful init on D:, and the rest from "Vidmount Args:" on in C:\OTHER.LOG.
    scenario::RunResult run = machine.Vidbatch({"/T:D", "/PK:VGA", "/L:C:\\OTHER.LOG", "/S:C:\\NOWHERE"});

    EXPECT_EQ(StepLines(LogOn(machine, 'C')), std::vector<std::string>{"Vidmount Response File Startup"});
    std::vector<std::string> target = StepLines(LogOn(machine, 'D'));
    ASSERT_FALSE(target.empty()) << run.err;
    EXPECT_EQ(target.back(), "Vidmount Successful Init") << run.err;
    std::vector<std::string> other = StepLines(machine.Read("C:\\OTHER.LOG"));
    ASSERT_GE(other.size(), 5u);
    EXPECT_EQ(other[0], "Vidmount Args:");
    EXPECT_EQ(other[1], "PrimaryKey->VGA");
    // Without /MC: the manufacturer code is logged as -1.
    EXPECT_EQ(other[2], "Manufacturer Code->-1");
    EXPECT_EQ(other[3], "Source Drive->C:\\NOWHERE");
}

TEST(RunSequence, SwitchErrorEndsWithItsExitCodeAndSystemMessage) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/H:5"});

    EXPECT_EQ(run.exitCode, 3);
    std::vector<std::string> log = StepLines(LogOn(machine, 'C'));
    // Exactly four steps: the startup line, the successful init, the switch error and the system
    // message. A fifth would mean that the run went on after the bad switch.
    ASSERT_EQ(log.size(), 4u) << machine.Read(std::string("C:") + kLog);
    EXPECT_EQ(log[1], "Vidmount Successful Init");
    EXPECT_EQ(log[2], "Vidmount Switch Error: the argument /H:5 is not a valid switch.");
    EXPECT_NE(log[3].find("0001"), std::string::npos) << "system message 1: " << log[3];
}

TEST(RunSequence, ResponseFileIsReadOnlyWithoutPrimaryKey) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    // Without /PK: the response file has to be opened, so a missing one is fatal and gives 27.
    scenario::RunResult missing = machine.Vidbatch({"/R:C:\\NONE.RSP"});
    EXPECT_EQ(missing.exitCode, 27);
    std::vector<std::string> log = StepLines(LogOn(machine, 'C'));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("0010"), std::string::npos) << "system message 10: " << log.back();
    EXPECT_NE(log.back().find("C:\\NONE.RSP"), std::string::npos) << "names the file: " << log.back();

    // With /PK: the response file is never opened, so a missing one does not matter.
    machine.Write(std::string("C:") + kLog, "");
    scenario::RunResult keyed = machine.Vidbatch({"/R:C:\\NONE.RSP", "/PK:VGA", "/S:C:\\NOWHERE"});
    EXPECT_EQ(keyed.exitCode, 23) << StepLines(LogOn(machine, 'C')).back();   // it ends at the missing source

    machine.Write("C:\\RESPONSE.RSP", "Display = VGA\r\n");
    // Emptying the log before the next run keeps lines of the earlier runs out of it.
    machine.Write(std::string("C:") + kLog, "");
    // The file is found and read, so 27 does not come back. The run gets as far as choosing an
    // entry and ends there with 12, before the missing source could give 23.
    EXPECT_EQ(machine.Vidbatch({"/R:C:\\RESPONSE.RSP", "/S:C:\\NOWHERE"}).exitCode, 12)
        << "a readable response file lets the run go on to adapter selection (no /PK: matches nothing)";
}

// Each catalogue fault gives its message, then a line naming the catalogue, the record's line
// and what is wrong with it; a quote left open is warned of with its line.
TEST(RunSequence, CatalogueFailuresEndStartUpWithTheirMessage) {
    const std::string kFile = "The catalogue C:\\KYR\\INSTALL\\TEST.DSC";
    const std::string kNotValid = "The file, TEST.DSC, is not a valid profile control file.";
    const std::string kCount =
        "Vidmount detected an invalid argument count in a configuration file (.DSC).  Check the configuration file(s).";
    struct Case {
        const char* name;
        std::string catalogue;   // empty: no catalogue file at all
        // The lines in log order: the message, then the detail with the catalogue's path. A
        // warning, where there is one, stands before both and makes three.
        std::vector<std::string> logged;
    } cases[] = {
        {"none", "", {"No configuration files (.DSC) were found.  Make sure the configuration files are in the DPATH."}},
        {"argument count", "VGA1 \"\" VGA 0 0\n",
         {kCount, kFile + ", the record \"VGA1\" on line 1: the disk count \"0\" is not a whole number of 1 or more "
                          "(after 0 arguments)."}},
        {"bad disk count", "* the entries\nVGA1 \"\" VGA 0 1 K \"\" \"\" \"\" \"\"\nVGA2 \"\" VGA 0 two K \"\" \"\" \"\" \"\"\n",
         {kCount, kFile + ", the record \"VGA2\" on line 3: the disk count \"two\" is not a whole number of 1 or "
                          "more (after 0 arguments)."}},
        {"chip code", "S1 \"\" SVGA 1 12 1 K \"\" \"\" \"\" \"\"\n",
         {kCount, kFile + ", the record \"S1\" on line 1: the chip code \"12\" of a Super VGA entry is not from 1 to "
                          "10."}},
        {"comments only", "* nothing but a comment\n", {kNotValid, kFile + " holds no record."}},
        {"cut short", "VGA1 \"\" VGA 0 1 VGAKEY \"\"\n",
         {kNotValid, kFile + ", the record \"VGA1\" on line 1: the file ends within disk 1 of 1 (each disk has five "
                             "words)."}},
        {"unbalanced quote", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"Disk 1 DISK1 \"\"\n",
         {"Vidmount Warning: the catalogue C:\\KYR\\INSTALL\\TEST.DSC has a quote left open on line 1; it is taken "
          "to end with the line.",
          kNotValid, kFile + ", the record \"VGA1\" on line 1: the file ends within disk 1 of 1 (each disk has five "
                             "words)."}},
        {"adapter type", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"\" \"\" \"\"\n\nVGA2 \"\" VGB 0 1 VGAKEY \"\" \"\" \"\" \"\"\n",
         {"Vidmount detected an invalid adapter type in a configuration file (.DSC).  Check the configuration file(s).",
          kFile + ", the record \"VGA2\" on line 3: unknown adapter type \"VGB\"."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario::Machine machine;
        // An empty text means that no file is written, which gives a different message from a file
        // that exists but holds only comments.
        if (!c.catalogue.empty()) machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", c.catalogue);
        scenario::RunResult run = machine.Vidbatch({"/PK:VGA"});
        EXPECT_EQ(run.exitCode, 7);
        std::vector<std::string> expected = {"Vidmount Response File Startup"};
        expected.insert(expected.end(), c.logged.begin(), c.logged.end());
        expected.push_back("Vidmount Init Error");
        // Between the run's first and last line, exactly these.
        std::vector<std::string> log = Lines(LogOn(machine, 'C'));
        // Guards log[1], the erase and the pop_back below, which need both the start and the end
        // line of the run.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[1].rfind("Vidmount Run Started ", 0), 0u) << log[1];
        // A copy, because pop_back removes the element that a reference would point to.
        const std::string last = log.back();
        log.erase(log.begin() + 1);
        log.pop_back();
        EXPECT_EQ(log, expected);
        // The run's last line names the same cause: the message and the line at fault.
        const std::string& message = c.logged[c.logged.size() == 3 ? 1 : 0];
        EXPECT_NE(last.find(": exit code 7, failed: " + message), std::string::npos) << last;
        // Where no catalogue was found there is only the message and no record to name.
        if (c.logged.size() > 1) {
            EXPECT_NE(last.find(c.logged.back()), std::string::npos) << last;
        }
        // The result says the same, and that no display was detected yet.
        const nlohmann::json result = nlohmann::json::parse(machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.JSON"));
        EXPECT_EQ(result["exit_code"], 7);
        EXPECT_EQ(result["outcome"], "failed");
        // The text ": exit code 7, failed: " is 23 characters long, so substr yields everything
        // after it. The cause in the result must equal that remainder to the last character.
        EXPECT_EQ(last.substr(last.find(": exit code 7, failed: ") + 23), result["cause"]);
        EXPECT_EQ(result["hardware"]["primary"]["type"], "");
        EXPECT_EQ(result["entries"], nlohmann::json::array());
    }
}

TEST(RunSequence, CatalogueWithoutTheRequestedTypeEndsWith699) {
    scenario::Machine machine;
    // Bare keys belong to the table opened last in the file, so they must be appended before
    // anything that opens another table.
    machine.AppendConf("svga_vendor = 3\nsvga_chip = 0\nsvga_memory = 1024\n");   // under [hardware]
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"VGA DISK\" DISK1 \"\"\n");

    scenario::RunResult run = machine.Vidbatch({"/PK:XGA", "/SK:None"});

    EXPECT_EQ(run.exitCode, 12);
    std::vector<std::string> log = StepLines(LogOn(machine, 'C'));
    ASSERT_FALSE(log.empty());
    // The message names the adapter found in the machine, a Super VGA of vendor 3, and not the XGA
    // that /PK: asked for.
    EXPECT_EQ(log.back(), "Vidmount is not currently configured to install Super Video Graphics Array  (Tseng).");
}

TEST(RunSequence, MissingOrBrokenMachineEndsAt125) {
    scenario::Machine machine;
    // KYR_MACHINE points to a directory that does not exist, so the run has no machine to load. It
    // can only report this on standard error.
    scenario::RunResult missing = machine.Run(scenario::BinPath("vidbatch"), {"/PK:VGA"}, "",
                                              {{"KYR_MACHINE", machine.Dir() + "/nowhere"}});
    EXPECT_EQ(missing.exitCode, 125);
    EXPECT_FALSE(missing.err.empty());

    // The appended table gives drive E a type that is not accepted. The error has to name the
    // table, so that the user can find the entry.
    machine.AppendConf("[drives.E]\ntype = \"floppy\"\n");
    scenario::RunResult broken = machine.Vidbatch({"/PK:VGA"});
    EXPECT_EQ(broken.exitCode, 125);
    EXPECT_NE(broken.err.find("drives.E"), std::string::npos) << broken.err;
    // The configuration is judged before the installer writes its first line, so not even the
    // startup line may exist.
    EXPECT_FALSE(machine.Exists(std::string("C:") + kLog));
}

// The story of a run in its log: the first line with the time, the build, the command line and
// the target drive; warnings for what the switch walk passes over; the hardware and the entry
// chosen with why; the profile; sections passed over; the last line with the outcome.
TEST(RunSequence, LogTellsTheStoryOfTheRun) {
    scenario::Machine machine;
    machine.AppendConf("svga_vendor = 5\nsvga_memory = 2048\n");
    machine.AddDrive('D', "fixed");
    // Two entries of the same type that differ in chip code and key. The detected chip code is 5,
    // but /MC: asks for 3, so the first entry with the key TSENG must win.
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC",
                  "SVGA3 \"\" SVGA 1 3 1 TSENG \"\" \"\" \"\" \"\"\nSVGA5 \"\" SVGA 1 5 1 ATI \"\" \"\" \"\" \"\"\n");
    // Only the last :CONFIG has no condition. The one for SECONDARY fails because the profile
    // serves the primary display, and the one with two modes is logged as a whole, with both
    // conditions in the line.
    machine.Write("D:\\TSENG.DSP", ":KEY\r\nTSENG\r\n:CONFIG :MODE SECONDARY\r\nSET SECOND=1\r\n"
                                    ":CONFIG :MODE DOS :MODE BIDI\r\nSET BIDI=1\r\n:CONFIG\r\nSET FIRST=1\r\n");
    machine.Write("D:\\ATI.DSP", ":KEY\r\nATI\r\n");

    // README and /MC:3x each bring a warning and the run goes on, unlike an unknown switch, which
    // ends it with 3. From 3x the leading 3 is used.
    scenario::RunResult run = machine.Vidbatch({"/PK:SVGA", "README", "/MC:3x", "/SK:None", "/S:D:\\"});

    ASSERT_EQ(run.exitCode, 0) << run.err << machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.LOG");
    const std::vector<std::string> log = Lines(LogOn(machine, 'C'));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Vidmount Response File Startup");
    // Only the first digits of the year are compared, since the time differs on each run.
    EXPECT_EQ(log[1].rfind("Vidmount Run Started 20", 0), 0u) << log[1];
    EXPECT_NE(log[1].find(": VIDBATCH 1.0 (2026-12-20), command line C:\\KYR\\INSTALL\\VIDBATCH.EXE /PK:SVGA README "
                          "/MC:3x /SK:None /S:D:\\, target drive C:"),
              std::string::npos)
        << log[1];
    // Gives the position of the first equal line, or log.size() when there is none, because find
    // then returns end().
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    const std::vector<std::string> story = {
        "Vidmount Successful Init",
        "Vidmount Warning: the argument README does not start with / or - and was ignored.",
        "Vidmount Warning: the manufacturer code of /MC:3x is not a whole number; 3 is used.",
        "Vidmount Args:",
        "Source Drive->D:\\",
        "Vidmount Hardware: primary SVGA of the maker ATI, chip code 5, 2048 KiB of video memory; secondary None",
        "Vidmount Entry (primary): \"SVGA3\", type SVGA, chip code 3, 1 disk; chosen by primary key SVGA, "
        "manufacturer code 3 from /MC: (the detected Super VGA adapter has chip code 5)",
        "Vidmount Profile passed over: D:\\ATI.DSP with the key \"ATI\"",
        "Vidmount Profile chosen: D:\\TSENG.DSP with the key \"TSENG\"",
        "Vidmount Section passed over: :CONFIG :MODE SECONDARY of D:\\TSENG.DSP, since :MODE SECONDARY does not hold",
        "Vidmount Section passed over: :CONFIG :MODE DOS :MODE BIDI of D:\\TSENG.DSP, since :MODE DOS :MODE BIDI does "
        "not hold",
        "Vidmount After Child Application",
    };
    // Each line must be present and stand after the one before it in the list. Other lines may
    // come between them, so a new log line does not break this test.
    for (size_t i = 0; i < story.size(); ++i) {
        EXPECT_LT(at(story[i]), static_cast<long>(log.size())) << story[i] << "\n" << scenario::Joined(log);
        if (i > 0) {
            EXPECT_LT(at(story[i - 1]), at(story[i])) << story[i];
        }
    }
    EXPECT_EQ(log.back().rfind("Vidmount Run Ended 20", 0), 0u) << log.back();
    EXPECT_NE(log.back().find(": exit code 0, installed: the display drivers were installed"), std::string::npos)
        << log.back();
    // The full content is compared: SECOND=1 or BIDI=1 in it would mean that a section reported as
    // passed over was carried out after all.
    EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "SET FIRST=1\r\n");
}

// The run result goes beside the log, /L: included; one that cannot be written is logged and
// turns an install that went well into exit code 24, the code of an unwritable record.
TEST(RunSequence, RunResultFollowsTheLogAndItsFailureEndsAnInstallWith24) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 QR \"\" \"\" \"\" \"\"\n");
    // A profile with a key and no sections installs without fault, so the 24 further down can come
    // only from the result that could not be written.
    machine.Write("D:\\QR.DSP", ":KEY\r\nQR\r\n");

    scenario::RunResult logged = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\", "/L:C:\\RUN.LOG"});
    EXPECT_EQ(logged.exitCode, 0) << logged.err;
    EXPECT_TRUE(machine.Exists("C:\\RUN.JSON"));
    // JSON doubles each backslash and the C++ literal doubles it again: four here are two in the
    // file and one in the path C:\RUN.LOG.
    EXPECT_NE(machine.Read("C:\\RUN.JSON").find("\"log\": \"C:\\\\RUN.LOG\""), std::string::npos)
        << machine.Read("C:\\RUN.JSON");

    // A directory where the result belongs: it cannot be written.
    machine.MakeDir("C:\\KYR\\INSTALL\\VIDMOUNT.JSON");
    scenario::RunResult blocked = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\"});
    EXPECT_EQ(blocked.exitCode, 24) << blocked.err;
    const std::vector<std::string> log = Lines(LogOn(machine, 'C'));
    ASSERT_GE(log.size(), 2u);
    // Lines keeps the closing line of the run, so the error is last but one. Only its beginning is
    // compared, which leaves the wording after "error 5, " open.
    EXPECT_EQ(log[log.size() - 2].rfind("Vidmount Result Error: the run result C:\\KYR\\INSTALL\\VIDMOUNT.JSON could "
                                         "not be written: error 5, ",
                                         0),
              0u)
        << log[log.size() - 2];
    EXPECT_NE(log.back().find(": exit code 24, failed: the run result C:\\KYR\\INSTALL\\VIDMOUNT.JSON could not be "
                              "written"),
              std::string::npos)
        << log.back();
}

// True when the host process has ended (gone, or a zombie nobody has reaped yet).
bool ProcessEnded(const std::string& pid) {
    // For a process that is gone the file cannot be read, the text holds no ")" and the function
    // returns true.
    std::string stat = scenario::ReadHostFile("/proc/" + pid + "/stat");
    // The program name stands in parentheses and may itself contain a ")", so the last one is
    // taken. The state letter follows it after a blank: "412 (sleep) S 1" gives ") S", a process
    // still there.
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0 || stat.compare(close, 3, ") X") == 0;
}

// A :RUN program that does not end its output within VIDMOUNT_RUN_TIMEOUT, or prints more than
// the installer takes, is stopped with the programs it started; what it printed is not used,
// the rest of the profile is, the run ends as an incomplete install, and the installer's
// memory stays small all along. A value that is no number of seconds ends start-up.
TEST(RunSequence, RunProgramPastItsLimitsIsStopped) {
    scenario::Machine machine;
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 QR \"\" \"\" \"\" \"\"\n");
    // The :RUN section comes before :CONFIG, so SET QR=1 arrives only if the installer goes on
    // with the profile after stopping the helper.
    machine.Write("D:\\QR.DSP", ":KEY\r\nQR\r\n:RUN\r\nHELPER.CMD\r\n:CONFIG\r\nSET QR=1\r\n");
    // Each helper writes the process ids it leaves behind into PIDS, one a line.
    const std::string pids = machine.Dir() + "/PIDS";
    const std::string timeLine = "The program D:\\HELPER.CMD of a :RUN line did not end within 2 seconds "
                                 "(VIDMOUNT_RUN_TIMEOUT); it was stopped and its output was not used.";
    struct HelperCase {
        const char* what;
        const char* body;
        std::string logLine;
        std::string cause;
    };
    // Each helper first prints the start of a :CONFIG section, so used output would show in
    // CONFIG.SYS. In the first, exec keeps the process id, so $$ becomes that of sleep. In the
    // second the shell ends at once, but its child ($!) holds the output open, so waiting for the
    // shell alone would miss it. The third passes 1048576 bytes long before the time limit.
    const HelperCase cases[] = {
        {"sleeps", "printf ':CONFIG\\r\\nSET LATE=1\\r\\n'\necho $$ >\"$KYR_MACHINE/PIDS\"\nexec /bin/sleep 600\n",
         timeLine, "stopped after 2 seconds"},
        {"ends, leaving a child that holds its output",
         "printf ':CONFIG\\r\\nSET LATE=1\\r\\n'\n/bin/sleep 600 &\necho $! >\"$KYR_MACHINE/PIDS\"\n", timeLine,
         "stopped after 2 seconds"},
        {"prints without end", "printf ':CONFIG\\r\\n'\necho $$ >\"$KYR_MACHINE/PIDS\"\nexec /usr/bin/yes 'SET LATE=1'\n",
         "The program D:\\HELPER.CMD of a :RUN line printed more than 1048576 bytes; it was stopped and its output "
         "was not used.",
         "stopped after more than 1048576 bytes of output"},
    };
    for (const HelperCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine is shared by the cases, so CONFIG.SYS is emptied each time; otherwise the
        // SET QR=1 of the case before could satisfy the check below.
        machine.Write("C:\\CONFIG.SYS", "");
        machine.Write("D:\\HELPER.CMD", std::string("#!/bin/sh\n") + c.body);
        // The helper is a shell script run by the host, which needs the execute bit to start it.
        // The add option leaves the other permissions as they are.
        std::filesystem::permissions(machine.Host("D:\\HELPER.CMD"), std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        // A process id left from the case before would pass for proof that this helper ran. When
        // there is no such file, as in the first case, remove does nothing.
        std::filesystem::remove(pids);

        const auto start = std::chrono::steady_clock::now();
        scenario::RunResult run =
            machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\"}, "", {{"VIDMOUNT_RUN_TIMEOUT", "2"}});
        // The helpers would go on for ten minutes; the run is over soon after the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
#if !defined(__SANITIZE_ADDRESS__)
        // (Under the address sanitizer the test program alone is larger, and the bound says nothing.)
        EXPECT_LT(run.peakMemoryKiB, 64 * 1024);
#endif

        EXPECT_EQ(run.exitCode, 23) << run.err << LogOn(machine, 'C');
        EXPECT_TRUE(scenario::HasLine(Lines(LogOn(machine, 'C')), c.logLine)) << LogOn(machine, 'C');
        EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "SET QR=1\r\n");
        nlohmann::json result = nlohmann::json::parse(machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.JSON"));
        // json::array makes the outer list an array with one element. The inner pairs, each
        // starting with a string, become an object with "what" and "cause", so a second undone
        // item would fail the comparison.
        EXPECT_EQ(result["undone"],
                  nlohmann::json::array({{{"what", "the :RUN program D:\\HELPER.CMD"}, {"cause", c.cause}}}));
        const std::string left = scenario::ReadHostFile(pids);
        // With an empty process id the check below would look for a file that does not exist and
        // take the process for ended, so the test has to stop here.
        ASSERT_FALSE(left.empty()) << "the helper ran";
        // A stopped process may take a moment to vanish, so its state is polled for a while and
        // not read once. The id is the text before the first line break.
        EXPECT_TRUE(scenario::WaitFor([&] { return ProcessEnded(left.substr(0, left.find('\n'))); }, 5))
            << "process " << left << " was left running";
    }

    // The digit at the start is not enough: 1m is refused as a whole and start-up ends with 7,
    // whereas /MC:3x only brings a warning and uses the 3.
    scenario::RunResult malformed = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\"}, "", {{"VIDMOUNT_RUN_TIMEOUT", "1m"}});
    EXPECT_EQ(malformed.exitCode, 7);
    EXPECT_TRUE(scenario::HasLine(Lines(LogOn(machine, 'C')),
                                  "Vidmount Setting Error: VIDMOUNT_RUN_TIMEOUT=1m is not a whole number of seconds "
                                  "from 0 to 604800."));
}

}  // namespace
