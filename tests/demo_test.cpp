// The demo: `make demo` installs the Tseng Super VGA diskette of examples/ on a fresh machine
// and prints a summary whose lines show what the install did; a second run of the same
// install changes nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/machine_snapshot.h"
#include "tests/scenario.h"

namespace {

using scenario::HasLine;

const std::string kBuild = std::string(KYR_BIN_DIR) + "/..";
const std::string kMachine = kBuild + "/demo-machine";
// The switches scripts/demo passes; the summary shows them, so that a change there shows here.
const std::vector<std::string> kSwitches = {"/PK:SVGA", "/MC:3", "/SK:None", "/S:A:\\"};

std::string JoinWords(const std::vector<std::string>& words, const std::string& before, const std::string& after) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + before + word + after;
    return joined;
}

// The lines of a text with LF line ends.
std::vector<std::string> LfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The change report's line for a file the build made for the demo and the install added.
std::string Added(const std::string& kyrPath, const std::string& builtFile) {
    return "added    " + kyrPath + " (" + std::to_string(std::filesystem::file_size(kBuild + "/" + builtFile)) +
           " bytes)";
}

// The change report's line for a file of the demo machine the install replaced: its size as
// the build made it and as it is now.
std::string Replaced(const std::string& kyrPath, const std::string& builtFile, const std::string& machineFile) {
    return "replaced " + kyrPath + " (" + std::to_string(std::filesystem::file_size(kBuild + "/" + builtFile)) +
           " -> " + std::to_string(std::filesystem::file_size(kMachine + "/" + machineFile)) + " bytes)";
}

TEST(Demo, SummaryShowsTheInstallAndASecondRunChangesNothing) {
    const std::string output = kBuild + "/demo-output.txt";
    int status = std::system(("'" + std::string(KYR_SOURCE_DIR) + "/scripts/demo' '" + kBuild + "' >'" + output +
                              "' 2>&1")
                                 .c_str());
    const std::string shown = scenario::ReadHostFile(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    const std::vector<std::string> lines = LfLines(shown);

    const std::string expected[] = {
        // The run, from its result: the adapter detected, the entry the switches chose, both
        // disks of the Tseng entry run from the diskette, the machine's newer video services
        // module kept by its version.
        "  command    C:\\KYR\\INSTALL\\VIDBATCH.EXE " + JoinWords(kSwitches, "", ""),
        "  outcome    installed, exit code 0",
        "  hardware   primary SVGA Tseng, chip 3, 1024 KiB; secondary None",
        "  entry      primary: SVGA3 (SVGA, chip 3), primary key SVGA, manufacturer code 3 from /MC:",
        "  disk       primary TSENG 1: carried out, A:\\TSENG_1\\TSENG1.DSP",
        "  disk       primary TSENG SVGA: carried out, A:\\TSENG2.DSP",
        "  change     kept C:\\KYR\\DLL\\TSENGVIO.DLL: \"TSENG 1.4\" -> \"TSENG 1.2\"",
        "  change     line-removed C:\\CONFIG.SYS: \"DEVICE=C:\\KYR\\MDOS\\VVGA.SYS\"",
        "  changed    yes",
        "  full log   " + kMachine + "/drive_c/KYR/INSTALL/VIDMOUNT.LOG",
        // The driver files placed: plain, and unpacked below the target directory or the
        // Windows directory.
        Added("C:\\KYR\\TSENG\\TSENG32.DLL", "examples/modules/TSENG32.DLL"),
        Added("C:\\KYR\\TSENG\\TSENGFNT.DLL", "examples/modules/TSENGFNT.DLL"),
        Added("C:\\KYR\\TSENG\\VTSENG.SYS", "demo/drive_a/TSENG_1/VTSENG.SYS"),
        Added("C:\\KYR\\MDOS\\WINKYR\\SYSTEM\\TSENG.DRV", "examples/modules/TSENG.DRV"),
        Added("C:\\KYR\\MDOS\\WINKYR\\SYSTEM\\TSENGSYS.FON", "examples/modules/TSENGSYS.FON"),
        Replaced("C:\\CONFIG.SYS", "demo/drive_c/CONFIG.SYS", "drive_c/CONFIG.SYS"),
        Replaced("C:\\AUTOEXEC.BAT", "demo/drive_c/AUTOEXEC.BAT", "drive_c/AUTOEXEC.BAT"),
        Replaced("C:\\KYR\\INI.RC", "demo/drive_c/KYR/INI.RC", "drive_c/KYR/INI.RC"),
        // CONFIG.SYS: the old VGA loader line removed, the lists merged, values replaced, the
        // keyword and loader lines added, the helper program's line.
        "--- C:\\CONFIG.SYS (before)",
        "-DEVICE=C:\\KYR\\MDOS\\VVGA.SYS",
        "-LIBPATH=.;C:\\KYR\\DLL;C:\\KYR\\MDOS;",
        "+LIBPATH=.;C:\\KYR\\DLL;C:\\KYR\\MDOS;C:\\KYR\\TSENG",
        "+SET PATH=C:\\KYR;C:\\KYR\\SYSTEM;C:\\KYR\\MDOS;C:\\KYR\\TSENG",
        "+SET VIDEO_DEVICES=VIO_SVGA",
        "-DEVINFO=SCR,VGA,C:\\KYR\\VIOTBL.DCP",
        "+DEVINFO=SCR,SVGA,C:\\KYR\\VIOTBL.DCP",
        "+VIDEO_MEMORY=1024",
        "+DEVICE=C:\\KYR\\TSENG\\VTSENG.SYS /M:1024",
        "+SET TSENG_MODE=1024X768X256",
        // AUTOEXEC.BAT: the profile's line and the helper program's.
        "--- C:\\AUTOEXEC.BAT (before)",
        "+SET TSENG_DRIVER=C:\\KYR\\TSENG",
        "+REM TSENG SUPER VGA 1024X768, 256 COLOURS",
        // INI.RC: the new driver in front of the last entry.
        "--- C:\\KYR\\INI.RC (before)",
        "+  \"GX_DISPLAYDRIVERS\"      \"TSENG32\"      \"TSENG32\"",
        "   \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"",
        // The Windows environment, with Windows support on.
        "+fdisplay.drv=tseng.drv",
        "+fdisplay.drv=Tseng Super VGA 1024x768, 256 colours",
        "+display=vtseng.386",
        "+Tseng System (1024x768)=tsengsys.fon",
        "+C:\\KYR\\MDOS\\WINKYR\\SYSTEM\\TSENG.DRV",
        "+C:\\KYR\\MDOS\\WINKYR\\SYSTEM\\TSENGSYS.FON",
        // The desktop entries.
        "desktop profile C:\\KYR\\KYR.INI",
        "added   [TSENG] FONTFILE=C:\\KYR\\TSENG\\TSENGFNT.DLL",
        "removed [VGA_OLD] FONTFILE=C:\\KYR\\DLL\\VGAFNT.DLL",
        "desktop profile C:\\KYR\\KYRSYS.INI",
        "added   [GX_DISPLAYDRIVERS] TSENG32=TSENG32",
        "changed [DISPLAY] DEFAULTDRIVER=VGA -> TSENG32",
    };
    for (const std::string& line : expected) EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << shown;

    // The kept module is unchanged, so the report does not name it; lines of sections whose
    // qualifiers do not hold on this machine (a second display, two displays, a country
    // written from right to left) are nowhere.
    for (const char* absent : {"TSENGVIO.DLL (", "/SECOND", "TSENG_DUAL", "TSENG_BIDI"})
        EXPECT_EQ(shown.find(absent), std::string::npos) << absent << "\n" << shown;

    // The run result and the log tell the same story.
    const std::string resultPath = kMachine + "/drive_c/KYR/INSTALL/VIDMOUNT.JSON";
    const nlohmann::json first = nlohmann::json::parse(scenario::ReadHostFile(resultPath));
    EXPECT_EQ(first["format"], 1);
    EXPECT_EQ(first["exit_code"], 0);
    EXPECT_EQ(first["outcome"], "installed");
    EXPECT_EQ(first["cause"], "");
    EXPECT_EQ(first["command_line"], "C:\\KYR\\INSTALL\\VIDBATCH.EXE " + JoinWords(kSwitches, "", ""));
    EXPECT_EQ(first["hardware"]["primary"],
              nlohmann::json({{"type", "SVGA"}, {"manufacturer", "Tseng"}, {"chip", 3}, {"memory_kib", 1024}}));
    EXPECT_EQ(first["hardware"]["secondary"]["type"], "None");
    ASSERT_EQ(first["entries"].size(), 1u) << first.dump(2);
    EXPECT_EQ(first["entries"][0]["name"], "SVGA3");
    EXPECT_EQ(first["entries"][0]["chip"], 3);
    EXPECT_EQ(first["entries"][0]["disks"], 2);
    ASSERT_EQ(first["disks"].size(), 2u) << first.dump(2);
    EXPECT_EQ(first["disks"][0]["profiles"], nlohmann::json::array({"A:\\TSENG_1\\TSENG1.DSP"}));
    EXPECT_EQ(first["disks"][1]["profiles"], nlohmann::json::array({"A:\\TSENG2.DSP"}));
    for (const nlohmann::json& disk : first["disks"]) EXPECT_EQ(disk["result"], "carried out") << disk.dump();
    EXPECT_EQ(first["undone"], nlohmann::json::array());
    // Every change the result lists has its log line, and it says whether files changed.
    const std::vector<std::string> firstLog = scenario::Lines(scenario::ReadHostFile(kMachine + "/drive_c/KYR/INSTALL/VIDMOUNT.LOG"));
    bool filesChanged = false;
    for (const nlohmann::json& change : first["changes"]) {
        filesChanged = filesChanged || change["kind"] != "kept";
        const std::string file = change["file"];
        EXPECT_TRUE(std::any_of(firstLog.begin(), firstLog.end(), [&](const std::string& line) {
            return line.rfind("Vidmount Change: ", 0) == 0 && line.find(file) != std::string::npos;
        })) << change.dump();
    }
    EXPECT_EQ(first["changed"], filesChanged);
    EXPECT_TRUE(filesChanged);
    // One of each kind this install makes.
    std::set<std::string> kinds;
    for (const nlohmann::json& change : first["changes"]) kinds.insert(change["kind"].get<std::string>());
    for (const char* kind : {"placed", "kept", "line-added", "line-replaced", "line-removed", "key-set", "entry-set",
                             "entry-removed"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind << "\n" << first.dump(2);
    // Lines added to each kind of text file it writes.
    std::set<std::string> linesAddedTo;
    for (const nlohmann::json& change : first["changes"])
        if (change["kind"] == "line-added") linesAddedTo.insert(change["file"].get<std::string>());
    for (const char* file : {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT", "C:\\KYR\\INI.RC", "C:\\KYR\\INSTALL\\WINFILE.INS"})
        EXPECT_EQ(linesAddedTo.count(file), 1u) << file << "\n" << first.dump(2);
    // The installer's own record of the missing second display is a change too.
    EXPECT_TRUE(std::any_of(first["changes"].begin(), first["changes"].end(), [](const nlohmann::json& change) {
        return change["file"] == "C:\\KYR\\INSTALL\\REINSTAL.INI" && change["where"] == "InstallWindow VIOADAPTER2STR";
    })) << first.dump(2);
    for (const char* line : {"Vidmount Hardware: primary SVGA of the maker Tseng, chip code 3, 1024 KiB of video memory; "
                             "secondary None",
                             "Vidmount Entry (primary): \"SVGA3\", type SVGA, chip code 3, 2 disks; chosen by primary key "
                             "SVGA, manufacturer code 3 from /MC:",
                             "Vidmount Profile chosen: A:\\TSENG_1\\TSENG1.DSP with the key \"TSENG1\"",
                             "Vidmount Profile chosen: A:\\TSENG2.DSP with the key \"TSENG2\""})
        EXPECT_TRUE(HasLine(firstLog, line)) << line << "\n" << scenario::Joined(firstLog);

    const scenario::MachineSnapshot afterFirst =
        scenario::Without(scenario::TakeSnapshot(kMachine), scenario::IsRunRecord);
    const std::string again = "cd '" + kMachine + "' && KYR_MACHINE='" + kMachine +
                              "' KYR_CONSOLE=none ./drive_c/KYR/INSTALL/VIDBATCH.EXE " + JoinWords(kSwitches, "'", "'") +
                              " </dev/null >/dev/null 2>&1";
    status = std::system(again.c_str());
    const std::string log = scenario::ReadHostFile(kMachine + "/drive_c/KYR/INSTALL/VIDMOUNT.LOG");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(scenario::Differences(afterFirst, scenario::Without(scenario::TakeSnapshot(kMachine), scenario::IsRunRecord)),
              "")
        << log;
    // The second run's result says so too: no change but the driver files kept back again.
    const nlohmann::json second = nlohmann::json::parse(scenario::ReadHostFile(resultPath));
    EXPECT_EQ(second["exit_code"], 0);
    EXPECT_EQ(second["changed"], false);
    for (const nlohmann::json& change : second["changes"]) EXPECT_EQ(change["kind"], "kept") << second.dump(2);
}

}  // namespace
