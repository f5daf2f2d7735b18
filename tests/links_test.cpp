// Scenario tests of links and special files on a machine's drives: the installer never
// reaches past its drives, and nothing that is no file makes a run hang or run away.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scenario.h"

namespace fs = std::filesystem;

namespace {

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
const char kDone[] = "Vidmount After Child Application";

// A machine with one disk whose profile adds a line to CONFIG.SYS, and a directory outside
// its drives (the machine directory itself lies outside them).
class Install {
public:
    Install() {
        machine.AddDrive('D', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n");
        machine.Write("D:\\DRV\\DISK1\\ONE.DSP", ":KEY\r\nKEY1\r\n:TITLE\r\nTest profile\r\n:CONFIG\r\nSET DISPLAY=VGA\r\n");
        machine.Write("C:\\CONFIG.SYS", "REM start\r\n");
        fs::create_directories(outside);
        std::FILE* file = std::fopen((outside + "/OUTSIDE.TXT").c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("cannot write outside the drives");
        std::fputs("REM outside\r\n", file);
        std::fclose(file);
    }

    // Replaces the file at a KYR path by a link to `target`, or by a FIFO.
    void Link(const std::string& kyrPath, const std::string& target) const {
        fs::remove(machine.Host(kyrPath));
        fs::create_symlink(target, machine.Host(kyrPath));
    }
    void Fifo(const std::string& kyrPath) const {
        fs::remove(machine.Host(kyrPath));
        if (mkfifo(machine.Host(kyrPath).c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
    }

    // The installer's run; an exit code of -1 means that it did not end within the limit.
    scenario::RunResult Run() const {
        auto run = machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
        run->CloseInput();
        return run->Wait(60);
    }

    std::vector<std::string> Log() const { return scenario::StepLines(machine.Read(kLog)); }
    bool Logged(const std::string& line) const {
        std::vector<std::string> log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    // Only what the set-up put there, unchanged.
    bool OutsideUntouched() const {
        return scenario::ReadHostFile(outside + "/OUTSIDE.TXT") == "REM outside\r\n" &&
               std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 1;
    }

    scenario::Machine machine;
    const std::string outside = machine.Dir() + "/outside";
};

struct LinkCase {
    const char* name;
    std::function<void(const Install&)> setUp;
    int exitCode;
    const char* logLine;              // a line the log must hold, or nullptr
    std::vector<const char*> links;   // KYR paths that must still be links afterwards
};

// A CONFIG.SYS that is no file of the drive cannot be edited: the run ends, the file outside
// stays as it was, the link stays a link and the run says that it left the edit undone.
TEST(Links, NothingOutsideTheDrivesIsReadOrWrittenAndEveryRunEnds) {
    const char kNoProfile[] = "A display profile (.DSP) could not be found in the source directory.";
    const LinkCase cases[] = {
        {"CONFIG.SYS links out of the drive",
         [](const Install& s) { s.Link("C:\\CONFIG.SYS", s.outside + "/OUTSIDE.TXT"); }, 23, kDone, {"C:\\CONFIG.SYS"}},
        {"CONFIG.SYS links to a device", [](const Install& s) { s.Link("C:\\CONFIG.SYS", "/dev/zero"); }, 23, kDone,
         {"C:\\CONFIG.SYS"}},
        {"CONFIG.SYS is a FIFO", [](const Install& s) { s.Fifo("C:\\CONFIG.SYS"); }, 23, kDone, {}},
        // A log that cannot be written stops the run before anything is installed.
        {"the log links out of the drive", [](const Install& s) { s.Link(kLog, s.outside + "/OUTSIDE.TXT"); }, 24,
         nullptr, {kLog}},
        {"the profile links out of the drive",
         [](const Install& s) { s.Link("D:\\DRV\\DISK1\\ONE.DSP", s.outside + "/OUTSIDE.TXT"); }, 12, kNoProfile,
         {"D:\\DRV\\DISK1\\ONE.DSP"}},
        {"the profile links to a device", [](const Install& s) { s.Link("D:\\DRV\\DISK1\\ONE.DSP", "/dev/zero"); }, 12,
         kNoProfile, {"D:\\DRV\\DISK1\\ONE.DSP"}},
        {"the only profile is a FIFO", [](const Install& s) { s.Fifo("D:\\DRV\\DISK1\\ONE.DSP"); }, 12, kNoProfile, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Install install;
        c.setUp(install);
        scenario::RunResult run = install.Run();
        ASSERT_NE(run.exitCode, -1) << "the run did not end";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.logLine != nullptr) {
            EXPECT_TRUE(install.Logged(c.logLine)) << install.machine.Read(kLog);
        }
        for (const char* path : c.links) EXPECT_TRUE(fs::is_symlink(install.machine.Host(path))) << path;
        EXPECT_TRUE(install.OutsideUntouched());
    }
}

// A FIFO named like a profile is no profile: the one beside it is found and applied.
TEST(Links, AFifoBesideTheProfileLeavesTheInstallWhole) {
    Install install;
    install.Fifo("D:\\DRV\\DISK1\\A.DSP");
    scenario::RunResult run = install.Run();
    ASSERT_EQ(run.exitCode, 0) << run.err << install.machine.Read(kLog);
    EXPECT_EQ(install.machine.Read("C:\\CONFIG.SYS"), "REM start\r\nSET DISPLAY=VGA\r\n");
}

// A link that stays on its drive is followed for reading; the edited CONFIG.SYS takes the
// link's place, and what the link led to keeps its old text.
TEST(Links, ALinkThatStaysOnTheDriveIsFollowed) {
    Install install;
    install.machine.Write("C:\\KYR\\CONFIG.OLD", "REM kept\r\nSET DISPLAY=NONE\r\n");
    install.Link("C:\\CONFIG.SYS", "KYR/CONFIG.OLD");
    scenario::RunResult run = install.Run();
    ASSERT_EQ(run.exitCode, 0) << run.err << install.machine.Read(kLog);
    EXPECT_EQ(install.machine.Read("C:\\CONFIG.SYS"), "REM kept\r\nSET DISPLAY=VGA\r\n");
    EXPECT_FALSE(fs::is_symlink(install.machine.Host("C:\\CONFIG.SYS")));
    EXPECT_EQ(install.machine.Read("C:\\KYR\\CONFIG.OLD"), "REM kept\r\nSET DISPLAY=NONE\r\n");
}

}  // namespace
