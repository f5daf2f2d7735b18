// Scenario tests of :FILES sections: the real installer with a scripted unpack program, on
// machines made by kyrmachine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/scenario.h"

using scenario::Joined;

namespace {

namespace fs = std::filesystem;

const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";

// The unpack program's answers for plain files; `run` follows the banner of the unpack run
// and may use $src (the source's host path), $dst (the target directory's host path), $name
// (the source's name) and $2 (the target as passed).
std::string UnpackScript(const std::string& run) {
    return "#!/bin/sh\n"
           "PATH=/usr/local/bin:/usr/bin:/bin\n"
           "host() { d=$(printf '%s' \"$1\" | cut -c1 | tr 'A-Z' 'a-z'); "
           "r=$(printf '%s' \"$1\" | cut -c3- | tr '\\\\' '/'); printf '%s/drive_%s%s' \"$KYR_MACHINE\" \"$d\" \"$r\"; }\n"
           "name=${1##*\\\\}\n"
           "printf 'UNPACK scenario stand-in\\r\\n'\n"
           "[ \"$2\" = /SHOW ] && exit 0\n"
           "src=$(host \"$1\"); dst=$(host \"$2\")\n" +
           run;
}

const std::string kCopyRun =
    "cp \"$src\" \"$dst/$name\" && printf '%s\\r\\n' \"- $2\\\\$name\" ' 1 file unpacked.'\n";

// The example profile of docs/display-profiles.md.
std::string DocumentedExample() {
    std::string doc = scenario::ReadHostFile(std::string(KYR_SOURCE_DIR) + "/docs/display-profiles.md");
    const std::string marker = "<!-- files-example -->\n```text\n";
    size_t start = doc.find(marker);
    if (start == std::string::npos) return "";
    start += marker.size();
    return doc.substr(start, doc.find("```", start) - start);
}

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.AddDrive('D', "fixed");
        machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 EXAMPLE \"\" \"DISK 1\" DISK1 \"\"\n");
        std::string profile = DocumentedExample();
        ASSERT_NE(profile.find(":FILES"), std::string::npos);
        machine.Write("D:\\DRV\\DISK1\\EXAMPLE.DSP", profile + ":CONFIG\nDEVICE=C:\\VEXAMPLE.SYS\n");
        machine.Write("D:\\DRV\\DISK1\\VEXAMPLE.DLL", "example library");
        machine.Write("D:\\DRV\\DISK1\\VEXAMPLE.SYS", "example device driver");
    }

    void InstallUnpack(const std::string& run) const {
        fs::remove(machine.Host("C:\\KYR\\UNPACK.EXE"));
        machine.Write("C:\\KYR\\UNPACK.EXE", UnpackScript(run));
        fs::permissions(machine.Host("C:\\KYR\\UNPACK.EXE"), fs::perms::owner_all, fs::perm_options::add);
    }

    scenario::RunResult Install() const { return machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"}); }
    std::vector<std::string> Log() const { return scenario::StepLines(machine.Read(kLog)); }

    std::vector<std::string> Names(const std::string& kyrDir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(machine.Host(kyrDir))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    scenario::Machine machine;
};

TEST_F(FileTransferTest, DocumentedExampleInstallsAndASecondRunChangesNothing) {
    InstallUnpack(kCopyRun);
    for (int run = 1; run <= 2; ++run) {
        scenario::RunResult result = Install();
        ASSERT_EQ(result.exitCode, 0) << "run " << run << "\n" << result.err << Joined(Log());
        EXPECT_EQ(machine.Read("C:\\KYR\\DLL\\VEXAMPLE.DLL"), "example library");
        EXPECT_EQ(machine.Read("C:\\VEXAMPLE.SYS"), "example device driver");
        EXPECT_EQ(Names("C:\\KYR\\DLL"), (std::vector<std::string>{"DESKSEED.DLL", "VEXAMPLE.DLL"})) << "run " << run;
        EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "DEVICE=C:\\VEXAMPLE.SYS\r\n");
    }
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "C:\\KYR\\DLL\\VEXAMPLE.DLL"), log.end()) << Joined(log);
    EXPECT_EQ(log.back(), "Vidmount After Child Application");
}

TEST_F(FileTransferTest, FailedUnpackEndsWithExitCode14AndChangesNothing) {
    machine.Write("C:\\KYR\\DLL\\VEXAMPLE.DLL", "installed before");
    InstallUnpack("cp \"$src\" \"$dst/$name\"\nprintf '%s\\r\\n' \"- $2\\\\$name\" "
                  "'SYS0112: There is not enough space on the disk.'\n");
    scenario::RunResult result = Install();
    EXPECT_EQ(result.exitCode, 14) << result.err << Joined(Log());
    std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "C:\\KYR\\DLL\\VEXAMPLE.DLL") << Joined(log);
    EXPECT_EQ(log.back(), "SYS0112: There is not enough space on the disk.") << Joined(log);
    EXPECT_EQ(machine.Read("C:\\KYR\\DLL\\VEXAMPLE.DLL"), "installed before");
    EXPECT_EQ(Names("C:\\KYR\\DLL"), (std::vector<std::string>{"DESKSEED.DLL", "VEXAMPLE.DLL"}));
    EXPECT_FALSE(machine.Exists("C:\\VEXAMPLE.SYS"));
    EXPECT_EQ(machine.Read("C:\\CONFIG.SYS"), "");
}

// A module file: "MZ", the new header at 64 ("NE"), its non-resident name table at 260.
std::string NeModule(const std::string& description) {
    std::string bytes(260, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 64;
    bytes[64] = 'N';
    bytes[65] = 'E';
    bytes[64 + 0x2C] = 4;   // 260 = 0x104, little-endian
    bytes[64 + 0x2D] = 1;
    return bytes + static_cast<char>(description.size()) + description;
}

TEST_F(FileTransferTest, HigherInstalledVersionIsKeptAndAFailedRestoreEndsWith23) {
    const std::string installed = NeModule("@#KYR:3.0#@ installed");
    machine.Write("D:\\DRV\\DISK1\\VEXAMPLE.DLL", NeModule("@#KYR:2.0#@ on the medium"));
    machine.Write("C:\\KYR\\DLL\\VEXAMPLE.DLL", installed);
    InstallUnpack(kCopyRun);
    scenario::RunResult result = Install();
    EXPECT_EQ(result.exitCode, 0) << result.err << Joined(Log());
    EXPECT_EQ(machine.Read("C:\\KYR\\DLL\\VEXAMPLE.DLL"), installed);
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "C:\\KYR\\DLL\\VEXAMPLE.DLL is being restored because the original file had a higher version."),
              log.end())
        << Joined(log);

    // A directory takes the new file's place: the installed one can neither be moved nor
    // copied back.
    InstallUnpack(kCopyRun + "rm -f \"$dst/$name\"; mkdir \"$dst/$name\"; : >\"$dst/$name/x\"\n");
    result = Install();
    EXPECT_EQ(result.exitCode, 23) << result.err << Joined(Log());
    log = Log();
    auto kept = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("C:\\KYR\\DLL\\VEXAMPLE.DLL could not be restored; the original file is kept as C:\\KYR\\DLL\\", 0) == 0;
    });
    ASSERT_NE(kept, log.end()) << Joined(log);
    std::string tempName = kept->substr(kept->rfind(' ') + 1);
    tempName.pop_back();   // the full stop
    EXPECT_EQ(machine.Read(tempName), installed);
    EXPECT_EQ(log.back().rfind("Vidmount finished, but not everything was installed: restore of C:\\KYR\\DLL\\VEXAMPLE.DLL", 0), 0u)
        << Joined(log);
}

TEST_F(FileTransferTest, MissingUnpackProgramEndsWithExitCode14) {
    fs::remove(machine.Host("C:\\KYR\\UNPACK.EXE"));
    scenario::RunResult result = Install();
    EXPECT_EQ(result.exitCode, 14) << result.err << Joined(Log());
    EXPECT_EQ(Log().back(), "The program UNPACK.EXE could not be executed.") << Joined(Log());
    EXPECT_FALSE(machine.Exists("C:\\KYR\\DLL\\VEXAMPLE.DLL"));
}

// What the installer checks and sets aside is what the unpack program writes, on any target
// drive: a target the program's command line would change is refused, and the set-aside
// record is kept on a target drive that lacks the installer's directory.
TEST_F(FileTransferTest, TargetsAreWhatTheUnpackProgramWritesOnAnyTargetDrive) {
    machine.AddDrive('E', "fixed");
    const std::string installed = NeModule("@#KYR:9.0#@ installed");
    machine.Write("D:\\DRV\\DISK1\\VEXAMPLE.DLL", NeModule("@#KYR:1.0#@ on the medium"));
    InstallUnpack(kCopyRun);
    struct TargetCase {
        const char* what;
        const char* targetDir;      // of the :FILES line
        const char* installedPath;  // where the installed module stands
        std::vector<std::string> switches;
        int exitCode;
        std::string logLine;        // a line the log must hold
    };
    const TargetCase cases[] = {
        {"two blanks in the target", "C:\\MY  DIR", "C:\\MY  DIR\\VEXAMPLE.DLL", {}, 14,
         "The path \"C:\\MY  DIR\" of the :FILES line of D:\\DRV\\DISK1\\VEXAMPLE.DLL cannot be handed to the unpack "
         "program as it stands (it holds a tab, blanks in a row, a blank at an end or a last word /SHOW); nothing "
         "of it was transferred."},
        // The transfer is carried out; the run still ends with 24, since its line in front of
        // /L: went to the target drive's log before that directory existed.
        {"a target drive without \\KYR\\INSTALL", "\\KYR\\DLL", "E:\\KYR\\DLL\\VEXAMPLE.DLL",
         {"/T:E", "/L:C:\\KYR\\INSTALL\\E.LOG"}, 24,
         "Vidmount Change: kept back E:\\KYR\\DLL\\VEXAMPLE.DLL: installed version KYR 9.0, medium version KYR 1.0"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Write("D:\\DRV\\DISK1\\EXAMPLE.DSP", std::string(":KEY\nEXAMPLE\n:FILES\nVEXAMPLE.DLL ") + c.targetDir + "\n");
        machine.Write(c.installedPath, installed);
        std::vector<std::string> args = c.switches;
        for (const char* word : {"/PK:VGA", "/SK:None", "/S:D:\\DRV"}) args.push_back(word);
        scenario::RunResult result = machine.Vidbatch(args);
        const char* logPath = c.switches.empty() ? kLog : "C:\\KYR\\INSTALL\\E.LOG";
        std::vector<std::string> log = scenario::Lines(machine.Read(logPath));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err << Joined(log);
        EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << Joined(log);
        // The installed module with the higher version stays, and nothing is left beside it.
        EXPECT_EQ(machine.Read(c.installedPath), installed);
        EXPECT_FALSE(machine.Exists("C:\\MY DIR")) << "no directory of another name is made";
    }
    EXPECT_EQ(Names("C:\\MY  DIR"), (std::vector<std::string>{"VEXAMPLE.DLL"}));
    EXPECT_EQ(Names("E:\\KYR\\DLL"), (std::vector<std::string>{"VEXAMPLE.DLL"}));
    EXPECT_FALSE(machine.Exists("E:\\KYR\\INSTALL\\VIDMOUNT.SET")) << "settled, the record goes";
}

// The listing of the next :FILES line runs while the line before is unpacked, but only when
// that unpack cannot write where the next source lies: a medium on the target drive, or on a
// drive whose folder lies inside the target drive's, is listed in its turn and so lists what
// the line before has written.
TEST_F(FileTransferTest, NextListingOverlapsAnUnpackOnlyWhenTheUnpackCannotChangeItsSource) {
    // Drive E's folder lies inside drive C's.
    machine.AppendConf("[drives.E]\npath = \"drive_c/MEDIA\"\ntype = \"fixed\"\n");
    machine.MakeDir("C:\\MEDIA");
    // A source X.NEW becomes X.LST; a source X.LST names the file it becomes; anything else
    // stays as it is. The unpack of FIRST.DLL waits up to 10 s for the listing of SECOND.DLL.
    machine.Write("C:\\KYR\\UNPACK.EXE",
                  "#!/bin/sh\n"
                  "PATH=/usr/local/bin:/usr/bin:/bin\n"
                  "host() { d=$(printf '%s' \"$1\" | cut -c1 | tr 'A-Z' 'a-z'); "
                  "r=$(printf '%s' \"$1\" | cut -c3- | tr '\\\\' '/'); "
                  "[ \"$d\" = e ] && d=c/MEDIA; printf '%s/drive_%s%s' \"$KYR_MACHINE\" \"$d\" \"$r\"; }\n"
                  "events=\"$KYR_MACHINE/events\"\n"
                  "name=${1##*\\\\}\n"
                  "src=$(host \"$1\")\n"
                  "case \"$name\" in *.NEW) made=${name%.NEW}.LST ;; *.LST) made=$(cat \"$src\") ;; *) made=$name ;; esac\n"
                  "printf 'UNPACK scenario stand-in\\r\\n'\n"
                  "if [ \"$2\" = /SHOW ]; then\n"
                  "  printf 'listed %s as %s\\r\\n' \"$name\" \"$made\" >>\"$events\"\n"
                  "  [ \"$made\" = \"$name\" ] || printf '%s\\r\\n' \"->$made\"\n"
                  "  exit 0\n"
                  "fi\n"
                  "if [ \"$name\" = FIRST.DLL ]; then\n"
                  "  i=0\n"
                  "  while [ $i -lt 200 ] && ! grep -q '^listed SECOND.DLL' \"$events\"; do sleep 0.05; i=$((i+1)); done\n"
                  "  grep -q '^listed SECOND.DLL' \"$events\" && printf 'SECOND.DLL was listed during the unpack of FIRST.DLL\\r\\n' >>\"$events\"\n"
                  "fi\n"
                  "cp \"$src\" \"$(host \"$2\")/$made\" && printf '%s\\r\\n' \"- $2\\\\$made\" ' 1 file unpacked.'\n");
    fs::permissions(machine.Host("C:\\KYR\\UNPACK.EXE"), fs::perms::owner_all, fs::perm_options::add);
    struct AheadCase {
        const char* what;
        const char* medium;   // the drive of /S:
        const char* disk;     // the disk's directory as the line before writes into it
        std::string files;    // the :FILES lines
        std::string event;    // a line the unpack program's record must hold
        std::vector<std::string> placed;
    };
    const AheadCase cases[] = {
        {"a medium of its own", "D:", "D:\\DRV\\DISK1", "FIRST.DLL C:\\KYR\\DLL\nSECOND.DLL C:\\KYR\\DLL\n",
         "SECOND.DLL was listed during the unpack of FIRST.DLL", {"FIRST.DLL", "SECOND.DLL"}},
        {"a medium on the target drive", "C:", "C:\\DRV\\DISK1", "PACK.NEW C:\\DRV\\DISK1\nPACK.LST C:\\KYR\\DLL\n",
         "listed PACK.LST as NEW.DLL", {"NEW.DLL"}},
        {"a medium inside the target drive's folder", "E:", "C:\\MEDIA\\DRV\\DISK1",
         "PACK.NEW C:\\MEDIA\\DRV\\DISK1\nPACK.LST C:\\KYR\\DLL\n", "listed PACK.LST as NEW.DLL", {"NEW.DLL"}},
    };
    for (const AheadCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(machine.Dir() + "/events");
        for (const char* name : {"FIRST.DLL", "SECOND.DLL", "NEW.DLL", "OLD.DLL"})
            fs::remove(machine.Host(std::string("C:\\KYR\\DLL\\") + name));
        std::string disk = std::string(c.disk) + "\\";
        machine.Write(disk + "EXAMPLE.DSP", ":KEY\nEXAMPLE\n:FILES\n" + c.files);
        for (const char* name : {"FIRST.DLL", "SECOND.DLL"}) machine.Write(disk + name, name);
        machine.Write(disk + "PACK.NEW", "NEW.DLL");
        machine.Write(disk + "PACK.LST", "OLD.DLL");
        scenario::RunResult result = machine.Vidbatch({"/PK:VGA", "/SK:None", std::string("/S:") + c.medium + "\\DRV"});
        std::vector<std::string> events = scenario::Lines(scenario::ReadHostFile(machine.Dir() + "/events"));
        EXPECT_EQ(result.exitCode, 0) << result.err << Joined(Log());
        EXPECT_NE(std::find(events.begin(), events.end(), c.event), events.end()) << Joined(events);
        for (const std::string& name : c.placed) EXPECT_TRUE(machine.Exists("C:\\KYR\\DLL\\" + name)) << name;
        EXPECT_FALSE(machine.Exists("C:\\KYR\\DLL\\OLD.DLL")) << Joined(events);
    }
}

TEST_F(FileTransferTest, FileHeldByAnotherProgramIsReplaced) {
    InstallUnpack(kCopyRun);
    machine.Write("C:\\KYR\\DLL\\VEXAMPLE.DLL", "in use");
    std::unique_ptr<scenario::Background> hold =
        machine.Start(scenario::BinPath("kyrmachine"), {"hold", machine.Dir(), "C:\\KYR\\DLL\\VEXAMPLE.DLL"});
    ASSERT_TRUE(scenario::WaitFor([&] { return hold->Output() == "holding C:\\KYR\\DLL\\VEXAMPLE.DLL\n"; }))
        << hold->Output();
    scenario::RunResult result = Install();
    EXPECT_EQ(result.exitCode, 0) << result.err << Joined(Log());
    EXPECT_EQ(machine.Read("C:\\KYR\\DLL\\VEXAMPLE.DLL"), "example library");
    EXPECT_EQ(Names("C:\\KYR\\DLL"), (std::vector<std::string>{"DESKSEED.DLL", "VEXAMPLE.DLL"}));
    EXPECT_FALSE(machine.Exists("C:\\KYR\\INSTALL\\DISP$DW"));
    hold->CloseInput();
    EXPECT_EQ(hold->Wait().exitCode, 0);
}

}  // namespace
