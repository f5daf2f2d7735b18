// Damaged inputs, as one table: each damaged file gives its message and its exit code, and
// the machine is as it was before the run (the install log aside).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/fault_medium.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario.h"

namespace {

using scenario::Machine;

// The path joins the /S: argument D:\DRV, the directory DISK1 that the catalogue entry names, and
// a profile file of that directory. Entry and profile must keep agreeing on DISK1 and on the key
// FLTKEY.
const char kProfile[] = "D:\\DRV\\DISK1\\FLT.DSP";

// A profile that changes every start-up file and desktop profile when it is carried out.
const char kWorkingSections[] =
    ":CONFIG\r\nDEVICE=C:\\KYR\\FLT\\VFLT.SYS\r\nSET FLT=1\r\n:AUTO_EXEC\r\nSET FLT=1\r\n"
    ":KYRINI\r\nKYR.INI\r\nFLTVGA MODE 640X480\r\n";

// Gives the byte values 0 to 255 in order, `times` times over: EveryByte(4) is 1,024 bytes. The
// first byte is a NUL, which the CONFIG.SYS case of binary garbage needs for its message.
std::string EveryByte(size_t times) {
    std::string bytes;
    // The value is counted in an int and cast only when it is appended, since an 8-bit char can't
    // reach 256 and a loop on one would not end.
    for (size_t n = 0; n < times; ++n)
        for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
}

// The machine's files, without the install log and the host layer's lock files.
scenario::MachineSnapshot Files(const Machine& machine) {
    return Without(scenario::TakeSnapshot(machine), [](const std::string& path) {
        // Every run writes the log, so it would show up as a difference even where the run left
        // the installation alone. Both sides of a comparison have to go through this same filter.
        return faults::IsInstallLog(path) || scenario::IsHostLockFile(path);
    });
}

// One row of the table. The row only describes the damage; the test's loop applies it to a fresh
// copy of the fixture's machine.
struct Damage {
    const char* what;
    // Runs after the function that built the row has returned, so it must hold its texts by value.
    std::function<void(const Machine&)> damage;
    int exitCode;
    // Searched for as a part of the output, so a row may give just the start of a message, as
    // "boot_drive: expected" does.
    const char* message;   // in the install log or on standard error
};

// Sets up a machine with a matching catalogue, medium and profile, so that a row needs to spoil
// just one thing. The rows work on copies, and the fixture's own machine stays as the constructor
// leaves it.
class FaultDamagedInput : public ::testing::Test {
protected:
    FaultDamagedInput() {
        machine.AddDrive('D', "fixed");
        // The entry has the type VGA, which /PK:VGA asks for, chip code 0 and one disk, with the
        // profile key FLTKEY and the directory DISK1.
        machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", "FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK\" DISK1 \"\"\n");
        machine.Write(kProfile, std::string(":KEY\r\nFLTKEY\r\n") + kWorkingSections);
        // Both start-up files exist with known text before the run, so a statement added to either
        // shows as a changed file.
        machine.Write(faults::kConfigSys, "BUFFERS=30\r\n");
        machine.Write(faults::kAutoexec, "@ECHO OFF\r\n");
        // What selection records of a run without a second display, as an earlier run left it.
        machine.Deskini("C:\\KYR\\INSTALL\\REINSTAL.INI", {"set", "InstallWindow", "VIOADAPTER2STR", "9"});
    }

    Machine machine;
};

// A machine.conf with a line `key = value` of the wrong type added under [hardware]; the
// message names the key.
Damage WrongType(const char* key, const std::string& value, const char* message) {
    // The key doubles as the row's name in the failure trace.
    return {key,
            [=](const Machine& m) {
                // ReplaceInConf swaps the section header for itself plus the new line. The value
                // goes in as raw text, so a caller who wants a string passes the quotes too:
                // "\"1\"" gives the line xga_slot = "1".
                m.ReplaceInConf("[hardware]\n", "[hardware]\n" + std::string(key) + " = " + value + "\n");
            },
            125, message};
}

// For each row the test copies the machine, damages the copy, takes a snapshot, runs the
// installer, and then checks exit code, message and files. A new kind of damage needs only a new
// row.
TEST_F(FaultDamagedInput, EachGivesItsMessageAndExitCodeAndChangesNothing) {
    // These helpers return the function that does the damage. The returned lambda copies the text,
    // because the helper's parameter is gone by the time the loop calls it.
    auto Catalogue = [](std::string text) {
        return [=](const Machine& m) { m.Write("C:\\KYR\\INSTALL\\FLT.DSC", text); };
    };
    auto Profile = [](std::string text) {
        return [=](const Machine& m) { m.Write(kProfile, ":KEY\r\nFLTKEY\r\n" + text); };
    };
    auto Conf = [](std::string from, std::string to) {
        return [=](const Machine& m) { m.ReplaceInConf(from, to); };
    };
    // The profile is cut down to one :CONFIG statement, so the message can name exactly that one.
    // For the size case, 65,534 letters and a CR LF make 65,536 bytes, and adding any statement
    // goes past the limit.
    auto ConfigSys = [](std::string text) {
        return [=](const Machine& m) {
            m.Write(faults::kConfigSys, text);
            m.Write(kProfile, ":KEY\r\nFLTKEY\r\n:CONFIG\r\nDEVICE=C:\\KYR\\FLT\\VFLT.SYS\r\n");
        };
    };
    // A profile that only runs a :RUN program of this body.
    auto Helper = [](std::string body) {
        return [=](const Machine& m) {
            m.Write("D:\\DRV\\DISK1\\HELPER.CMD", "#!/bin/sh\n" + body);
            // Write creates a plain file; without the execute permission the script could not be
            // started, and the row would test that instead of the program's output.
            std::filesystem::permissions(m.Host("D:\\DRV\\DISK1\\HELPER.CMD"), std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
            // :RUN is the only section besides the key, so any change to the machine's files could
            // come only from the program or from the lines it prints.
            m.Write(kProfile, ":KEY\r\nFLTKEY\r\n:RUN\r\nHELPER.CMD\r\n");
        };
    };
    // A std::string, since the rows join it to literals with +, which two char pointers do not
    // allow. The lambdas that use it take a copy.
    const std::string working = kWorkingSections;
    const char* argumentCount =
        "Vidmount detected an invalid argument count in a configuration file (.DSC).  Check the configuration file(s).";
    // The message is followed by the line that names the catalogue and what is wrong in it.
    const char* notValid =
        "The file, FLT.DSC, is not a valid profile control file.\r\nThe catalogue C:\\KYR\\INSTALL\\FLT.DSC";
    const char* profileNotValid = "The file, D:\\DRV\\DISK1\\FLT.DSP, is not a valid profile control file.";
    // The exit codes fall into groups: 7 for the catalogue, 12 for a profile that can't be read as
    // one, 14 for packed files, 15 for the desktop profile, 125 for machine.conf, and 23 where a
    // profile is not carried out or the source drive is not ready.
    std::vector<Damage> cases = {
        {"catalogue: too few arguments", Catalogue("FLT1 \"\" VGA 0 0\n"), 7, argumentCount},
        {"catalogue: comments only", Catalogue("* nothing\n"), 7, notValid},
        {"catalogue: cut short", Catalogue("FLT1 \"\" VGA 0 1 FLTKEY \"\"\n"), 7, notValid},
        {"catalogue: unknown adapter type", Catalogue("FLT1 \"\" VGA2 0 1 FLTKEY \"\" \"\" \"\" \"\"\n"), 7,
         "Vidmount detected an invalid adapter type in a configuration file (.DSC).  Check the configuration file(s)."},
        {"catalogue: quote without its end", Catalogue("FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK DISK1 \"\"\n"), 7,
         notValid},
        {"catalogue: binary", Catalogue(EveryByte(4)), 7, notValid},
        {"profile: unknown header", Profile(":BOGUS\r\nX\r\n" + working), 12, profileNotValid},
        {"profile: header without a keyword", Profile(":\r\n" + working), 12, profileNotValid},
        {"profile: lines before the first header",
         [=](const Machine& m) { m.Write(kProfile, "DEVICE=C:\\X.SYS\r\n:KEY\r\nFLTKEY\r\n" + working); }, 12,
         profileNotValid},
        {"profile: bad driver assignment", Profile(working + ":SET_DRIVER\r\nDRIVER\r\n"), 23,
         "The profile D:\\DRV\\DISK1\\FLT.DSP was not carried out: the line \"DRIVER\" is not a valid assignment."},
        {"profile: bad resolution assignment", Profile(working + ":SET_RESOLUTION\r\n=640\r\n"), 23,
         "The profile D:\\DRV\\DISK1\\FLT.DSP was not carried out: the line \"=640\" is not a valid assignment."},
        {"packed file with a damaged byte",
         [](const Machine& m) {
             faults::WritePacked(m, "D:\\DRV\\DISK1\\FLT.PAK", {{"VFLT.DLL", faults::DriverBytes("VFLT.DLL", 100000)}});
             std::string packed = m.Read("D:\\DRV\\DISK1\\FLT.PAK");
             // Flipping one bit always changes the byte and keeps the file's length, so this is
             // damage to the contents and not a shortened file. The middle of the file lies in the
             // driver's data, as the expected message shows.
             packed[packed.size() / 2] ^= 0x10;
             m.Write("D:\\DRV\\DISK1\\FLT.PAK", packed);
             // A driver is already in place, so the comparison also shows that a failed unpacking
             // leaves the old file as it was.
             m.Write(faults::kDriver, "the installed driver\r\n");
             // :FILES comes first and the working sections follow, so a run that went on after the
             // failure would change the start-up files and be noticed.
             m.Write(kProfile, ":KEY\r\nFLTKEY\r\n:FILES\r\nFLT.PAK C:\\KYR\\FLT\r\n" + std::string(kWorkingSections));
         },
         14,
         "SYS0023: The packed file D:\\DRV\\DISK1\\FLT.PAK is damaged: the data fails its checksum in chunk 1 of "
         "VFLT.DLL."},
        {"packed file cut short",
         [](const Machine& m) {
             faults::WritePacked(m, "D:\\DRV\\DISK1\\FLT.PAK", {{"VFLT.DLL", faults::DriverBytes("VFLT.DLL", 100000)}});
             std::string packed = m.Read("D:\\DRV\\DISK1\\FLT.PAK");
             // Drops the last 100 bytes. The file must be longer than that, or the unsigned
             // subtraction wraps round and substr returns the whole file.
             m.Write("D:\\DRV\\DISK1\\FLT.PAK", packed.substr(0, packed.size() - 100));
             m.Write(kProfile, ":KEY\r\nFLTKEY\r\n:FILES\r\nFLT.PAK C:\\KYR\\FLT\r\n" + std::string(kWorkingSections));
         },
         14, "SYS0013: The packed file D:\\DRV\\DISK1\\FLT.PAK is damaged: the file is cut short in VFLT.DLL."},
        {"profile: a :RUN program that prints without end", Helper("printf ':CONFIG\\r\\n'\nexec /usr/bin/yes 'SET FLT=1'\n"),
         23,
         "The program D:\\DRV\\DISK1\\HELPER.CMD of a :RUN line printed more than 1048576 bytes; it was stopped "
         "and its output was not used."},
        {"profile: a :RUN program that leaves a child holding its output",
         [=](const Machine& m) {
             // Helper returns a function, which is called here at once. The script itself ends,
             // but its background sleep inherits the output and keeps it open for 600 seconds.
             Helper("printf ':CONFIG\\r\\nSET FLT=1\\r\\n'\n/bin/sleep 600 &\n")(m);
             // Lowers the time limit to one second, so the row does not wait for the sleep; the
             // expected message quotes this number.
             m.ReplaceInConf("[environment]\n", "[environment]\nVIDMOUNT_RUN_TIMEOUT = '1'\n");
         },
         23,
         "The program D:\\DRV\\DISK1\\HELPER.CMD of a :RUN line did not end within 1 seconds "
         "(VIDMOUNT_RUN_TIMEOUT); it was stopped and its output was not used."},
        {"desktop profile damaged", [](const Machine& m) { m.Write(faults::kUserProfile, "damaged\r\n"); }, 15,
         "The entry FLTVGA MODE could not be written to the desktop profile C:\\KYR\\KYR.INI.\r\n"
         "An error occurred while trying to update an KYR .INI file."},
        {"INI file without a final line break",
         [](const Machine& m) {
             // The last line has no CR LF, which is the whole damage; the profile below has to
             // change this very file for it to matter.
             m.Write(faults::kSystemIni, "[boot]\r\ndisplay.drv=vga.drv");
             m.Write(kProfile, ":KEY\r\nFLTKEY\r\n:WININI\r\nSYSTEM.INI\r\nboot display.drv flt.drv\r\n");
         },
         23,
         "The Windows INI file C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI could not be read (a line lacks its CR LF end"},
        {"CONFIG.SYS of 65,536 bytes", ConfigSys(std::string(65534, 'R') + "\r\n"), 23,
         "C:\\CONFIG.SYS not changed, statement DEVICE=C:\\KYR\\FLT\\VFLT.SYS: "
         "the file would be larger than 65,536 bytes"},
        {"CONFIG.SYS of binary garbage", ConfigSys(EveryByte(8)), 23,
         "C:\\CONFIG.SYS not changed, statement DEVICE=C:\\KYR\\FLT\\VFLT.SYS: "
         "the file holds a NUL byte: it is no text file"},
        {"drive path that is a file",
         [](const Machine& m) {
             // The stream is a temporary, so the file is written and closed by the end of this
             // statement, before the run begins.
             std::ofstream(m.Dir() + "/a_file") << "not a drive\n";
             m.ReplaceInConf("path = \"drive_d\"", "path = \"a_file\"");
         },
         23, "The source drive is not ready."},
        {"drives.C.path", Conf("path = \"drive_c\"", "path = 3"), 125, "drives.C.path: expected"},
        {"drives.C.type", Conf("type = \"fixed\"", "type = 1"), 125, "drives.C.type: expected"},
        {"drives.C.label", Conf("label = \"KYRBOOT\"", "label = true"), 125, "drives.C.label: expected"},
        {"boot_drive", Conf("boot_drive = \"C\"", "boot_drive = 3"), 125, "boot_drive: expected"},
        {"codepage", Conf("codepage = 437", "codepage = \"437\""), 125, "codepage: expected"},
        {"environment.PATH", Conf("PATH = 'C:\\KYR;C:\\KYR\\SYSTEM'", "PATH = 1"), 125,
         "environment.PATH: expected a string"},
        WrongType("xga_slot", "\"1\"", "hardware.xga_slot: expected"),
        WrongType("xga_id", "1.5", "hardware.xga_id: expected"),
        WrongType("xga_instance", "[0]", "hardware.xga_instance: expected"),
        WrongType("xga_display_id", "true", "hardware.xga_display_id: expected"),
        WrongType("adapter_8514", "1", "hardware.adapter_8514: expected"),
        WrongType("status_8514", "\"0\"", "hardware.status_8514: expected"),
        WrongType("oemhlp", "\"yes\"", "hardware.oemhlp: expected"),
        WrongType("svga_vendor", "\"3\"", "hardware.svga_vendor: expected"),
        WrongType("svga_chip", "false", "hardware.svga_chip: expected"),
        WrongType("svga_memory", "{ kib = 1024 }", "hardware.svga_memory: expected"),
        WrongType("adapter_bits", "\"8\"", "hardware.adapter_bits: expected"),
        WrongType("firmware_word", "0.0", "hardware.firmware_word: expected"),
        WrongType("hw_config_flags", "\"0\"", "hardware.hw_config_flags: expected"),
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row keeps one row's damage from reaching the next.
        std::unique_ptr<Machine> damaged = Machine::CopyOf(machine);
        c.damage(*damaged);
        // Taken after the damage, so the damage itself does not count as a change made by the run.
        const scenario::MachineSnapshot before = Files(*damaged);
        scenario::RunResult run = damaged->Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
        // Log and standard error are searched as one text, so a row need not say where its message
        // appears.
        std::string said = damaged->Read(faults::kLog) + run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        // Differences gives one line for each file added, changed or removed; an empty text means
        // that the files are the same.
        EXPECT_EQ(Differences(before, Files(*damaged)), "");
    }
}

// REINSTAL.INI garbled, a FIFO or a directory: the run goes on as without the file (Windows
// support off, so the profile's display.drv entry is set as it stands), but the log names the
// file and why it was not read, and a FIFO does not stop the run. A readable file with Windows
// support on, and no file at all, are the measure: no such line, and the choice each makes.
TEST(FaultDamagedReinstallIni, IsNamedInTheLogAndTheRunGoesOnWithoutIt) {
    const char kReinstall[] = "C:\\KYR\\INSTALL\\REINSTAL.INI";
    // The part that the three warnings share. It serves to build the expected lines and, further
    // down, to count warnings whatever reason they give.
    const std::string notRead = std::string("Vidmount Warning: ") + kReinstall +
                                " was not read, so its Windows settings are not used: ";
    // With support off the entry replaces display.drv; with it on, vga.drv stays and the new
    // driver goes to fdisplay.drv. SYSTEM.INI therefore shows which way the run went.
    const std::string supportOff = "[boot]\r\ndisplay.drv=flt.drv\r\n";
    const std::string supportOn = "[boot]\r\ndisplay.drv=vga.drv\r\nfdisplay.drv=flt.drv\r\n";
    struct Case {
        const char* what;
        // Returns nothing, as the ASSERT_EQ in the FIFO case requires of the function it stands
        // in.
        std::function<void(const Machine&)> place;
        std::string line;        // the warning, "" for none
        std::string systemIni;   // after the run
    };
    const Case cases[] = {
        {"garbage", [&](const Machine& m) { m.Write(kReinstall, EveryByte(2)); },
         notRead + "it is not a valid desktop profile file.", supportOff},
        {"a FIFO",
         [&](const Machine& m) { ASSERT_EQ(mkfifo(m.Host(kReinstall).c_str(), 0666), 0); },
         notRead + "SYS0005: Access to " + kReinstall + " is not allowed.", supportOff},
        {"a directory", [&](const Machine& m) { m.MakeDir(kReinstall); }, notRead + "it is a directory.", supportOff},
        {"Windows support on",
         [&](const Machine& m) { m.Deskini(kReinstall, {"set", "WINKYR", "WINDOWSSUPPORT", "YES"}); }, "", supportOn},
        {"no file", [](const Machine&) {}, "", supportOff},
    };
    // Unlike the fixture above, this machine gets no REINSTAL.INI, because each case places its
    // own and the last one needs it to be absent.
    Machine machine;
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\FLT.DSC", "FLT1 \"\" VGA 0 1 FLTKEY \"\" \"FLT DISK\" DISK1 \"\"\n");
    machine.Write(kProfile, ":KEY\r\nFLTKEY\r\n:WININI\r\nSYSTEM.INI\r\nboot display.drv flt.drv\r\n");
    machine.Write("C:\\KYR\\MDOS\\WINKYR\\WIN.COM", "");
    machine.Write(faults::kSystemIni, "[boot]\r\ndisplay.drv=vga.drv\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Machine> damaged = Machine::CopyOf(machine);
        c.place(*damaged);
        // Started in the background instead of through Vidbatch, so that the wait can be limited:
        // opening a FIFO for reading normally blocks until a writer comes, and such a run would
        // hang the test.
        std::unique_ptr<scenario::Background> run =
            damaged->Start(damaged->Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
        run->CloseInput();
        scenario::RunResult ended = run->Wait(30);
        const std::string log = damaged->Read(faults::kLog);
        // Stops the whole test on failure, since the log and SYSTEM.INI of an unfinished run would
        // tell nothing.
        ASSERT_EQ(ended.exitCode, 0) << "the run has not ended, or failed\n" << ended.err << log;
        std::vector<std::string> lines = scenario::Lines(log);
        // rfind with position 0 matches only at the start of the line.
        auto warnings = std::count_if(lines.begin(), lines.end(),
                                      [&](const std::string& line) { return line.rfind(notRead, 0) == 0; });
        if (c.line.empty()) {
            EXPECT_EQ(warnings, 0) << log;
        } else {
            // Exactly one warning is allowed, and the next check compares the full line, so the
            // reason has to be the right one as well.
            EXPECT_EQ(warnings, 1) << log;
            EXPECT_TRUE(scenario::HasLine(lines, c.line)) << log;
        }
        EXPECT_EQ(damaged->Read(faults::kSystemIni), c.systemIni);
    }
}

}  // namespace
