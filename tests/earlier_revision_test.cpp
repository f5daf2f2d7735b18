// Scenario tests of VIDBATCH_REVISION: each medium made for the earlier revision of the
// installer is installed on two copies of one machine, once in each revision, and the files
// and log lines that differ are exactly the ones that revision does otherwise.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/machine_snapshot.h"
#include "tests/scenario.h"

using scenario::Joined;
using scenario::Machine;

namespace {

namespace fs = std::filesystem;

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
const char kResult[] = "C:\\KYR\\INSTALL\\VIDMOUNT.JSON";
const char kConfigSys[] = "C:\\CONFIG.SYS";
const char kAutoexec[] = "C:\\AUTOEXEC.BAT";
const char kReinstallIni[] = "C:\\KYR\\INSTALL\\REINSTAL.INI";
const char kIniRc[] = "C:\\KYR\\INI.RC";
const char kIniRcBefore[] =
    "STRINGTABLE\r\nBEGIN\r\n  \"PM_X\"      \"VENDOR32\"      \"B\"\r\n  \"GX_DISPLAYDRIVERS\"      \"OLD32\"      \"OLD32\"\r\nEND\r\n";
const char kSystemIni[] = "C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI";
const char kProfile[] = "D:\\DRV\\DISK1\\A.DSP";
const char kRevisionLine[] =
    "Vidmount Revision 1: this run installs as the earlier revision of the installer did (VIDBATCH_REVISION=1).";
const std::vector<std::string> kArgs = {"/PK:VGA", "/SK:None", "/S:D:\\DRV"};

// One catalogue entry of one disk: its name, adapter type and chip code, the disk's profile
// key DSPKEY and its directory DISK1.
std::string CatalogEntry(const std::string& name, const std::string& type, int chip) {
    return name + " \"\" " + type + " " + std::to_string(chip) + " 1 DSPKEY \"\" \"DISK 1\" DISK1 \"\"\n";
}

// A machine with a VGA adapter and drive D, a catalogue of one VGA entry, and a medium whose
// one profile is the key DSPKEY followed by `sections`.
void PrepareMedium(const Machine& machine, const std::string& sections) {
    machine.ReplaceInConf("[hardware]\n", "[hardware]\nadapter_bits = 8\n");
    machine.AddDrive('D', "fixed");
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", CatalogEntry("VGA1", "VGA", 0));
    machine.Write(kProfile, ":KEY\r\nDSPKEY\r\n" + sections);
    // What selection records of a run without a second display, as an earlier run left it.
    machine.Deskini(kReinstallIni, {"set", "InstallWindow", "VIOADAPTER2STR", "9"});
}

// The adapter the display probes find besides the VGA: a Super VGA of chip maker `vendor`.
void SuperVga(const Machine& machine, int vendor) {
    machine.ReplaceInConf("[hardware]\n", "[hardware]\nsvga_vendor = " + std::to_string(vendor) +
                                              "\nsvga_chip = 0\nsvga_memory = 1024\n");
}

void SetReinstallKey(const Machine& machine, const std::string& key, const std::string& value) {
    scenario::RunResult run = machine.Deskini(kReinstallIni, {"set", "WINKYR", key, value});
    if (run.exitCode != 0) throw std::runtime_error("deskini failed: " + run.err);
}

// The unpack program as a script: the banner, then nothing for the listing (a plain file) and
// `run` for the unpack run.
void InstallUnpack(const Machine& machine, const std::string& listing, const std::string& run) {
    const std::string unpack = "C:\\KYR\\UNPACK.EXE";
    fs::remove(machine.Host(unpack));
    machine.Write(unpack, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf 'UNPACK scenario stand-in\\r\\n'\n"
                          "if [ \"$2\" = /SHOW ]; then " + listing + "\nexit 0; fi\n" + run + "\n");
    fs::permissions(machine.Host(unpack), fs::perms::owner_all, fs::perm_options::add);
}

// A medium whose profile places one driver file.
void PrepareFileMedium(const Machine& machine) {
    PrepareMedium(machine, ":FILES\r\nVX.DLL C:\\KYR\\DLL\r\n:CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
    machine.Write("D:\\DRV\\DISK1\\VX.DLL", "driver");
}

// A file's bytes after each revision's run; none when the file is not there.
struct FileOutcome {
    std::string kyrPath;
    std::optional<std::string> earlier;
    std::optional<std::string> later;
    bool binary = false;   // a desktop profile: its log lines say what differs, not its bytes
};

struct Row {
    const char* name;
    std::function<void(const Machine&)> prepare;
    int earlierExit;
    int laterExit;
    std::vector<FileOutcome> files;           // every file whose bytes differ between the two runs
    std::vector<std::string> earlierOnly;     // log lines only the earlier revision writes
    std::vector<std::string> laterOnly;       // log lines only the later revision writes
    std::vector<std::string> bothWrite = {};  // log lines each revision writes
    std::vector<std::string> args = kArgs;
};

// The lines of `from` that `other` does not hold (each line of `other` matches once).
std::vector<std::string> LinesNotIn(const std::vector<std::string>& from, std::vector<std::string> other) {
    std::vector<std::string> left;
    for (const std::string& line : from) {
        auto match = std::find(other.begin(), other.end(), line);
        if (match != other.end()) {
            other.erase(match);
        } else {
            left.push_back(line);
        }
    }
    return left;
}

// The log's lines, the time of the run's dated first and last line replaced by TIME: the two
// runs of a row are compared line by line.
std::vector<std::string> LogLines(const Machine& machine) {
    std::vector<std::string> lines = scenario::Lines(machine.Read(kLog));
    for (std::string& line : lines)
        for (const char* dated : {"Vidmount Run Started ", "Vidmount Run Ended "})
            if (line.rfind(dated, 0) == 0 && line.size() >= std::strlen(dated) + 19)
                line.replace(std::strlen(dated), 19, "TIME");
    return lines;
}

// A snapshot without the install log and the run result, which each run writes in its own
// words.
scenario::MachineSnapshot Installed(const Machine& machine) {
    const std::string log = fs::relative(machine.Host(kLog), machine.Dir()).string();
    const std::string result = fs::relative(machine.Host(kResult), machine.Dir()).string();
    return scenario::Without(scenario::TakeSnapshot(machine),
                             [&](const std::string& path) { return path == log || path == result; });
}

// The revision the run result says the run behaved as; 0 when there is no result.
int ResultRevision(const Machine& machine) {
    nlohmann::json result = nlohmann::json::parse(machine.Read(kResult), nullptr, false);
    return result.is_object() ? result.value("revision", 0) : 0;
}

class EarlierRevision : public ::testing::TestWithParam<Row> {};

TEST_P(EarlierRevision, OnTheSameMediumOnlyWhatTheRevisionDoesOtherwiseDiffers) {
    const Row& row = GetParam();
    Machine base;
    row.prepare(base);
    std::unique_ptr<Machine> earlier = Machine::CopyOf(base);
    std::unique_ptr<Machine> later = Machine::CopyOf(base);

    scenario::RunResult earlierRun = earlier->Vidbatch(row.args, "", {{"VIDBATCH_REVISION", "1"}});
    scenario::RunResult laterRun = later->Vidbatch(row.args);
    std::vector<std::string> earlierLog = LogLines(*earlier);
    std::vector<std::string> laterLog = LogLines(*later);
    EXPECT_EQ(earlierRun.exitCode, row.earlierExit) << earlierRun.err << Joined(earlierLog);
    EXPECT_EQ(laterRun.exitCode, row.laterExit) << laterRun.err << Joined(laterLog);
    EXPECT_EQ(ResultRevision(*earlier), 1);
    EXPECT_EQ(ResultRevision(*later), 2);

    ASSERT_FALSE(earlierLog.empty());
    EXPECT_EQ(earlierLog.front(), kRevisionLine);
    EXPECT_EQ(LinesNotIn(earlierLog, {kRevisionLine}).front(), "Vidmount Response File Startup");
    EXPECT_EQ(LinesNotIn(LinesNotIn(earlierLog, {kRevisionLine}), laterLog), row.earlierOnly) << Joined(earlierLog);
    EXPECT_EQ(LinesNotIn(laterLog, earlierLog), row.laterOnly) << Joined(laterLog);
    for (const std::string& line : row.bothWrite) {
        EXPECT_TRUE(scenario::HasLine(earlierLog, line)) << line << "\n" << Joined(earlierLog);
        EXPECT_TRUE(scenario::HasLine(laterLog, line)) << line << "\n" << Joined(laterLog);
    }

    // Nothing else differs: the snapshots' differences, as TakeSnapshot's Differences words
    // them (entries of the earlier run's machine first, then those only the later one has).
    std::map<std::string, std::string> changedOrRemoved;
    std::map<std::string, std::string> added;
    for (const FileOutcome& file : row.files) {
        const std::string path = fs::relative(base.Host(file.kyrPath), base.Dir()).string();
        if (!file.earlier) {
            added[path] = "added " + path + "\n";
        } else {
            changedOrRemoved[path] = (file.later ? "changed " : "removed ") + path + "\n";
        }
        EXPECT_EQ(earlier->Exists(file.kyrPath), file.earlier.has_value()) << file.kyrPath;
        EXPECT_EQ(later->Exists(file.kyrPath), file.later.has_value()) << file.kyrPath;
        if (file.earlier && !file.binary) {
            EXPECT_EQ(earlier->Read(file.kyrPath), *file.earlier) << file.kyrPath;
        }
        if (file.later && !file.binary) {
            EXPECT_EQ(later->Read(file.kyrPath), *file.later) << file.kyrPath;
        }
    }
    std::string expected;
    for (const auto& [path, line] : changedOrRemoved) expected += line;
    for (const auto& [path, line] : added) expected += line;
    EXPECT_EQ(scenario::Differences(Installed(*earlier), Installed(*later)), expected);
}

// The log lines of a disk's profile search and its hand-over to the worker, and of the end of
// a run after its last disk.
const std::vector<std::string> kDiskSearched = {"Ready For TransferNextDisk", "Start of TransferNextDisk",
                                                "Start of GetMatchingDsps", "SweepOpen Name D:\\DRV\\DISK1\\*.DSP"};
const std::vector<std::string> kDiskDone = {"After TransferNextDisk:0", "Vidmount After Child Application"};
// The earlier revision reads on to the directory's end after a match, and its search ends so.
const char kSearchToTheEnd[] = "SweepStep Failed:18";

std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string LineAdded(const std::string& file, const std::string& line) {
    return "Vidmount Change: line added to " + file + ": \"" + line + "\"";
}
std::string ConfigLineAdded(const std::string& line) {
    return LineAdded(kConfigSys, line);
}
std::string ProfileChosen(const std::string& path, const std::string& key) {
    return "Vidmount Profile chosen: " + path + " with the key \"" + key + "\"";
}
std::string RunEnded(const std::string& how) {
    return "Vidmount Run Ended TIME: exit code " + how;
}
const char kInstalled[] = "0, installed: the display drivers were installed";
const char kVga[] = "Vidmount Hardware: primary VGA; secondary None";
const char kBadType[] =
    "Vidmount detected an invalid adapter type in a configuration file (.DSC).  Check the configuration file(s). "
    "The catalogue C:\\KYR\\INSTALL\\TEST.DSC, the record \"ODD1\" on line 2: unknown adapter type \"ODD\".";

const Row kRows[] = {
    {"WindowsFlagsFromTheRecordedWindowsDirectory",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG :MODE WINDOWS\r\nDEVICE=C:\\KYR\\WINVDD.SYS\r\n"
                          ":CONFIG :MODE DOS\r\nDEVICE=C:\\KYR\\DOSVDD.SYS\r\n"
                          ":CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
         // A Windows directory is recorded, but it holds no WIN.COM, and there is no AUTOEXEC.BAT.
         SetReinstallKey(m, "WIN31INSTALLED", "C:\\WINDOWS\\");
     },
     0, 0,
     {{kConfigSys, "DEVICE=C:\\KYR\\WINVDD.SYS\r\nDEVICE=C:\\KYR\\DOSVDD.SYS\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n",
       "DEVICE=C:\\KYR\\ANY.SYS\r\n"}},
     {kSearchToTheEnd, ConfigLineAdded("DEVICE=C:\\KYR\\WINVDD.SYS"), ConfigLineAdded("DEVICE=C:\\KYR\\DOSVDD.SYS")},
     {"Vidmount Section passed over: :CONFIG :MODE WINDOWS of D:\\DRV\\DISK1\\A.DSP, since :MODE WINDOWS does not hold",
      "Vidmount Section passed over: :CONFIG :MODE DOS of D:\\DRV\\DISK1\\A.DSP, since :MODE DOS does not hold"}},
    {"NoWindowsSupportSetting",
     [](const Machine& m) {
         PrepareMedium(m, ":WININI\r\nSYSTEM.INI\r\nboot display.drv svga.drv\r\nboot oemfonts.fon svga.fon\r\n"
                          "386Enh fonts.fon svgasys.fon\r\n"
                          ":KYRINI\r\nKYR.INI\r\nPM_WINDRIVER DRIVER \"C:\\\\DRV B display.drv D\"\r\n");
         m.Write("C:\\KYR\\MDOS\\WINKYR\\WIN.COM", "");
         m.Write(kSystemIni, "[boot]\r\ndisplay.drv=vga.drv\r\n[386Enh]\r\nfonts.fon=vgasys.fon\r\n");
         SetReinstallKey(m, "WINDOWSSUPPORT", "YES");
     },
     0, 0,
     // With Windows support on, the display driver and font entries go to keys of their own.
     {{kSystemIni,
       "[boot]\r\ndisplay.drv=svga.drv\r\noemfonts.fon=svga.fon\r\n[386Enh]\r\nfonts.fon=svgasys.fon\r\n",
       "[boot]\r\ndisplay.drv=vga.drv\r\nfdisplay.drv=svga.drv\r\noemfonts.fon=svga.fon\r\n[386Enh]\r\n"
       "fonts.fon=vgasys.fon\r\nkyrfonts.fon=svgasys.fon\r\n"},
      {"C:\\KYR\\KYR.INI", "", "", true}},
     {kSearchToTheEnd, "Vidmount Change: set C:\\KYR\\KYR.INI PM_WINDRIVER DRIVER to \"C:\\DRV B display.drv D\"",
      "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] display.drv from \"vga.drv\" to \"svga.drv\"",
      "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [386Enh] fonts.fon from \"vgasys.fon\" to "
      "\"svgasys.fon\""},
     {"Vidmount Change: set C:\\KYR\\KYR.INI PM_WINDRIVER DRIVER to \"C:\\DRV B fdisplay.drv D\"",
      "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [boot] fdisplay.drv to \"svga.drv\"",
      "Vidmount Change: set C:\\KYR\\MDOS\\WINKYR\\SYSTEM.INI [386Enh] kyrfonts.fon to \"svgasys.fon\""}},
    {"ChipMakerAboveSevenIsNoSuperVga",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG\r\nDEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n");
         SuperVga(m, 8);
     },
     0, 0,
     // Found as an S3 Super VGA, the VGA entry's driver becomes the Super VGA one.
     {{kConfigSys, "DEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n", "DEVICE=C:\\KYR\\MDOS\\VSVGA.SYS\r\n"}},
     {kVga, kSearchToTheEnd, ConfigLineAdded("DEVICE=C:\\KYR\\MDOS\\VVGA.SYS")},
     {"Vidmount Hardware: primary SVGA of the maker S3, chip code 8, 1024 KiB of video memory; secondary None",
      "VGA on SVGA [rc= 1]", ConfigLineAdded("DEVICE=C:\\KYR\\MDOS\\VSVGA.SYS")}},
    {"CatalogueTestedAgainstTheDetectedType",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
         SuperVga(m, 3);
     },
     12, 0,
     {{kConfigSys, "", "DEVICE=C:\\KYR\\ANY.SYS\r\n"}},
     {"Vidmount is not currently configured to install Super Video Graphics Array  (Tseng).",
      RunEnded("12, failed: Vidmount is not currently configured to install Super Video Graphics Array  (Tseng).")},
     Concat(Concat({"Vidmount Entry (primary): \"VGA1\", type VGA, chip code 0, 1 disk; chosen by primary key VGA, no "
                    "manufacturer code (/MC:)"},
                   kDiskSearched),
            Concat({ProfileChosen(kProfile, "DSPKEY"), ConfigLineAdded("DEVICE=C:\\KYR\\ANY.SYS")},
                   Concat(kDiskDone, {RunEnded(kInstalled)})))},
    {"EntryTypesCheckedWhenTheAdaptersAreSelected",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
         m.Write("C:\\KYR\\INSTALL\\TEST.DSC", CatalogEntry("VGA1", "VGA", 0) + CatalogEntry("ODD1", "ODD", 0));
     },
     2, 7, {},
     {"Vidmount Successful Init", "Vidmount Args:", "PrimaryKey->VGA", "SecondaryKey->None",
      "Manufacturer Code->-1", "Source Drive->D:\\DRV", kVga, RunEnded(std::string("2, failed: ") + kBadType)},
     {"Vidmount Init Error", RunEnded(std::string("7, failed: ") + kBadType)},
     {"Vidmount detected an invalid adapter type in a configuration file (.DSC).  Check the configuration file(s)."}},
    {"EveryProfileOfTheDirectoryWithTheKey",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG\r\nDEVICE=C:\\KYR\\A.SYS\r\n");
         m.Write("D:\\DRV\\DISK1\\B.DSP", ":KEY\r\ndspkey\r\n:CONFIG\r\nDEVICE=C:\\KYR\\B.SYS\r\n");
         m.Write("D:\\DRV\\DISK1\\C.DSP", ":KEY\r\nOTHER\r\n:CONFIG\r\nDEVICE=C:\\KYR\\C.SYS\r\n");
     },
     0, 0,
     {{kConfigSys, "DEVICE=C:\\KYR\\A.SYS\r\nDEVICE=C:\\KYR\\B.SYS\r\n", "DEVICE=C:\\KYR\\A.SYS\r\n"}},
     // The log names each profile carried out.
     {ProfileChosen("D:\\DRV\\DISK1\\B.DSP", "dspkey"),
      "Vidmount Profile passed over: D:\\DRV\\DISK1\\C.DSP with the key \"OTHER\"", kSearchToTheEnd,
      ConfigLineAdded("DEVICE=C:\\KYR\\B.SYS")},
     {}},
    {"AppendSectionIsAnUnknownKeyword",
     [](const Machine& m) {
         PrepareMedium(m, ":APPEND\r\nVGA.FON C:\\KYR\\FONTS\r\n:CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
     },
     12, 0,
     {{kConfigSys, "", "DEVICE=C:\\KYR\\ANY.SYS\r\n"},
      {"C:\\KYR\\INSTALL\\WINFILE.INS", std::nullopt, "C:\\KYR\\FONTS\\VGA.FON\r\n"}},
     // To the earlier revision the header is what a misspelt section keyword is to the later.
     {"FileAttach Failed 690,ulAction:1", "ReadDsp Failed :690", "Return code from GetMatchingdsps:690",
      "The file, D:\\DRV\\DISK1\\A.DSP, is not a valid profile control file.",
      "The profile D:\\DRV\\DISK1\\A.DSP, line 3: unknown section keyword \":APPEND\".",
      RunEnded("12, failed: The file, D:\\DRV\\DISK1\\A.DSP, is not a valid profile control file. The profile "
               "D:\\DRV\\DISK1\\A.DSP, line 3: unknown section keyword \":APPEND\".")},
     Concat({ProfileChosen(kProfile, "DSPKEY"), LineAdded("C:\\KYR\\INSTALL\\WINFILE.INS", "C:\\KYR\\FONTS\\VGA.FON"),
             ConfigLineAdded("DEVICE=C:\\KYR\\ANY.SYS")},
            Concat(kDiskDone, {RunEnded(kInstalled)}))},

    // An entry that holds the letters END is no END line in either revision.
    {"IniRcLineOnlyForANewKeyInFrontOfEnd",
     [](const Machine& m) {
         PrepareMedium(m, ":KYRINI\r\nKYR.INI\r\nGX_DISPLAYDRIVERS OLD32 NEWER32\r\nGX_DISPLAYDRIVERS NEW32 NEW32\r\n");
         m.Write(kIniRc, kIniRcBefore);
     },
     0, 0,
     {{kIniRc,
       "STRINGTABLE\r\nBEGIN\r\n  \"PM_X\"      \"VENDOR32\"      \"B\"\r\n  \"GX_DISPLAYDRIVERS\"      \"OLD32\"      \"OLD32\"\r\n"
       "  \"GX_DISPLAYDRIVERS\"      \"NEW32\"      \"NEW32\"\r\nEND\r\n",
       "STRINGTABLE\r\nBEGIN\r\n  \"PM_X\"      \"VENDOR32\"      \"B\"\r\n  \"GX_DISPLAYDRIVERS\"      \"OLD32\"      \"NEWER32\"\r\n"
       "  \"GX_DISPLAYDRIVERS\"      \"NEW32\"      \"NEW32\"\r\n  \"GX_DISPLAYDRIVERS\"      \"OLD32\"      \"OLD32\"\r\n"
       "END\r\n"}},
     {kSearchToTheEnd,
      "C:\\KYR\\INI.RC holds the application and the key of the display driver GX_DISPLAYDRIVERS OLD32 NEWER32 already."},
     {"The display driver GX_DISPLAYDRIVERS OLD32 NEWER32 was registered in C:\\KYR\\INI.RC.",
      LineAdded(kIniRc, "  \"GX_DISPLAYDRIVERS\"      \"OLD32\"      \"NEWER32\"")},
     {"The display driver GX_DISPLAYDRIVERS NEW32 NEW32 was registered in C:\\KYR\\INI.RC."}},
    {"KeywordStatementKeepsItsFirstWord",
     [](const Machine& m) { PrepareMedium(m, ":CONFIG\r\nKEYX=C:\\A.EXE B\r\nSET ABC=C:\\D,512 X\r\n"); },
     0, 0,
     {{kConfigSys, "KEYX=C:\\A.EXE\r\nSET ABC=C:\\D,512\r\n", "KEYX=C:\\A.EXE B\r\nSET ABC=C:\\D,512\r\n"}},
     {kSearchToTheEnd, ConfigLineAdded("KEYX=C:\\A.EXE")},
     {ConfigLineAdded("KEYX=C:\\A.EXE B")}},
    {"VgaOnSuperVgaKeepsTheOldLine",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG\r\nDEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n");
         SuperVga(m, 3);
         // The earlier revision needs an entry of the detected type in the catalogue.
         m.Write("C:\\KYR\\INSTALL\\TEST.DSC", CatalogEntry("SVGA1", "SVGA", 0) + CatalogEntry("VGA1", "VGA", 0));
         m.Write(kConfigSys, "BUFFERS=30\r\nDEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\n");
     },
     0, 0,
     {{kConfigSys, "BUFFERS=30\r\nDEVICE=C:\\KYR\\MDOS\\VVGA.SYS\r\nDEVICE=C:\\KYR\\MDOS\\VSVGA.SYS\r\n",
       "BUFFERS=30\r\nDEVICE=C:\\KYR\\MDOS\\VSVGA.SYS\r\n"}},
     {kSearchToTheEnd},
     {"VGA on SVGA [rc= 0]", "Vidmount Change: line removed from C:\\CONFIG.SYS: \"DEVICE=C:\\KYR\\MDOS\\VVGA.SYS\""}},
    {"AutoexecLinesAppliedAsTheWalkReachesThem",
     [](const Machine& m) {
         PrepareMedium(m, ":CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n:AUTO_EXEC\r\nECHO EARLY\r\n:SET_DRIVER\r\nNAME\r\n");
         m.Write(kAutoexec, "@ECHO OFF\r\n");
     },
     23, 23,
     // The profile stops at its malformed line; the earlier revision has changed AUTOEXEC.BAT by then.
     {{kAutoexec, "@ECHO OFF\r\nECHO EARLY\r\n\x1A", "@ECHO OFF\r\n"}},
     {kSearchToTheEnd, LineAdded(kAutoexec, "ECHO EARLY")},
     {},
     {"The profile D:\\DRV\\DISK1\\A.DSP was not carried out: the line \"NAME\" is not a valid assignment."}},
    // An AUTOEXEC.BAT that cannot be opened is a failure in both (the earlier revision went on
    // as if it had been changed); the earlier revision stops the profile and goes on.
    {"AutoexecThatCannotBeChangedStopsTheProfile",
     [](const Machine& m) {
         PrepareMedium(m, ":AUTO_EXEC\r\nECHO EARLY\r\n:CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
         m.MakeDir(kAutoexec);
     },
     23, 22,
     // The later revision has committed CONFIG.SYS before it fails at AUTOEXEC.BAT.
     {{kConfigSys, "", "DEVICE=C:\\KYR\\ANY.SYS\r\n"}},
     Concat({kSearchToTheEnd,
             "The profile D:\\DRV\\DISK1\\A.DSP was not carried out: the line \"ECHO EARLY\" could not be added to "
             "C:\\AUTOEXEC.BAT."},
            Concat(kDiskDone, {"Vidmount finished, but not everything was installed: the profile "
                               "D:\\DRV\\DISK1\\A.DSP (the line \"ECHO EARLY\" could not be added to C:\\AUTOEXEC.BAT)",
                               RunEnded("23, incomplete: the profile D:\\DRV\\DISK1\\A.DSP (the line \"ECHO EARLY\" "
                                        "could not be added to C:\\AUTOEXEC.BAT)")})),
     {ConfigLineAdded("DEVICE=C:\\KYR\\ANY.SYS"),
      RunEnded("22, failed: An error occurred while trying to update the AUTOEXEC.BAT file.")},
     {"An error occurred while trying to update the AUTOEXEC.BAT file."}},
    // Faults of the earlier revision that stay mended in it: an unpack status line that is
    // neither progress nor success is a failure, and so is an unpack run that cannot start.
    {"UnpackStatusLineThatIsNeitherProgressNorSuccessFails",
     [](const Machine& m) {
         PrepareFileMedium(m);
         InstallUnpack(m, ":", "printf 'garbage\\r\\n'");
     },
     14, 14, {}, {kSearchToTheEnd}, {},
     {"UNPACK: garbage"}},
    {"UnpackRunThatCannotStartIsReported",
     [](const Machine& m) {
         PrepareFileMedium(m);
         // The listing takes the program's execute permission away: the unpack run cannot start.
         InstallUnpack(m, "chmod a-x \"$0\"", "exit 0");
     },
     14, 14, {}, {kSearchToTheEnd}, {},
     {"SYS0193: The file unpack.exe is not a program the system can run.",
      "The program UNPACK.EXE could not be executed."}},
};

INSTANTIATE_TEST_SUITE_P(Differences, EarlierRevision, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A value of VIDBATCH_REVISION that names no revision ends the run before start-up, with a log
// line that names the value; nothing is changed.
TEST(EarlierRevisionSetting, UnknownValueEndsTheRunAtStartUpAndChangesNothing) {
    struct Case {
        std::string value;
        bool inMachineConf;   // from the machine's [environment] instead of the caller's
    };
    const Case cases[] = {{"3", false}, {"", false}, {"01", false}, {" 1", false}, {"earlier", true}};
    for (const Case& c : cases) {
        Machine machine;
        PrepareMedium(machine, ":CONFIG\r\nDEVICE=C:\\KYR\\ANY.SYS\r\n");
        std::map<std::string, std::string> env;
        if (c.inMachineConf) {
            machine.ReplaceInConf("[environment]\n", "[environment]\nVIDBATCH_REVISION = '" + c.value + "'\n");
        } else {
            env["VIDBATCH_REVISION"] = c.value;
        }
        const scenario::MachineSnapshot before = Installed(machine);
        scenario::RunResult run = machine.Vidbatch(kArgs, "", env);
        std::vector<std::string> log = LogLines(machine);
        EXPECT_EQ(run.exitCode, 7) << "'" << c.value << "'\n" << run.err << Joined(log);
        const std::string cause = "VIDBATCH_REVISION=" + c.value +
                                  " names no revision of the installer: 1 is the earlier revision, 2 (or no value "
                                  "at all) the later.";
        EXPECT_EQ(log, (std::vector<std::string>{
                           "Vidmount Setting Error: " + cause, "Vidmount Response File Startup",
                           "Vidmount Run Started TIME: VIDBATCH 1.0 (2026-12-20), command line "
                           "C:\\KYR\\INSTALL\\VIDBATCH.EXE /PK:VGA /SK:None /S:D:\\DRV, target drive C:",
                           "Vidmount Init Error", RunEnded("7, failed: " + cause)}))
            << "'" << c.value << "'";
        EXPECT_EQ(scenario::Differences(before, Installed(machine)), "") << "'" << c.value << "'";
    }
}

// 2 is the later revision, as when the setting is not there.
TEST(EarlierRevisionSetting, TwoIsTheLaterRevision) {
    Machine base;
    PrepareMedium(base, ":CONFIG\r\nDEVICE=C:\\KYR\\A.SYS\r\n");
    base.Write("D:\\DRV\\DISK1\\B.DSP", ":KEY\r\nDSPKEY\r\n:CONFIG\r\nDEVICE=C:\\KYR\\B.SYS\r\n");
    std::unique_ptr<Machine> two = Machine::CopyOf(base);
    scenario::RunResult unset = base.Vidbatch(kArgs);
    scenario::RunResult set = two->Vidbatch(kArgs, "", {{"VIDBATCH_REVISION", "2"}});
    EXPECT_EQ(unset.exitCode, 0) << unset.err;
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(LogLines(*two), LogLines(base));
    EXPECT_EQ(ResultRevision(*two), 2);
    EXPECT_EQ(two->Read(kConfigSys), "DEVICE=C:\\KYR\\A.SYS\r\n");
    EXPECT_EQ(scenario::Differences(Installed(base), Installed(*two)), "");
}

// The run result of the earlier revision names every profile a disk carried out.
TEST(EarlierRevisionSetting, RunResultNamesEveryProfileOfTheDisk) {
    Machine machine;
    PrepareMedium(machine, ":CONFIG\r\nDEVICE=C:\\KYR\\A.SYS\r\n");
    machine.Write("D:\\DRV\\DISK1\\B.DSP", ":KEY\r\nDSPKEY\r\n:CONFIG\r\nDEVICE=C:\\KYR\\B.SYS\r\n");
    scenario::RunResult run = machine.Vidbatch(kArgs, "", {{"VIDBATCH_REVISION", "1"}});
    EXPECT_EQ(run.exitCode, 0) << run.err << Joined(LogLines(machine));
    nlohmann::json result = nlohmann::json::parse(machine.Read(kResult), nullptr, false);
    ASSERT_TRUE(result.is_object()) << machine.Read(kResult);
    EXPECT_EQ(result["revision"], 1);
    ASSERT_EQ(result["disks"].size(), 1u) << result.dump(2);
    EXPECT_EQ(result["disks"][0]["profiles"], nlohmann::json({"D:\\DRV\\DISK1\\A.DSP", "D:\\DRV\\DISK1\\B.DSP"}));
    EXPECT_EQ(result["disks"][0]["result"], "carried out");
}

// In the earlier revision a disk may carry several profiles; when one is not carried out, the
// ones behind it are not either, and the log and the exit code say so for each.
TEST(EarlierRevisionSetting, ProfilesBehindAFailedOneAreNamedAsNotCarriedOut) {
    Machine machine;
    PrepareMedium(machine, ":CONFIG\r\nDEVICE=C:\\KYR\\A.SYS\r\n:SET_DRIVER\r\nNAME\r\n");
    machine.Write("D:\\DRV\\DISK1\\B.DSP", ":KEY\r\nDSPKEY\r\n:CONFIG\r\nDEVICE=C:\\KYR\\B.SYS\r\n");
    scenario::RunResult run = machine.Vidbatch(kArgs, "", {{"VIDBATCH_REVISION", "1"}});
    std::vector<std::string> log = LogLines(machine);
    EXPECT_EQ(run.exitCode, 23) << run.err << Joined(log);
    EXPECT_EQ(machine.Read(kConfigSys), "");
    EXPECT_TRUE(scenario::HasLine(log, "The profile D:\\DRV\\DISK1\\A.DSP was not carried out: the line \"NAME\" is "
                                       "not a valid assignment."))
        << Joined(log);
    EXPECT_TRUE(scenario::HasLine(log, "The profile D:\\DRV\\DISK1\\B.DSP was not carried out: a profile before it "
                                       "on the same disk was not carried out."))
        << Joined(log);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Vidmount finished, but not everything was installed: the profile "
                                   "D:\\DRV\\DISK1\\A.DSP (the line \"NAME\" is not a valid assignment); the profile D:\\DRV\\DISK1\\B.DSP (after a "
                                   "failed profile of its disk)");
}

}  // namespace
