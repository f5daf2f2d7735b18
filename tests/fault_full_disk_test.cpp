// Full disk: drive C on a small tmpfs that a :RUN program of the medium fills while the
// profile is walked, leaving less room than the next writer needs. One row per writer: the
// run ends non-zero with its message, and every file of the machine is its old version or
// the one an install with room writes.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Fills drive C and frees $1 bytes again; with a second word LOG the install log takes the
// last of the room as well. FAULT_NO_FILL makes it do nothing, for the run with room.
const char kFill[] =
    "#!/bin/sh\n"
    "[ -n \"$FAULT_NO_FILL\" ] && exit 0\n"
    "c=\"$KYR_MACHINE/drive_c\"\n"
    "/bin/dd if=/dev/zero of=\"$c/.filler\" bs=65536 2>/dev/null\n"
    "/usr/bin/truncate -s \"-$1\" \"$c/.filler\"\n"
    "if [ \"$2\" = LOG ]; then\n"
    "  while printf 'REM filler\\r\\n' >>\"$c/KYR/INSTALL/VIDMOUNT.LOG\"; do :; done 2>/dev/null\n"
    "fi\n";

// Drive C of a machine moved onto a tmpfs of its own for the life of the object.
class TmpfsDriveC {
public:
    explicit TmpfsDriveC(const Machine& machine) : path_(machine.Host("C:\\")) {
        std::string aside = machine.Dir() + "/drive_c.aside";
        if (std::system(("cp -a '" + path_ + "/.' '" + aside + "'").c_str()) != 0) {
            error_ = "the drive's files cannot be copied aside";
            return;
        }
        // Room for the drive's files (the programs among them) and some to fill.
        uintmax_t bytes = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_))
            if (entry.is_regular_file()) bytes += entry.file_size();
        std::string options = "size=" + std::to_string(bytes / 1048576 + 16) + "m";
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        mountedFs_ = true;
        mounted_ = std::system(("cp -a '" + aside + "/.' '" + path_ + "' && rm -rf '" + aside + "'").c_str()) == 0;
        if (!mounted_) error_ = "the drive's files cannot be copied onto it";
    }
    ~TmpfsDriveC() {
        if (mountedFs_) umount(path_.c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

private:
    std::string path_;
    std::string error_;
    bool mountedFs_ = false;   // the tmpfs is mounted
    bool mounted_ = false;     // and holds the drive's files
};

// A text of about `size` bytes made of numbered CR LF lines between `prefix` and `suffix`.
std::string Lines(const std::string& prefix, size_t size, const std::string& suffix = "") {
    std::string text;
    for (int n = 0; text.size() < size; ++n) text += prefix + std::to_string(n) + suffix + "\r\n";
    return text;
}

bool IsOursOnly(const std::string& path) {
    return faults::IsInstallLog(path) || path == "drive_c/.filler" || path == "drive_e/VIDMOUNT.LOG" || path == "drive_e/VIDMOUNT.JSON" ||
           path.find("/.") != std::string::npos;   // the host layer's lock files
}

struct Writer {
    const char* name;
    std::string section;   // the profile's lines after its :RUN line
    const char* file;      // the KYR file that is made too large for the room left
    size_t freeBytes;      // what the filler leaves
    int exitCode;
    const char* message;   // in the log on drive E, or on standard error
};

class FaultFullDisk : public ::testing::Test {
protected:
    FaultFullDisk() {
        machine.AddDrive('D', "fixed");
        machine.AddDrive('E', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", "FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK\" DISK1 \"\"\n");
        machine.Write("D:\\DRV\\DISK1\\FILL.CMD", kFill);
        fs::permissions(machine.Host("D:\\DRV\\DISK1\\FILL.CMD"), fs::perms::owner_exec, fs::perm_options::add);
        // The driver files the :FILES rows install over their earlier versions.
        faults::WritePacked(machine, "D:\\DRV\\DISK1\\BIG.PAK",
                            {{"VFLT.DLL", faults::DriverBytes("VFLT.DLL", 200000)}});
        machine.Write("D:\\DRV\\DISK1\\VFLT.SYS", faults::DriverBytes("VFLT.SYS", 200000));
        machine.Write(faults::kDriver, faults::DriverBytes("OLD.DLL", 60000));
        machine.Write(faults::kPlainDriver, faults::DriverBytes("OLD.SYS", 60000));
    }

    Machine machine;
};

TEST_F(FaultFullDisk, EachWriterThatRunsOutOfRoomSaysSoAndLeavesOldOrNewFiles) {
    const std::string script = "#include \"desk.h\"\r\n\r\nSTRINGTABLE\r\nBEGIN\r\n" +
                               Lines("  \"OLD_DRIVERS\"      \"OLD\"      \"D", 60000, "\"") + "END\r\n";
    // A list that ends at a page boundary: the next line needs a page of its own.
    std::string list = Lines("C:\\WIN\\SYSTEM\\OLD", 4096 * 14);
    list.resize(4096 * 15 - 2, 'X');
    list += "\r\n";
    const Writer writers[] = {
        {"an unpacked driver file", ":FILES\r\nBIG.PAK C:\\KYR\\FLT\r\n", faults::kDriver, 16384, 14,
         "SYS0112: There is no more room on the disk for C:\\KYR\\FLT\\VFLT.DLL."},
        {"a plain copy", ":FILES\r\nVFLT.SYS C:\\KYR\\FLT\r\n", faults::kPlainDriver, 16384, 14,
         "SYS0112: There is no more room on the disk for C:\\KYR\\FLT\\VFLT.SYS."},
        {"CONFIG.SYS", ":CONFIG\r\nDEVICE=C:\\KYR\\FLT\\VFLT.SYS\r\n", faults::kConfigSys, 16384, 23,
         "C:\\CONFIG.SYS not changed: SYS0112: There is no more room on the disk"},
        {"AUTOEXEC.BAT", ":AUTO_EXEC\r\nSET FLT_DISPLAY=VGA\r\n", faults::kAutoexec, 16384, 22,
         "C:\\AUTOEXEC.BAT not changed: SYS0112: There is no more room on the disk for C:\\AUTOEXEC.BAT.\r\n"
         "An error occurred while trying to update the AUTOEXEC.BAT file."},
        {"desktop profile", ":KYRINI\r\nKYR.INI\r\nFLTVGA MODE 640X480\r\n", faults::kUserProfile, 16384, 15,
         "An error occurred while trying to update an KYR .INI file."},
        {"INI.RC", ":KYRINI\r\nKYRSYS.INI\r\nGX_DISPLAYDRIVERS FLTVGA32 FLTVGA32\r\n", faults::kIniRc, 16384, 23,
         "C:\\KYR\\INI.RC could not be written (system error 112, SYS0112: There is no more room on the disk for C:\\KYR\\INI.RC.); it was left unchanged"},
        {"a text INI file", ":WININI\r\nSYSTEM.INI\r\nboot display.drv flt.drv\r\n", faults::kSystemIni, 16384, 15,
         "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI could not be written (system error 112, SYS0112: There is no "
         "more room on the disk for C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI.); it keeps its previous content."},
        {"WINFILE.INS", ":APPEND\r\nFLT.DRV C:\\WIN\\SYSTEM\r\n", faults::kWinFileList, 0, 21,
         "The file, C:\\KYR\\INSTALL\\WINFILE.INS, could not be written to the destination directory."},
        {"the log", "", nullptr, 0, 24,
         "VIDBATCH: the install log C:\\KYR\\INSTALL\\VIDMOUNT.LOG ("},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        std::unique_ptr<Machine> disk = Machine::CopyOf(machine);
        bool logOnC = writer.file == nullptr;
        disk->Write("D:\\DRV\\DISK1\\FLT.DSP", ":KEY\r\nFLTKEY\r\n:RUN\r\nFILL.CMD " +
                                                   std::to_string(writer.freeBytes) + (logOnC ? " LOG" : "") + "\r\n" +
                                                   writer.section);
        disk->Write(faults::kConfigSys, Lines("REM ", 60000));
        disk->Write(faults::kAutoexec, Lines("REM ", 60000));
        disk->Write(faults::kIniRc, script);
        disk->Write(faults::kWinFileList, list);
        disk->Write(faults::kSystemIni, "[boot]\r\n" + Lines("old", 60000, "=1"));
        disk->Deskini(faults::kUserProfile, {"set", "OLD", "VALUE", std::string(60000, 'v')});
        std::vector<std::string> args = {"/PK:VGA", "/SK:None", "/S:D:\\DRV"};
        if (!logOnC) args.push_back("/L:E:\\VIDMOUNT.LOG");

        std::unique_ptr<Machine> roomy = Machine::CopyOf(*disk);
        scenario::RunResult withRoom = roomy->Vidbatch(args, "", {{"FAULT_NO_FILL", "1"}});
        ASSERT_EQ(withRoom.exitCode, 0) << withRoom.err << roomy->Read("E:\\VIDMOUNT.LOG");
        const MachineSnapshot before = Without(scenario::TakeSnapshot(*disk), IsOursOnly);
        const MachineSnapshot after = Without(scenario::TakeSnapshot(*roomy), IsOursOnly);
        if (!logOnC) {
            ASSERT_NE(Differences(before, after), "") << "the writer changes something when it has room";
        }

        TmpfsDriveC tmpfs(*disk);
        if (!tmpfs.Mounted()) GTEST_SKIP() << "drive C cannot be put on a tmpfs of its own: " << tmpfs.Error();
        scenario::RunResult full = disk->Vidbatch(args);
        std::string log = logOnC ? full.err : disk->Read("E:\\VIDMOUNT.LOG");

        EXPECT_EQ(full.exitCode, writer.exitCode) << full.err << log;
        EXPECT_NE((log + full.err).find(writer.message), std::string::npos) << log << full.err;
        MachineSnapshot now = Without(scenario::TakeSnapshot(*disk), IsOursOnly);
        EXPECT_EQ(NeitherOldNorNew(before, after, now), "");
        if (writer.file != nullptr) {
            std::string relative = fs::relative(disk->Host(writer.file), disk->Dir()).string();
            EXPECT_EQ(now.entries.at(relative), before.entries.at(relative)) << "the writer's file is its old one";
        }
    }
}

// The start-up install with drive C filled while its profile is walked: each start-up file is
// written once, so one that finds no room is exactly its old text, with one log line that
// names it, and none of its changes is logged. Room for AUTOEXEC.BAT but not for CONFIG.SYS
// ends with 23; no room for either ends with 22, the AUTOEXEC.BAT failure being fatal.
TEST(FaultFullDiskStartup, AStartupFileWithoutRoomIsExactlyOldAndNamed) {
    Machine machine;
    faults::PrepareStartupInstall(machine, ":RUN\r\nFILL.CMD $(ROOM)\r\n");
    machine.AddDrive('E', "fixed");
    machine.Write("D:\\DRV\\DISK1\\FILL.CMD", kFill);
    fs::permissions(machine.Host("D:\\DRV\\DISK1\\FILL.CMD"), fs::perms::owner_exec, fs::perm_options::add);
    // CONFIG.SYS needs several pages, AUTOEXEC.BAT one.
    machine.Write(faults::kConfigSys, Lines("REM ", 16384) + machine.Read(faults::kConfigSys));
    const std::vector<std::string> args = {"/PK:VGA", "/SK:None", "/S:D:\\DRV", "/L:E:\\VIDMOUNT.LOG"};
    const std::string oldConfig = machine.Read(faults::kConfigSys), oldAutoexec = machine.Read(faults::kAutoexec);
    const std::string configFull =
        "C:\\CONFIG.SYS not changed: SYS0112: There is no more room on the disk for C:\\CONFIG.SYS.";
    const std::string autoexecFull =
        "C:\\AUTOEXEC.BAT not changed: SYS0112: There is no more room on the disk for C:\\AUTOEXEC.BAT.";

    const struct {
        const char* label;
        const char* room;   // what the filler leaves
        int exitCode;
        bool autoexecWritten;
    } cases[] = {
        {"room for AUTOEXEC.BAT only", "8192", 23, true},
        {"no room at all", "0", 22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<Machine> disk = Machine::CopyOf(machine);
        disk->Write("D:\\DRV\\DISK1\\STU.DSP", [&] {
            std::string profile = machine.Read("D:\\DRV\\DISK1\\STU.DSP");
            return profile.replace(profile.find("$(ROOM)"), 7, c.room);
        }());
        std::unique_ptr<Machine> roomy = Machine::CopyOf(*disk);
        scenario::RunResult withRoom = roomy->Vidbatch(args, "", {{"FAULT_NO_FILL", "1"}});
        ASSERT_EQ(withRoom.exitCode, 0) << withRoom.err << roomy->Read("E:\\VIDMOUNT.LOG");
        ASSERT_NE(roomy->Read(faults::kConfigSys), oldConfig);

        TmpfsDriveC tmpfs(*disk);
        if (!tmpfs.Mounted()) GTEST_SKIP() << "drive C cannot be put on a tmpfs of its own: " << tmpfs.Error();
        scenario::RunResult full = disk->Vidbatch(args);
        const std::vector<std::string> log = scenario::Lines(disk->Read("E:\\VIDMOUNT.LOG"));

        EXPECT_EQ(full.exitCode, c.exitCode) << full.err << scenario::Joined(log);
        EXPECT_EQ(disk->Read(faults::kConfigSys), oldConfig) << "CONFIG.SYS is exactly its old text";
        EXPECT_TRUE(scenario::HasLine(log, configFull)) << scenario::Joined(log);
        EXPECT_EQ(disk->Read(faults::kAutoexec), c.autoexecWritten ? roomy->Read(faults::kAutoexec) : oldAutoexec);
        EXPECT_EQ(scenario::HasLine(log, autoexecFull), !c.autoexecWritten) << scenario::Joined(log);
        for (const std::string& line : log)
            EXPECT_EQ(line.find("Vidmount Change: line added to C:\\CONFIG.SYS"), std::string::npos) << line;
    }
}

}  // namespace
