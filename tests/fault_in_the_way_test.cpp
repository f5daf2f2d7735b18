// In the way: a target held by another program, a read-only target, a file where a target
// directory belongs, a removable drive emptied while its disk is installed. One row per
// obstacle and writer: the run says what it could not do and ends non-zero (or overcomes the
// obstacle where the installer is meant to), and every file is its old version or the one an
// install without the obstacle writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/fault_medium.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::Machine;
using scenario::MachineSnapshot;

// The table test writes this profile into each row's own copy of the machine. The diskette test
// puts its profile on drive A instead.
const char kProfile[] = "D:\\DRV\\DISK1\\FLT.DSP";

// Sections that make each writer write one file.
const char kFiles[] = ":FILES\r\nVFLT.SYS C:\\KYR\\FLT\r\n";
const char kConfig[] = ":CONFIG\r\nDEVICE=C:\\KYR\\FLT\\VFLT.SYS\r\n";
const char kAutoexecLine[] = ":AUTO_EXEC\r\nSET FLT_DISPLAY=VGA\r\n";
const char kUserEntry[] = ":KYRINI\r\nKYR.INI\r\nFLTVGA MODE 640X480\r\n";
const char kRegistration[] = ":KYRINI\r\nKYRSYS.INI\r\nGX_DISPLAYDRIVERS FLTVGA32 FLTVGA32\r\n";
const char kWinIni[] = ":WININI\r\nSYSTEM.INI\r\nboot display.drv flt.drv\r\n";
const char kList[] = ":APPEND\r\nFLT.DRV C:\\WIN\\SYSTEM\r\n";

// Held means another process keeps the file open, and ReadOnly means the owner's write bit is
// removed on the host. For Other the row's own prepare function builds the obstacle, and no
// unobstructed run is made for comparison.
enum class Obstacle { Held, ReadOnly, Other };

struct Case {
    const char* what;
    Obstacle obstacle;
    // Null for the Other rows, which then skip the check on a single file and rely on the
    // comparison of the whole machine.
    const char* file;          // the file held or made read-only
    std::string sections;
    int exitCode;
    // The pointer owns nothing, so a message built at run time must live in a named string that
    // outlasts the table.
    const char* message;       // in the log, or on standard error
    bool overcome = false;     // the file gets its new version all the same
    // Runs before the snapshots and before the second copy is taken, so what it changes counts as
    // part of the old state.
    std::function<void(const Machine&)> prepare = {};
};

// Paths left out of the snapshots: a run writes its log whether or not it succeeds, so the log
// says nothing about old or new versions.
bool IsLogOrLock(const std::string& path) {
    return faults::IsInstallLog(path) || scenario::IsHostLockFile(path);
}

class FaultInTheWay : public ::testing::Test {
protected:
    // Gives the writers old files whose content differs from what they would write. The driver,
    // for example, is 3000 bytes on drive C and 5000 on the medium, so an untouched file can be
    // told from a replaced one.
    FaultInTheWay() {
        machine.AddDrive('D', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", "FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK\" DISK1 \"\"\n");
        machine.Write("D:\\DRV\\DISK1\\VFLT.SYS", faults::DriverBytes("VFLT.SYS", 5000));
        machine.Write(faults::kPlainDriver, faults::DriverBytes("OLD.SYS", 3000));
        machine.Write(faults::kConfigSys, "BUFFERS=30\r\n");
        machine.Write(faults::kAutoexec, "@ECHO OFF\r\n");
        machine.Write(faults::kIniRc,
                      "STRINGTABLE\r\nBEGIN\r\n  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\nEND\r\n");
        machine.Write(faults::kSystemIni, "[boot]\r\ndisplay.drv=vga.drv\r\n");
        machine.Write(faults::kWinFileList, "C:\\WIN\\SYSTEM\\OLD.DRV\r\n");
        machine.Deskini("C:\\KYR\\INSTALL\\REINSTAL.INI", {"set", "InstallWindow", "VIOADAPTER2STR", "9"});
    }

    Machine machine;
};

TEST_F(FaultInTheWay, EachObstacleIsReportedAndLeavesOldOrNewFiles) {
    // The log rows run every section, so a blocked log is tried with all the writers at work, and
    // each file they touch must still end up old or new.
    const std::string all =
        std::string(kFiles) + kConfig + kAutoexecLine + kUserEntry + kRegistration + kWinIni + kList;
    auto AutoexecFailed = [](const char* why) {
        return std::string("C:\\AUTOEXEC.BAT not changed: ") + why +
               "\r\nAn error occurred while trying to update the AUTOEXEC.BAT file.";
    };
    // Kept in a named string because the table stores only its c_str(); a temporary would be gone
    // before the loop reads the message.
    const std::string heldAutoexec =
        AutoexecFailed("SYS0032: The file C:\\AUTOEXEC.BAT is being used by another program.");
    const std::string readOnlyAutoexec = AutoexecFailed("SYS0005: Access to C:\\AUTOEXEC.BAT is not allowed.");
    const char* kIniNotOpened =
        "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI could not be opened (it is missing, read-only or in "
        "use by another program); its :WININI lines were not applied.";
    const char* kListNotOpened = "The file, C:\\KYR\\INSTALL\\WINFILE.INS, could not be opened.";
    const std::vector<Case> cases = {
        {"held CONFIG.SYS", Obstacle::Held, faults::kConfigSys, kConfig, 23,
         "C:\\CONFIG.SYS not changed: SYS0032: The file C:\\CONFIG.SYS is being used by another program."},
        {"held AUTOEXEC.BAT", Obstacle::Held, faults::kAutoexec, kAutoexecLine, 22, heldAutoexec.c_str()},
        {"held desktop profile: the profile library writes through the hold", Obstacle::Held, faults::kUserProfile,
         kUserEntry, 0, "Vidmount After Child Application", true},
        {"held INI.RC", Obstacle::Held, faults::kIniRc, kRegistration, 23,
         "C:\\KYR\\INI.RC could not be opened (system error 32, SYS0032: The file C:\\KYR\\INI.RC is being used by another program.); the display driver GX_DISPLAYDRIVERS FLTVGA32 "
         "FLTVGA32 was not registered in it."},
        {"held SYSTEM.INI", Obstacle::Held, faults::kSystemIni, kWinIni, 23, kIniNotOpened},
        {"held WINFILE.INS", Obstacle::Held, faults::kWinFileList, kList, 21, kListNotOpened},
        {"held driver file: released", Obstacle::Held, faults::kPlainDriver, kFiles, 0,
         "Vidmount After Child Application", true},
        {"held log", Obstacle::Held, faults::kLog, all, 24, "could not be written: the file is in use by another program (error 32)"},
        {"read-only CONFIG.SYS", Obstacle::ReadOnly, faults::kConfigSys, kConfig, 23,
         "C:\\CONFIG.SYS not changed: SYS0005: Access to C:\\CONFIG.SYS is not allowed."},
        {"read-only AUTOEXEC.BAT", Obstacle::ReadOnly, faults::kAutoexec, kAutoexecLine, 22, readOnlyAutoexec.c_str()},
        {"read-only desktop profile", Obstacle::ReadOnly, faults::kUserProfile, kUserEntry, 15,
         "The entry FLTVGA MODE could not be written to the desktop profile C:\\KYR\\KYR.INI.\r\n"
         "An error occurred while trying to update an KYR .INI file."},
        {"read-only INI.RC", Obstacle::ReadOnly, faults::kIniRc, kRegistration, 23,
         "C:\\KYR\\INI.RC could not be opened (system error 5, SYS0005: Access to C:\\KYR\\INI.RC is not allowed.); the display driver GX_DISPLAYDRIVERS FLTVGA32 "
         "FLTVGA32 was not registered in it."},
        {"read-only SYSTEM.INI", Obstacle::ReadOnly, faults::kSystemIni, kWinIni, 23, kIniNotOpened},
        {"read-only WINFILE.INS", Obstacle::ReadOnly, faults::kWinFileList, kList, 21, kListNotOpened},
        {"read-only driver file: replaced", Obstacle::ReadOnly, faults::kPlainDriver, kFiles, 0,
         "Vidmount After Child Application", true},
        {"read-only log", Obstacle::ReadOnly, faults::kLog, all, 24, "could not be written: access is denied (error 5)"},
        {"a file where the target directory belongs", Obstacle::Other, nullptr, kFiles + std::string(kConfig), 14,
         "The directory, C:\\KYR\\FLT, could not be created.",
         false,
         [](const Machine& m) {
             // The directory has to go first, since a file cannot take the name of an existing
             // directory.
             fs::remove_all(m.Host("C:\\KYR\\FLT"));
             m.Write("C:\\KYR\\FLT", "a file\r\n");
         }},
        {"a file where the INI file's directory belongs", Obstacle::Other, nullptr, kWinIni, 23, kIniNotOpened, false,
         [](const Machine& m) {
             fs::remove_all(m.Host("C:\\KYR\\MDOS\\WINKYR"));
             m.Write("C:\\KYR\\MDOS\\WINKYR", "a file\r\n");
         }},
        {"a directory where CONFIG.SYS belongs", Obstacle::Other, nullptr, kConfig, 23,
         "C:\\CONFIG.SYS not changed: SYS0005: Access to C:\\CONFIG.SYS is not allowed.",
         false,
         [](const Machine& m) {
             fs::remove(m.Host(faults::kConfigSys));
             m.MakeDir(faults::kConfigSys);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a fresh copy of the fixture's machine, so no obstacle or installed
        // file carries over to the next row.
        std::unique_ptr<Machine> blocked = Machine::CopyOf(machine);
        blocked->Write(kProfile, ":KEY\r\nFLTKEY\r\n" + c.sections);
        if (c.prepare) c.prepare(*blocked);
        // Copied after the profile and prepare but before any hold or permission change, so for
        // Held and ReadOnly rows it is the same machine without the obstacle.
        std::unique_ptr<Machine> clear = Machine::CopyOf(*blocked);
        const std::vector<std::string> args = {"/PK:VGA", "/SK:None", "/S:D:\\DRV"};
        // Other rows skip this run because prepare has put their obstacle into both copies. Their
        // before and after snapshots are therefore equal, and the later check demands that nothing
        // changed at all.
        if (c.obstacle != Obstacle::Other) {
            scenario::RunResult run = clear->Vidbatch(args);
            ASSERT_EQ(run.exitCode, 0) << run.err << clear->Read(faults::kLog);
        }
        const MachineSnapshot before = Without(scenario::TakeSnapshot(*blocked), IsLogOrLock);
        const MachineSnapshot after = Without(scenario::TakeSnapshot(*clear), IsLogOrLock);

        std::unique_ptr<scenario::Background> hold;
        std::string host = c.file != nullptr ? blocked->Host(c.file) : "";
        if (c.obstacle == Obstacle::Held) {
            // The hold needs a file to act on, so a target that does not exist yet is created
            // empty.
            if (!fs::exists(host)) blocked->Write(c.file, "");
            hold = blocked->Start(scenario::BinPath("kyrmachine"), {"hold", blocked->Dir(), c.file});
            // The holder is a separate process. Without waiting for its line, such as "holding
            // C:\CONFIG.SYS", the install could reach the file before it is held.
            ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output() == "holding " + std::string(c.file) + "\n"; }));
        } else if (c.obstacle == Obstacle::ReadOnly) {
            if (!fs::exists(host)) blocked->Write(c.file, "");
            fs::permissions(host, fs::perms::owner_write, fs::perm_options::remove);
        }
        scenario::RunResult run = blocked->Vidbatch(args);
        // The hold must last for the whole run, so the holder's input is closed only once Vidbatch
        // has returned.
        if (hold) hold->CloseInput();
        // The write bit goes back on before the snapshot is taken, on whichever file now stands at
        // that path.
        if (c.obstacle == Obstacle::ReadOnly) fs::permissions(host, fs::perms::owner_write, fs::perm_options::add);

        // Log and standard error are searched together, because a run that cannot write its log
        // can report that only on standard error.
        std::string said = blocked->Read(faults::kLog) + run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        MachineSnapshot now = Without(scenario::TakeSnapshot(*blocked), IsLogOrLock);
        EXPECT_EQ(NeitherOldNorNew(before, after, now), "");
        // The log is filtered out of the snapshots, so looking it up with at() would throw. Making
        // one side a std::string compares the text, not two pointers.
        if (c.file != nullptr && c.file != std::string(faults::kLog)) {
            // Snapshot keys are relative to the machine's folder, and the extra 1 skips the slash:
            // with the folder /tmp/m, /tmp/m/drive_c/X becomes drive_c/X.
            std::string relative = host.substr(blocked->Dir().size() + 1);
            // Stricter than the check above, which accepts either version: an overcome obstacle
            // must give the new bytes, any other the old ones.
            EXPECT_EQ(now.entries.at(relative).bytes, (c.overcome ? after : before).entries.at(relative).bytes);
        }
    }
}

// The diskette is taken out while its profile runs (a :RUN program of the disk removes the
// drive's folder): the driver files cannot be read when the transfer comes, the run says so,
// and nothing of the disk is installed.
TEST_F(FaultInTheWay, DisketteTakenOutDuringItsDisk) {
    machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", "FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK\" DISK1 \"\"\n");
    // The :FILES section comes before :RUN, yet the copy is expected to fail, so the test depends
    // on files being transferred only after the profile's programs have run. The :CONFIG section
    // at the end would show up as a changed CONFIG.SYS if the install went on regardless.
    machine.Write("A:\\FLT.DSP", std::string(":KEY\r\nFLTKEY\r\n") + kFiles + ":RUN\r\nEJECT.CMD\r\n" + kConfig);
    machine.Write("A:\\VFLT.SYS", faults::DriverBytes("VFLT.SYS", 5000));
    // KYR_MACHINE holds the machine's folder on the host, so the script deletes the whole drive,
    // itself included.
    machine.Write("A:\\EJECT.CMD", "#!/bin/sh\n/bin/rm -rf \"$KYR_MACHINE/drive_a\"\n");
    fs::permissions(machine.Host("A:\\EJECT.CMD"), fs::perms::owner_exec, fs::perm_options::add);
    machine.Write("A:\\.label", "DISK1\n");   // the disk's volume label in the catalogue
    // The diskette's files are gone by the end, so they are dropped from the old state. Searching
    // with rfind from position 0 matches only at the start of the path: drive_a/FLT.DSP is
    // dropped, drive_c/drive_a/X is not.
    const MachineSnapshot before = Without(scenario::TakeSnapshot(machine), [](const std::string& path) {
        return IsLogOrLock(path) || path.rfind("drive_a/", 0) == 0;
    });

    // No /S: source is given here, unlike in the table test; the expected message shows the driver
    // being looked for on A:.
    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None"});

    std::string log = machine.Read(faults::kLog);
    EXPECT_EQ(run.exitCode, 14) << run.err << log;
    EXPECT_NE(log.find("The file A:\\VFLT.SYS does not exist."), std::string::npos) << log;
    EXPECT_FALSE(machine.Exists("A:\\")) << "the diskette is out";
    // Differences allows no new versions, so even one installed file fails the test.
    EXPECT_EQ(Differences(before, Without(scenario::TakeSnapshot(machine), IsLogOrLock)), "");
}

}  // namespace
