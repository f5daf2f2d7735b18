// Tests of the unpack program's protocol: output lines, the listing rule, the unpack run's
// status lines, start failures and the time-out, against scripted stand-ins.
#include "vidbatch/transfer/packed_files.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "vidbatch/transfer/unpack_standin.h"

namespace {

// Every line ReadPipeLine gives for these bytes, up to the end ("<end>").
std::vector<std::string> PipeLines(const std::string& bytes, uint32_t size) {
    kyr::HFILE readEnd = 0, writeEnd = 0;
    EXPECT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
    uint32_t written = 0;
    kyr::WriteFile(writeEnd, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    kyr::CloseFile(writeEnd);
    std::vector<std::string> lines;
    std::vector<char> buffer(size);
    for (;;) {
        int32_t length = ReadPipeLine(readEnd, buffer.data(), size, 1000);
        if (length < 0) {
            lines.push_back(length == PIPE_LINE_END ? "<end>" : "<timed out>");
            break;
        }
        EXPECT_EQ(std::string(buffer.data()).size(), static_cast<size_t>(length));
        lines.push_back(buffer.data());
    }
    kyr::CloseFile(readEnd);
    return lines;
}

TEST(ReadPipeLine, CarriageReturnOrCtrlZEndsALineAndLineFeedsAreSkipped) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(PipeLines("banner\r\n->A.DLL\r\n", 64), (Lines{"banner", "->A.DLL", "<end>"}));
    EXPECT_EQ(PipeLines("\n\nabc\x1A" "def", 64), (Lines{"abc", "def", "<end>"}));
    EXPECT_EQ(PipeLines("\r\r\n", 64), (Lines{"", "", "<end>"}));
    EXPECT_EQ(PipeLines("abcdefg\r\n", 4), (Lines{"abc", "def", "g", "<end>"}));
    EXPECT_EQ(PipeLines("", 4), (Lines{"<end>"}));
}

// The paths of a target list.
std::vector<std::string> Paths(const TargetFile* head) {
    std::vector<std::string> paths;
    for (const TargetFile* target = head; target != nullptr; target = target->next) {
        paths.push_back(target->pszTargetPath);
        EXPECT_EQ(target->pszSetAsidePath, nullptr);
    }
    return paths;
}

class PackedFilesTest : public UnpackTest {
protected:
    PackedFilesTest() { machine.WriteFile("C:\\SRC\\DRIVER.PAK", "packed"); }

    // ListPackedFile of C:\SRC\DRIVER.PAK into `targetDir`: the result, the paths, the text.
    uint32_t List(const char* targetDir, std::vector<std::string>* paths = nullptr, const char* source = "C:\\SRC\\DRIVER.PAK") {
        TargetFile* head = nullptr;
        TargetFile* tail = nullptr;
        char* text = nullptr;
        uint32_t result = ListPackedFile(source, targetDir, head, tail, &text);
        if (paths != nullptr) *paths = Paths(head);
        errorText = Taken(text);
        if (head != nullptr) {
            EXPECT_EQ(tail->next, nullptr);
        }
        FreeTargetFiles(head, tail);
        return result;
    }

    uint32_t Unpack(const char* targetDir = "C:\\KYR\\DLL") {
        char* text = nullptr;
        uint32_t result = UnpackFile("C:\\SRC\\DRIVER.PAK", targetDir, &text);
        errorText = Taken(text);
        return result;
    }

    // A run that prints a banner and then these status lines.
    void InstallStatus(const std::string& lines) const {
        InstallUnpack(kPlainListing, "printf 'UNPACK test stand-in\\r\\n" + lines + "'\n");
    }

    std::string errorText;
};

TEST_F(PackedFilesTest, ListedNamesGoBelowTheTargetAsTheRuleSays) {
    InstallUnpack("printf 'UNPACK test stand-in\\r\\n"
                  "->C:\\\\DRV\\\\SUB\\\\A.dll\\r\\n"
                  "->D:NOSLASH.DLL\\r\\n"
                  "->\\\\ROOTED\\\\B.DLL\\r\\n"
                  "->rel\\\\dir\\\\C.DLL\\r\\n"
                  "  other lines are ignored\\r\\n"
                  "->D.DLL\\r\\n"
                  "->d.dll\\r\\n'\n");   // the same name in another case: one target
    struct ListCase {
        const char* targetDir;
        std::vector<std::string> paths;
    };
    const ListCase cases[] = {
        // A bare drive: root mode, stored directories stay below the root.
        {"C:", {"C:\\DRV\\SUB\\A.DLL", "C:\\NOSLASH.DLL", "C:\\ROOTED\\B.DLL", "C:\\REL\\DIR\\C.DLL", "C:\\D.DLL"}},
        {"e:", {"E:\\DRV\\SUB\\A.DLL", "E:\\NOSLASH.DLL", "E:\\ROOTED\\B.DLL", "E:\\REL\\DIR\\C.DLL", "E:\\D.DLL"}},
        // Otherwise drive and rooted names keep only their file name; relative ones keep
        // their directories.
        {"C:\\KYR\\DLL", {"C:\\KYR\\DLL\\A.DLL", "C:\\KYR\\DLL\\NOSLASH.DLL", "C:\\KYR\\DLL\\B.DLL",
                          "C:\\KYR\\DLL\\REL\\DIR\\C.DLL", "C:\\KYR\\DLL\\D.DLL"}},
        {"C:\\", {"C:\\A.DLL", "C:\\NOSLASH.DLL", "C:\\B.DLL", "C:\\REL\\DIR\\C.DLL", "C:\\D.DLL"}},
        // Without a drive the target drive comes first.
        {"\\kyr\\dll\\", {"D:\\KYR\\DLL\\A.DLL", "D:\\KYR\\DLL\\NOSLASH.DLL", "D:\\KYR\\DLL\\B.DLL",
                          "D:\\KYR\\DLL\\REL\\DIR\\C.DLL", "D:\\KYR\\DLL\\D.DLL"}},
    };
    CopyText(g_state.szTargetDrive, sizeof g_state.szTargetDrive, "D:");
    for (const ListCase& c : cases) {
        std::vector<std::string> paths;
        EXPECT_EQ(List(c.targetDir, &paths), 0u) << c.targetDir;
        EXPECT_EQ(paths, c.paths) << c.targetDir;
        EXPECT_EQ(errorText, "<none>");
    }
}

TEST_F(PackedFilesTest, PlainSourceGivesOneTargetUnderItsOwnName) {
    InstallUnpack();
    machine.WriteFile("C:\\SRC\\vid.dll", "plain");
    std::vector<std::string> paths;
    EXPECT_EQ(List("C:\\KYR\\DLL", &paths, "C:\\SRC\\vid.dll"), 0u);
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\KYR\\DLL\\VID.DLL"}));
}

TEST_F(PackedFilesTest, ListingFailures) {
    struct FailCase {
        const char* what;
        std::string listing;   // the stand-in's answer to /SHOW, as printf text
        uint32_t result;
        std::string errorText;
        const char* targetDir = "C:\\KYR\\DLL";
    };
    // The argument block is split at blanks and tabs and joined again with one blank: a path
    // that would not come back as it stands is refused before the program is asked.
    auto notHanded = [](const std::string& path) {
        return "The path \"" + path + "\" of the :FILES line of C:\\SRC\\DRIVER.PAK cannot be handed to the unpack "
               "program as it stands (it holds a tab, blanks in a row, a blank at an end or a last word /SHOW); "
               "nothing of it was transferred.";
    };
    const FailCase cases[] = {
        {"an old unpack program", "SYS1003: Incorrect version\\r\\n", 1003, "An incorrect version of UNPACK.EXE was found."},
        {"a SYS line first", "SYS0002: The file cannot be found.\\r\\n", 2, "SYS0002: The file cannot be found."},
        {"a SYS line later", "banner\\r\\n->A.DLL\\r\\nsys0005: Access is denied.\\r\\n->B.DLL\\r\\n", 5,
         "sys0005: Access is denied."},
        {"no answer at all", "", 1, "UNPACK: C:\\SRC\\DRIVER.PAK /SHOW gave no answer\r\n"},
        {"a name that climbs out", "banner\\r\\n->A.DLL\\r\\n->..\\\\..\\\\CONFIG.SYS\\r\\n", 123,
         "UNPACK: a listed name leaves the target directory: ->..\\..\\CONFIG.SYS\r\n"},
        {"a directory for a name", "banner\\r\\n->C:\\\\DRV\\\\\\r\\n", 123,
         "UNPACK: a listed name leaves the target directory: ->C:\\DRV\\\r\n"},
        {"a name too long for a path", "banner\\r\\n->" + std::string(250, 'N') + "\\r\\n", 206,
         "An error occurred (206) while updating C:\\KYR\\DLL\\" + std::string(248, 'N') + "."},
        {"two blanks in the target", "banner\\r\\n", 123, notHanded("C:\\MY  DIR"), "C:\\MY  DIR"},
        {"a tab in the target", "banner\\r\\n", 123, notHanded("C:\\MY\tDIR"), "C:\\MY\tDIR"},
        {"a target that ends the command as /SHOW", "banner\\r\\n", 123, notHanded("C:\\MY /show"),
         "C:\\MY /show"},
    };
    for (const FailCase& c : cases) {
        InstallUnpack("printf '" + c.listing + "'\n");
        std::vector<std::string> paths = {"stale"};
        EXPECT_EQ(List(c.targetDir, &paths), c.result) << c.what;
        EXPECT_EQ(errorText, c.errorText) << c.what;
        EXPECT_TRUE(paths.empty()) << c.what;
    }
    // A listing whose program is ended from outside may lack names.
    InstallUnpack("printf 'banner\\r\\n->A.DLL\\r\\n'\nkill -9 $$\n");
    EXPECT_EQ(List("C:\\KYR\\DLL"), 1u);
    EXPECT_EQ(errorText, "UNPACK: C:\\SRC\\DRIVER.PAK /SHOW was ended before its listing was complete\r\n");
    // A missing source starts nothing.
    InstallUnpack("touch \"$KYR_MACHINE/drive_c/STARTED\"\n");
    EXPECT_EQ(List("C:\\KYR\\DLL", nullptr, "C:\\SRC\\NONE.PAK"), 2u);
    EXPECT_EQ(errorText, "The file C:\\SRC\\NONE.PAK does not exist.");
    EXPECT_FALSE(machine.Exists("C:\\STARTED"));
}

TEST_F(PackedFilesTest, ProgramThatCannotBeStarted) {
    machine.WriteFile(g_state.szMessageFile, "0002 The file %1 cannot be found.\n");
    EXPECT_EQ(List("C:\\KYR\\DLL"), 2u);
    EXPECT_EQ(errorText, "The program UNPACK.EXE could not be executed.");
    EXPECT_EQ(Log(), "SYS0002: The file UNPACK.EXE cannot be found.\r\n");
    machine.WriteFile(g_state.szLogFile, "");
    EXPECT_EQ(Unpack(), 708u);
    EXPECT_EQ(errorText, "<none>");
    EXPECT_EQ(Log(), "SYS0002: The file unpack.exe cannot be found.\r\n");
}

TEST_F(PackedFilesTest, StatusLines) {
    struct StatusCase {
        const char* what;
        const char* lines;   // after the banner, as printf text
        uint32_t result;
        std::string errorText;
    };
    const StatusCase cases[] = {
        {"success", " 1 file unpacked.\\r\\n", 0, "<none>"},
        {"SYS line", "SYS0112: There is not enough space on the disk.\\r\\n", 112,
         "C:\\OLD\\RUN.DLL\r\nSYS0112: There is not enough space on the disk."},
        {"SYS line numbered 0", "SYS0000: done?\\r\\n", 1, "C:\\OLD\\RUN.DLL\r\nSYS0000: done?"},
        {"neither progress nor SYS", "Unpacking...\\r\\n 1 file unpacked.\\r\\n", 1, "UNPACK: Unpacking...\r\n"},
        {"an empty line", "\\r\\n", 1, "UNPACK: \r\n"},
        {"no status line", "", 1, "UNPACK: the program ended without a status line\r\n"},
    };
    for (const StatusCase& c : cases) {
        CopyText(szUnpackCurrentFile, sizeof szUnpackCurrentFile, "C:\\OLD\\RUN.DLL");
        InstallStatus(c.lines);
        EXPECT_EQ(Unpack(), c.result) << c.what;
        EXPECT_EQ(errorText, c.errorText) << c.what;
    }
}

TEST_F(PackedFilesTest, ProgressLinesAreLoggedAndTheLastIsNamedOnFailure) {
    InstallStatus("- C:\\\\KYR\\\\DLL\\\\ONE.DLL\\r\\n- C:\\\\KYR\\\\DLL\\\\TWO.DLL\\r\\n-\\r\\n"
                  "- C:\\\\KYR\\\\DLL\\\\THREE.DLL\\r\\nSYS0005: Access is denied.\\r\\n");
    EXPECT_EQ(Unpack(), 5u);
    EXPECT_EQ(Log(), "C:\\KYR\\DLL\\ONE.DLL\r\nC:\\KYR\\DLL\\TWO.DLL\r\n\r\nC:\\KYR\\DLL\\THREE.DLL\r\n");
    EXPECT_STREQ(szUnpackCurrentFile, "C:\\KYR\\DLL\\THREE.DLL");
    EXPECT_EQ(errorText, "C:\\KYR\\DLL\\THREE.DLL\r\nSYS0005: Access is denied.");

    // A progress line longer than the line buffer is cut, and the next line is still read.
    const std::string longName = std::string(300, 'L');
    InstallStatus("- " + longName + "\\r\\n 1 file unpacked.\\r\\n");
    EXPECT_EQ(Unpack(), 0u);
    EXPECT_EQ(std::string(szUnpackCurrentFile), longName.substr(0, 257));
}

TEST_F(PackedFilesTest, HowTheChildEndsAfterSuccess) {
    struct EndCase {
        const char* what;
        const char* after;   // shell text after the success line
        uint32_t result;
    };
    const EndCase cases[] = {
        {"its own exit code does not count", "exit 200\n", 0},
        {"ended by a signal", "kill -KILL $$\n", 1},
        {"ended by itself with more output", "printf 'trailing text\\r\\n'\n", 0},
    };
    for (const EndCase& c : cases) {
        InstallUnpack(kPlainListing, std::string("printf 'banner\\r\\n ok\\r\\n'\n") + c.after);
        EXPECT_EQ(Unpack(), c.result) << c.what;
    }
}

TEST_F(PackedFilesTest, TargetWithoutDriveIsOnTheTargetDrive) {
    InstallUnpack(kPlainListing, "printf '%s' \"$2\" > \"$KYR_MACHINE/drive_c/TARGET.TXT\"\nprintf 'b\\r\\n ok\\r\\n'\n");
    CopyText(g_state.szTargetDrive, sizeof g_state.szTargetDrive, "D:");
    EXPECT_EQ(Unpack("\\KYR\\DLL"), 0u);
    EXPECT_EQ(machine.ReadFile("C:\\TARGET.TXT"), "D:\\KYR\\DLL");
    EXPECT_EQ(Unpack("E:\\X"), 0u);
    EXPECT_EQ(machine.ReadFile("C:\\TARGET.TXT"), "E:\\X");
}

// True while a process of that id exists, a zombie included: a child of this process that
// was not waited for stays one.
bool Exists(const std::string& pidText) {
    return !pidText.empty() && kill(static_cast<pid_t>(std::stoi(pidText)), 0) == 0;
}

// True while a process of that id still runs. A program the child started is left to the
// host's init to reap once it has ended, so its zombie does not count.
bool Running(const std::string& pidText) {
    std::ifstream stat("/proc/" + pidText + "/stat");
    std::string line;
    if (pidText.empty() || !std::getline(stat, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(PackedFilesTest, SilentProgramIsEndedAfterTheTimeOut) {
    g_state.ulUnpackTimeoutSeconds = 1;
    EXPECT_EQ(UnpackTimeoutMs(), 1000u);
    // The stand-in starts a program of its own that holds the output open too.
    const std::string silent =
        "echo $$ > \"$KYR_MACHINE/drive_c/CHILD.PID\"\n"
        "sleep 600 &\necho $! > \"$KYR_MACHINE/drive_c/GRANDCHILD.PID\"\nwait\n";
    struct SilentCase {
        const char* what;
        bool listing;
        std::string script;
    };
    const SilentCase cases[] = {
        {"listing", true, "printf 'banner\\r\\n'\n" + silent},
        {"banner never ends", false, "printf 'banner'\n" + silent},
        {"no status line", false, "printf 'banner\\r\\n- C:\\\\A.DLL\\r\\n'\n" + silent},
        {"silent after the status", false, "printf 'banner\\r\\n ok\\r\\n'\n" + silent},
    };
    for (const SilentCase& c : cases) {
        if (c.listing) {
            InstallUnpack(c.script, kPlainRun);
            EXPECT_EQ(List("C:\\KYR\\DLL"), 1u) << c.what;
        } else {
            InstallUnpack(kPlainListing, c.script);
            // Killed after its success line: the abnormal end makes it a failure.
            EXPECT_EQ(Unpack(), 1u) << c.what;
        }
        if (std::string(c.what) != "silent after the status") {
            EXPECT_EQ(errorText, "UNPACK: no answer within 1 seconds; the program was ended\r\n") << c.what;
        }
        std::string child = machine.ReadFile("C:\\CHILD.PID");
        std::string grandchild = machine.ReadFile("C:\\GRANDCHILD.PID");
        while (!grandchild.empty() && grandchild.back() == '\n') grandchild.pop_back();
        while (!child.empty() && child.back() == '\n') child.pop_back();
        EXPECT_FALSE(Exists(child)) << c.what;
        // The signal reached it before the wait returned; its end may take a moment more.
        for (int tick = 0; tick < 100 && Running(grandchild); ++tick) usleep(20000);
        EXPECT_FALSE(Running(grandchild)) << c.what;
    }
}

}  // namespace
