// The long install of the fault tests.
#include "tests/fault_medium.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/machine_snapshot.h"

namespace faults {

namespace {

// The three key names and DISK1 to DISK3 recur in the :KEY lines below and in the directories
// PrepareLongInstall writes under D:\DRV, so a rename here has to be made in all three places.
const char kCatalogue[] =
    "* Three disks of one VGA driver.\n"
    "VGA1 \"\" VGA 0 3\n"
    "    VGAKEY1 \"\" \"DISPLAY 1\" DISK1 \"\"\n"
    "    VGAKEY2 \"\" \"DISPLAY 2\" DISK2 \"\"\n"
    "    VGAKEY3 \"\" \"DISPLAY 3\" DISK3 \"\"\n";

// SET DISPLAY=VGA is the very line that disk 2 names under :DEL_CONFIG_LINE, and the bare FLT_OLD
// names the entry that PrepareLongInstall puts in the user profile.
const char kDisk1[] =
    ":KEY\r\nVGAKEY1\r\n"
    ":TITLE\r\nFault test display driver, disk 1\r\n"
    ":FILES\r\nVFLT.SYS C:\\KYR\\FLT\r\nFLTDRV.PAK C:\\KYR\\FLT\r\n"
    ":CONFIG\r\nDEVICE=%BOOTDRIVE%:\\KYR\\FLT\\VFLT.SYS\r\nSET DISPLAY=VGA\r\nSET PATH=%BOOTDRIVE%:\\KYR\\FLT\r\n"
    ":AUTO_EXEC\r\nSET FLT_DISPLAY=VGA\r\n"
    ":KYRINI\r\nKYR.INI\r\nFLTVGA FONTFILE \"C:\\\\KYR\\\\DLL\\\\FLT.FON\"\r\nFLTVGA MODE 640X480\r\nFLT_OLD\r\n"
    ":APPEND\r\nFLT.DRV C:\\WIN\\SYSTEM\r\nFLT.FON C:\\WIN\\SYSTEM\r\n"
    ":WININI\r\nSYSTEM.INI\r\nboot display.drv flt.drv\r\nboot.description display.drv \"FLT VGA\"\r\n"
    ":WININI\r\nWIN.INI\r\nwindows device= \r\nfonts \"FLT Sans\" fltsans.fon\r\n";

const char kDisk2[] =
    ":KEY\r\nVGAKEY2\r\n"
    ":TITLE\r\nFault test display driver, disk 2\r\n"
    ":DEL_CONFIG_LINE\r\nSET DISPLAY=VGA\r\n"
    ":CONFIG\r\nLIBPATH=%BOOTDRIVE%:\\KYR\\FLT\r\n"
    ":RUN\r\nSETUP.CMD DONE\r\n"
    ":AUTO_EXEC\r\nREM Flt display driver installed\r\n"
    ":KYRINI\r\nKYRSYS.INI\r\nGX_DISPLAYDRIVERS FLTVGA32 FLTVGA32\r\nDISPLAY DEFAULTDRIVER FLTVGA32\r\n";

// The doubled backslashes leave \r\n for the shell's printf to turn into CR LF. Run with DONE, as
// disk 2 asks, it prints a :CONFIG line and then SET FLT_SETUP=DONE. The script's own lines end in
// LF alone, since sh would take a CR as part of the command.
const char kSetup[] =
    "#!/bin/sh\n"
    "# What it prints is read back as profile lines.\n"
    "printf ':CONFIG\\r\\nSET FLT_SETUP=%s\\r\\n' \"$1\"\n";

const char kDisk3[] =
    ":KEY\r\nVGAKEY3\r\n"
    ":TITLE\r\nFault test display driver, disk 3\r\n"
    ":FILES\r\nVFLTX.SYS C:\r\nFLTFONT.PAK C:\\KYR\\FLT\r\n"
    ":CONFIG\r\ndevice=%BOOTDRIVE%:\\KYR\\FLT\\VFLTX.SYS\r\nset flt_level=3\r\n"
    ":KYRINI\r\nC:\\KYR\\FLT.INI\r\nFLT LEVEL 3\r\nFLT NAME \"FAULT TEST\"\r\n"
    ":APPEND\r\nFLTX.DRV C:\\WIN\\SYSTEM\r\n"
    ":AUTO_EXEC\r\nSET FLT_LEVEL=3\r\n"
    ":WININI\r\nsystem.ini\r\nkeyboard\r\n386enh flt.386 yes\r\n";

// There is no [boot.description] section, though disk 1 sets an entry in one, while display.drv is
// present with another value.
const char kSystemIniBefore[] =
    "[boot]\r\nshell=progman.exe\r\ndisplay.drv=vga.drv\r\n; display settings end here\r\n\r\n"
    "[keyboard]\r\ntype=4\r\n\r\n[386enh]\r\ndevice=vga.386\r\n";

// device.old begins like device, the entry disk 1 sets, so a match on the prefix alone would hit
// the wrong line.
const char kWinIniBefore[] = "[windows]\r\ndevice=old\r\ndevice.old=older\r\nload=\r\n\r\n[fonts]\r\n";

const char kIniRcBefore[] =
    "#include \"desk.h\"\r\n\r\nSTRINGTABLE\r\nBEGIN\r\n"
    "  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\nEND\r\n";

}  // namespace

// Driver-like bytes: `size` of them, numbered lines so that they compress as drivers do.
std::string DriverBytes(const std::string& name, size_t size) {
    std::string bytes;
    // Since 100003 is prime, the numbers don't repeat within its first 100003 lines: n = 1 gives
    // 7919, n = 13 gives 2944. The product fits a 32-bit int up to n = 271181, far beyond the
    // 300000 bytes asked for here.
    for (int n = 0; bytes.size() < size; ++n) bytes += name + " record " + std::to_string(n * 7919 % 100003) + "\n";
    // The loop stops at or past the size, so the last line is usually cut short; size 0 gives an
    // empty string.
    bytes.resize(size);
    return bytes;
}

// A packed file on the medium holding each (stored name, content).
void WritePacked(const scenario::Machine& machine, const std::string& kyrPath,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> args = {machine.Host(kyrPath)};
    for (const auto& [stored, content] : entries) {
        // The count includes the archive path, so the names run from .pack-1; a later call on the
        // same machine overwrites them.
        std::string host = machine.Dir() + "/.pack-" + std::to_string(args.size());
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before kyrpack reads them.
        std::ofstream(host, std::ios::binary) << content;
        args.push_back(stored + "=" + host);
    }
    scenario::RunResult packed = machine.Run(scenario::BinPath("kyrpack"), args);
    if (packed.exitCode != 0) throw std::runtime_error("kyrpack failed: " + packed.err);
}

void PrepareLongInstall(const scenario::Machine& machine) {
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", kCatalogue);
    machine.Write("D:\\DRV\\DISK1\\VGA.DSP", kDisk1);
    machine.Write("D:\\DRV\\DISK2\\VGA.DSP", kDisk2);
    machine.Write("D:\\DRV\\DISK2\\SETUP.CMD", kSetup);
    // Adds the owner's execute bit and keeps the other permissions; without it the script could
    // not be started as a program.
    std::filesystem::permissions(machine.Host("D:\\DRV\\DISK2\\SETUP.CMD"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    machine.Write("D:\\DRV\\DISK3\\VGA.DSP", kDisk3);
    machine.Write("D:\\DRV\\DISK1\\VFLT.SYS", DriverBytes("VFLT.SYS", 70000));
    // The font is stored with a path of its own, and the unpack kill test looks for it in
    // C:\KYR\DLL, not in the C:\KYR\FLT of the profile line.
    WritePacked(machine, "D:\\DRV\\DISK1\\FLTDRV.PAK",
                {{"VFLT.DLL", DriverBytes("VFLT.DLL", 300000)}, {"\\KYR\\DLL\\VFLT.FON", DriverBytes("FON", 5000)}});
    machine.Write("D:\\DRV\\DISK3\\VFLTX.SYS", DriverBytes("VFLTX.SYS", 1000));
    WritePacked(machine, "D:\\DRV\\DISK3\\FLTFONT.PAK", {{"FLTSANS.FON", DriverBytes("FLTSANS.FON", 20000)}});
    machine.Write(kOldFont, "an earlier font\r\n");
    machine.Write(kConfigSys, "REM The machine's own start-up file\r\nBUFFERS=30\r\n");
    machine.Write(kAutoexec, "@ECHO OFF\r\nPROMPT $P$G\r\n");
    machine.Write(kIniRc, kIniRcBefore);
    machine.Write(kWinFileList, "C:\\WIN\\SYSTEM\\EARLIER.DRV\r\n");
    machine.Write(kSystemIni, kSystemIniBefore);
    machine.Write(kWinIni, kWinIniBefore);
    machine.Deskini(kUserProfile, {"set", "FLT_OLD", "FONTFILE", "OLD.FON"});
}

// The caller's head goes between the title and :CONFIG, so it must consist of whole sections
// ending in CR LF.
void PrepareStartupInstall(const scenario::Machine& machine, const std::string& head) {
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\STU.DSC", "STU1 \"\" VGA 0 1 STUKEY \"\" \"STARTUP 1\" DISK1 \"\"\n");
    std::string config, lines = ":CONFIG\r\n";
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        switch (i % 5) {
        case 0: lines += "DEVICE=%BOOTDRIVE%:\\KYR\\STU\\D" + n + ".SYS /P:" + n + "\r\n"; break;
        case 1: lines += "SET STU_V" + n + "=NEW" + n + "\r\n"; break;
        // Ten lines, i = 2 to 47, extend the one variable PATH, which CONFIG.SYS already sets; the
        // other thirty are remarks.
        case 2: lines += i < 50 ? "SET PATH=C:\\KYR\\STU\\P" + n + "\r\n" : "REM startup line " + n + "\r\n"; break;
        case 3: lines += "STUKEY" + n + "=VALUE " + n + "\r\n"; break;
        default: lines += "BASEDEV=STU" + n + ".ADD /" + n + "\r\n"; break;
        }
        // Half of the statements are there already, with other values.
        if (i % 2 == 0 && i % 5 == 0) config += "DEVICE=C:\\KYR\\STU\\D" + n + ".SYS /OLD\r\n";
        // Together the two conditions pick i = 0, 10, 20 and so on for DEVICE and i = 1, 11, 21
        // and so on for SET, twenty of the forty lines of each kind.
        if (i % 2 == 1 && i % 5 == 1) config += "SET STU_V" + n + "=OLD\r\n";
    }
    lines += ":DEL_CONFIG_LINE\r\nOLDSTU1.SYS\r\nOLDSTU2.SYS\r\n:AUTO_EXEC\r\n";
    for (int i = 0; i < 50; ++i)
        lines += (i % 2 == 0 ? "SET STU_A" : "ECHO STARTUP LINE ") + std::to_string(i) + (i % 2 == 0 ? "=1" : "") + "\r\n";
    machine.Write("D:\\DRV\\DISK1\\STU.DSP", ":KEY\r\nSTUKEY\r\n:TITLE\r\nStart-up files\r\n" + head + lines);
    machine.Write(kConfigSys, "REM The machine's own start-up file\r\nDEVICE=C:\\KYR\\OLDSTU1.SYS\r\nBUFFERS=30\r\n"
                              "SET PATH=C:\\KYR\r\n" + config + "DEVICE=C:\\KYR\\OLDSTU2.SYS /X\r\n");
    machine.Write(kAutoexec, "@ECHO OFF\r\nPROMPT $P$G\r\nSET STU_A0=OLD\r\nECHO STARTUP LINE 1\r\n");
}

// Serves both prepared installs, as each puts its medium under D:\DRV. Fault variables reach only
// the run they are passed to, so a second run without them goes uninterrupted.
scenario::RunResult RunLongInstall(const scenario::Machine& machine, const std::map<std::string, std::string>& env) {
    return machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"}, "", env);
}

bool IsInstallLog(const std::string& relativePath) {
    return scenario::IsRunRecord(relativePath);
}

}  // namespace faults
