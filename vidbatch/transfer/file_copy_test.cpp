// Tests of the file copy engine over real files: directories, read-only and held targets,
// set-aside names, the keep-or-restore choice and the failures, with scripted unpack programs.
#include "vidbatch/transfer/file_copy.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/names.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/transfer/module_fixture.h"
#include "vidbatch/transfer/unpack_standin.h"

namespace {

namespace fs = std::filesystem;

class FileCopyTest : public UnpackTest {
protected:
    ~FileCopyTest() override { FreeList(); }

    // Appends a :FILES line of the source C:\SRC\<name> (written with `content`).
    void AddFile(const std::string& name, const std::string& content, const char* targetDir) {
        std::string source = "C:\\SRC\\" + name;
        machine.WriteFile(source, content);
        TransferFile* file = new (AllocMem(sizeof(TransferFile))) TransferFile{};
        file->pszSourcePath = DupString(source.c_str());
        file->pszTargetDir = DupString(targetDir);
        (tail != nullptr ? tail->next : head) = file;
        tail = file;
    }

    uint32_t Run(bool proceed = true) {
        char* text = nullptr;
        uint32_t result = RunFileTransfers(head, tail, proceed, &text);
        EXPECT_EQ(head, nullptr);
        EXPECT_EQ(tail, nullptr);
        errorText = Taken(text);
        return result;
    }

    void FreeList() {
        char* text = nullptr;
        RunFileTransfers(head, tail, false, &text);
    }

    // Opens a file as `kyrmachine hold` does (read access, deny-write sharing), so that the
    // system holds it in use until it is closed; 0 when it cannot be opened.
    static kyr::HFILE Hold(const char* path) {
        kyr::HFILE held = 0;
        uint32_t action = 0;
        kyr::ApiRet rc =
            kyr::OpenFile(path, &held, &action, kyr::Access::Read, kyr::Share::DenyWrite, kyr::OpenAction::OpenOnly);
        EXPECT_EQ(rc, kyr::NO_ERROR) << path;
        return rc == kyr::NO_ERROR ? held : 0;
    }

    // The names in a directory of the machine, sorted.
    std::vector<std::string> DirNames(const std::string& kyrDir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(machine.HostPath(kyrDir))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TransferFile* head = nullptr;
    TransferFile* tail = nullptr;
    std::string errorText;
};

using Names = std::vector<std::string>;

TEST_F(FileCopyTest, PlainFilesReachTheirDirectoriesAndADriveRoot) {
    InstallUnpack();
    AddFile("VID.DLL", "new driver", "C:\\KYR\\DLL\\NEW\\DEEP");
    AddFile("ROOT.SYS", "root file", "C:");
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_EQ(errorText, "<none>");
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\NEW\\DEEP\\VID.DLL"), "new driver");
    EXPECT_EQ(machine.ReadFile("C:\\ROOT.SYS"), "root file");
    EXPECT_EQ(Log(), "C:\\KYR\\DLL\\NEW\\DEEP\\VID.DLL\r\nVidmount Change: placed C:\\KYR\\DLL\\NEW\\DEEP\\VID.DLL\r\n"
                     "C:\\ROOT.SYS\r\nVidmount Change: placed C:\\ROOT.SYS\r\n");
    EXPECT_EQ(RunChanges().back().kind, ChangeKind::FilePlaced);
    EXPECT_EQ(RunChanges().back().file, "C:\\ROOT.SYS");

    // The same files again: set aside and replaced, but nothing changed and no change logged.
    machine.WriteFile(g_state.szLogFile, "");
    size_t changes = RunChanges().size();
    AddFile("ROOT.SYS", "root file", "C:");
    AddFile("VID.DLL", "newer driver", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_EQ(Log().find("Vidmount Change: placed C:\\ROOT.SYS"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Vidmount Change: placed C:\\KYR\\DLL\\VID.DLL\r\n"), std::string::npos) << Log();
    EXPECT_EQ(RunChanges().size(), changes + 1);
}

TEST_F(FileCopyTest, PackedNamesOnABareDriveKeepTheirDirectoriesBelowTheRoot) {
    // The stand-in lists one stored name in drive form and writes it as the real program would.
    InstallUnpack("printf 'banner\\r\\n->A:\\\\DRV\\\\SUB\\\\A.DLL\\r\\n'\n",
                  "printf 'banner\\r\\n'\nd=\"$(host \"$2\")/DRV/SUB\"\n"
                  "[ -d \"$d\" ] && printf 'packed' > \"$d/A.DLL\" && printf -- '- C:\\\\DRV\\\\SUB\\\\A.DLL\\r\\n ok\\r\\n'\n");
    AddFile("DRIVER.PAK", "packed data", "C:");
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_EQ(machine.ReadFile("C:\\DRV\\SUB\\A.DLL"), "packed");
}

TEST_F(FileCopyTest, ReadOnlyTargetIsReplacedAndNoTemporaryFileStays) {
    InstallUnpack();
    machine.WriteFile("C:\\KYR\\DLL\\RO.DLL", "old");
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\DLL\\RO.DLL", kyr::FILE_READONLY | kyr::FILE_HIDDEN), kyr::NO_ERROR);
    AddFile("RO.DLL", "new", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\RO.DLL"), "new");
    EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"RO.DLL"}));
}

TEST_F(FileCopyTest, KeepOrRestoreByVersion) {
    InstallUnpack();
    struct VersionCase {
        const char* name;
        const char* oldSignature;
        const char* newSignature;
        bool restored;
        const char* installedVersion = "";   // as the kept-back change names them
        const char* mediumVersion = "";
    };
    const VersionCase cases[] = {
        {"VID.DLL", "@#KYR:2.0#@", "@#KYR:1.5#@", true, "KYR 2.0", "KYR 1.5"},   // a newer installed module is kept back
        {"VID.DLL", "@#KYR:1.5#@", "@#KYR:2.0#@", false},
        {"VID.DLL", "@#KYR:2.0#@", "no signature", true, "KYR 2.0", "none"},
        {"QRSVGA32.DLL", "@#KYR:9.0#@", "@#KYR:1.0#@", false},   // replaced whatever the versions
        {"QRSDEV32.DLL", "@#KYR:9.0#@", "unsigned", false},
    };
    for (const VersionCase& c : cases) {
        machine.WriteFile(g_state.szLogFile, "");
        std::string target = kyr::ToUpperName(std::string("C:\\KYR\\DLL\\") + c.name);
        std::string oldBytes = ModuleFileBytes("LX", c.oldSignature);
        std::string newBytes = ModuleFileBytes("LX", c.newSignature);
        machine.WriteFile(target, oldBytes);
        AddFile(c.name, newBytes, "C:\\KYR\\DLL");
        EXPECT_EQ(Run(), 0u) << errorText;
        EXPECT_EQ(machine.ReadFile(target), c.restored ? oldBytes : newBytes) << c.name << " " << c.oldSignature;
        std::string restoredLine = target + " is being restored because the original file had a higher version.\r\n";
        EXPECT_EQ(Log().find(restoredLine) != std::string::npos, c.restored) << Log();
        EXPECT_EQ(Log().rfind(target + " is set aside as C:\\KYR\\DLL\\", 0), 0u)
            << "named before it is moved: " << Log();
        // The last line: the change, with both versions when the installed file stays.
        std::string change = c.restored ? "Vidmount Change: kept back " + target + ": installed version " +
                                              c.installedVersion + ", medium version " + c.mediumVersion + "\r\n"
                                        : "Vidmount Change: placed " + target + "\r\n";
        EXPECT_EQ(Log().substr(Log().size() - std::min(Log().size(), change.size())), change);
        EXPECT_EQ(RunChanges().back().kind, c.restored ? ChangeKind::FileKeptBack : ChangeKind::FilePlaced);
        // The set-aside copy is gone either way.
        EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{kyr::ToUpperName(c.name)}));
        fs::remove(machine.HostPath(target));
    }
}

TEST_F(FileCopyTest, TemporaryNamesCountOnAndSkipNamesInUse) {
    ulTempCounter = 0;
    machine.WriteFile("C:\\KYR\\DLL\\A.DLL", "a");
    machine.WriteFile("C:\\KYR\\DLL\\B.DLL", "b");
    machine.WriteFile("C:\\KYR\\DLL\\2.TMP", "someone else's");
    auto target = [](const char* path) {
        TargetFile* file = new (AllocMem(sizeof(TargetFile))) TargetFile{};
        file->pszTargetPath = DupString(path);
        return file;
    };
    TargetFile* first = target("C:\\KYR\\DLL\\A.DLL");
    first->next = target("C:\\KYR\\DLL\\NEW.DLL");   // nothing stands there: nothing set aside
    first->next->next = target("C:\\KYR\\DLL\\B.DLL");
    TargetFile* last = first->next->next;
    EXPECT_EQ(SetAsideTargets(first), 0u);
    EXPECT_STREQ(first->pszSetAsidePath, "C:\\KYR\\DLL\\0.TMP");
    EXPECT_EQ(first->next->pszSetAsidePath, nullptr);
    EXPECT_STREQ(last->pszSetAsidePath, "C:\\KYR\\DLL\\1.TMP");
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\1.TMP"), "b");
    FreeTargetFiles(first, last);

    // The next transfer goes on counting, past the name that is taken.
    InstallUnpack();
    machine.WriteFile("C:\\KYR\\DLL\\C.DLL", "old");
    AddFile("C.DLL", "new", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_EQ(ulTempCounter, 4u);
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\2.TMP"), "someone else's");
    EXPECT_FALSE(machine.Exists("C:\\KYR\\DLL\\3.TMP"));

    // A temporary name that does not fit a path makes the rename fail: all goes back.
    std::string longDir = "C:";
    for (int i = 0; i < 5; ++i) longDir += "\\" + std::string(49, 'D');
    longDir += "\\E";   // 254 characters: room for the file "A", not for "N.TMP"
    machine.WriteFile(longDir + "\\A", "long");
    machine.WriteFile("C:\\KYR\\DLL\\B.DLL", "b");
    first = target("C:\\KYR\\DLL\\B.DLL");
    first->next = target((longDir + "\\A").c_str());
    last = first->next;
    EXPECT_NE(SetAsideTargets(first), 0u);
    EXPECT_EQ(first->pszSetAsidePath, nullptr);
    EXPECT_EQ(last->pszSetAsidePath, nullptr);
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\B.DLL"), "b");
    EXPECT_EQ(machine.ReadFile(longDir + "\\A"), "long");
    EXPECT_FALSE(machine.Exists("C:\\KYR\\DLL\\" + std::to_string(ulTempCounter - 1) + ".TMP"));
    FreeTargetFiles(first, last);

    char name[CCHMAXPATH] = "stale";
    MakeTempName("Q:\\X.DLL", name, sizeof name);   // a drive that is not in use
    EXPECT_STREQ(name, "");
}

TEST_F(FileCopyTest, FailedUnpackDeletesNewFilesAndRestoresOldOnes) {
    // The stand-in writes its file, then fails.
    InstallUnpack(kPlainListing, "printf 'banner\\r\\n'\ncp \"$(host \"$1\")\" \"$(host \"$2\")/$name\"\n"
                                 "printf '%s\\r\\n' \"- $2\\\\$name\" 'SYS0112: There is not enough space on the disk.'\n");
    machine.WriteFile("C:\\KYR\\DLL\\OLD.DLL", "old");
    AddFile("NEW.DLL", "new", "C:\\KYR\\DLL");
    AddFile("LATER.DLL", "later", "C:\\KYR\\DLL");   // after a failure nothing more is done
    EXPECT_EQ(Run(), 112u);
    EXPECT_EQ(errorText, "C:\\KYR\\DLL\\NEW.DLL\r\nSYS0112: There is not enough space on the disk.");
    EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"OLD.DLL"}));

    AddFile("OLD.DLL", "new", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 112u);
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\OLD.DLL"), "old");
    EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"OLD.DLL"}));
    EXPECT_EQ(Log().find("is being restored"), std::string::npos) << Log();
}

TEST_F(FileCopyTest, ProceedFalseOnlyFreesTheList) {
    InstallUnpack("touch \"$KYR_MACHINE/drive_c/STARTED\"\n", "touch \"$KYR_MACHINE/drive_c/STARTED\"\n");
    machine.WriteFile("C:\\KYR\\DLL\\VID.DLL", "old");
    AddFile("VID.DLL", "new", "C:\\KYR\\DLL");
    AddFile("NEW.DLL", "new", "C:\\KYR\\NEWDIR");
    EXPECT_EQ(Run(false), 0u);
    EXPECT_EQ(errorText, "<none>");
    EXPECT_FALSE(machine.Exists("C:\\STARTED"));
    EXPECT_FALSE(machine.Exists("C:\\KYR\\NEWDIR"));
    EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"VID.DLL"}));
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\VID.DLL"), "old");
}

TEST_F(FileCopyTest, FileWhereADirectoryBelongs) {
    InstallUnpack();
    machine.WriteFile("C:\\DRV", "a file");
    AddFile("VID.DLL", "new", "C:\\DRV\\SUB");
    EXPECT_EQ(Run(), 695u);
    EXPECT_EQ(errorText, "<none>");
    EXPECT_STREQ(g_state.szMsgInsert, "C:\\DRV");

    // The directory path itself, and one made in part before the failure.
    machine.WriteFile("C:\\A\\B", "a file");
    EXPECT_EQ(CreateDirectoryPath("C:\\A\\B"), 695u);
    EXPECT_STREQ(g_state.szMsgInsert, "C:\\A\\B");
    EXPECT_EQ(CreateDirectoryPath("C:\\X\\Y\\Z"), 0u);
    EXPECT_TRUE(fs::is_directory(machine.HostPath("C:\\X\\Y\\Z")));
    EXPECT_EQ(CreateDirectoryPath("C:\\X\\Y\\Z"), 0u);

    // A missing part that cannot be made (a link to nowhere stands in its place): the message
    // names that part, not the whole directory.
    fs::create_symlink(machine.HostPath("C:\\X") + "/nowhere", machine.HostPath("C:\\X\\Y\\LINK"));
    EXPECT_EQ(CreateDirectoryPath("C:\\X\\Y\\LINK\\SUB\\DEEP"), 695u);
    EXPECT_STREQ(g_state.szMsgInsert, "C:\\X\\Y\\LINK");
}

TEST_F(FileCopyTest, SetAsideRecordGetsItsDirectoryOrIsNamedWhenItCannotBeWritten) {
    // The record lies beside the scratch file, in a directory a target drive may lack.
    CopyText(g_state.szDispDwFile, sizeof g_state.szDispDwFile, "C:\\NEW\\DISP$DW");
    struct RecordCase {
        const char* what;
        const char* inTheWay;   // a file ("F") or directory ("D") put at a path first, or none
        uint32_t result;
        std::string errorText;
        const char* msgInsert;
    };
    const RecordCase cases[] = {
        {"its directory is missing: it is made", nullptr, 0, "<none>", ""},
        {"a file where its directory belongs", "F C:\\NEW", 695, "<none>", "C:\\NEW"},
        {"a directory where the record belongs", "D C:\\NEW\\VIDMOUNT.SET", 5,
         "An error occurred (5) while updating C:\\NEW\\VIDMOUNT.SET.", ""},
    };
    InstallUnpack();
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(machine.HostPath("C:\\NEW"));
        if (c.inTheWay != nullptr && c.inTheWay[0] == 'F') machine.WriteFile(c.inTheWay + 2, "a file");
        if (c.inTheWay != nullptr && c.inTheWay[0] == 'D') machine.MakeDir(c.inTheWay + 2);
        machine.WriteFile("C:\\KYR\\DLL\\VID.DLL", "old");
        AddFile("VID.DLL", "new", "C:\\KYR\\DLL");
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(errorText, c.errorText);
        if (c.result != 0) {
            EXPECT_STREQ(g_state.szMsgInsert, c.msgInsert);
        }
        // Moved aside only once recorded, so a failure leaves the installed file in place.
        EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\VID.DLL"), c.result == 0 ? "new" : "old");
        EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"VID.DLL"}));
        EXPECT_FALSE(machine.Exists("C:\\NEW\\VIDMOUNT.SET") && c.result == 0) << "settled, the record goes";
    }
}

TEST_F(FileCopyTest, TargetHeldByAnotherProgramIsReleased) {
    InstallUnpack();
    machine.WriteFile("C:\\CONFIG.SYS", "DEVICE=C:\\X.SYS\r\n");
    machine.WriteFile("C:\\KYR\\DLL\\HELD.DLL", "in use");
    kyr::HFILE held = Hold("C:\\KYR\\DLL\\HELD.DLL");
    AddFile("HELD.DLL", "replacement", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\HELD.DLL"), "replacement");
    EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"HELD.DLL"}));
    EXPECT_FALSE(machine.Exists(g_state.szDispDwFile));
    EXPECT_EQ(machine.ReadFile("C:\\CONFIG.SYS"), "DEVICE=C:\\X.SYS\r\n");
    std::string stillHeld;
    EXPECT_EQ(kyr::ReadToEnd(held, stillHeld), kyr::NO_ERROR);
    EXPECT_EQ(stillHeld, "in use");

    // Without a start-up file to stand in, the module cannot be released: 692.
    fs::remove(machine.HostPath("C:\\CONFIG.SYS"));
    machine.WriteFile("C:\\KYR\\DLL\\HELD2.DLL", "in use");
    kyr::HFILE held2 = Hold("C:\\KYR\\DLL\\HELD2.DLL");
    AddFile("HELD2.DLL", "replacement", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 692u);
    EXPECT_STREQ(g_state.szMsgInsert, "C:\\KYR\\DLL\\HELD2.DLL");
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\HELD2.DLL"), "in use");
    kyr::CloseFile(held);
    kyr::CloseFile(held2);
}

// The release of a held file never writes over its scratch name while that holds a file not
// put back, and never moves the file before the set-aside record names the release.
TEST_F(FileCopyTest, HeldFileIsNotReleasedOverAnUnrecoveredFileOrWithoutItsRecord) {
    InstallUnpack();
    machine.WriteFile("C:\\CONFIG.SYS", "DEVICE=C:\\X.SYS\r\n");
    struct ReleaseCase {
        const char* what;
        const char* inTheWay;   // a file ("F") or directory ("D") put at a path first
        uint32_t result;
        std::string errorText;
        std::string logLine;   // in the log, or ""
    };
    const ReleaseCase cases[] = {
        {"the scratch name holds a file not put back", "F C:\\KYR\\INSTALL\\DISP$DW", 692, "<none>",
         "C:\\KYR\\INSTALL\\DISP$DW still holds a file that was not put back; C:\\KYR\\DLL\\HELD.DLL is not "
         "released, so that this file is not written over.\r\n"},
        {"the record cannot be written", "D C:\\KYR\\INSTALL\\VIDMOUNT.SET", 5,
         "An error occurred (5) while updating C:\\KYR\\INSTALL\\VIDMOUNT.SET.", ""},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(machine.HostPath("C:\\KYR\\INSTALL"));
        machine.MakeDir("C:\\KYR\\INSTALL");
        if (c.inTheWay[0] == 'F') machine.WriteFile(c.inTheWay + 2, "a module not put back");
        if (c.inTheWay[0] == 'D') machine.MakeDir(c.inTheWay + 2);
        machine.WriteFile(g_state.szLogFile, "");
        machine.WriteFile("C:\\KYR\\DLL\\HELD.DLL", "in use");
        kyr::HFILE held = Hold("C:\\KYR\\DLL\\HELD.DLL");
        AddFile("HELD.DLL", "replacement", "C:\\KYR\\DLL");
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(errorText, c.errorText);
        if (c.result == 692) {
            EXPECT_STREQ(g_state.szMsgInsert, "C:\\KYR\\DLL\\HELD.DLL");
        }
        if (!c.logLine.empty()) {
            EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
        }
        EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\HELD.DLL"), "in use");
        EXPECT_EQ(DirNames("C:\\KYR\\DLL"), (Names{"HELD.DLL"}));
        if (c.inTheWay[0] == 'F') {
            EXPECT_EQ(machine.ReadFile(c.inTheWay + 2), "a module not put back");
        }
        kyr::CloseFile(held);
    }
}

TEST_F(FileCopyTest, PlainSystemCodeComesWithMessage710) {
    InstallUnpack();
    machine.MakeDir("C:\\KYR\\DLL\\SUB.DLL");   // a directory where the file goes
    AddFile("SUB.DLL", "new", "C:\\KYR\\DLL");
    EXPECT_EQ(Run(), 5u);
    EXPECT_EQ(errorText, "An error occurred (5) while updating C:\\KYR\\DLL\\SUB.DLL.");
    EXPECT_STREQ(g_state.szMsgInsert, "");
}

TEST_F(FileCopyTest, FailedRestoreIsLoggedAndLeftUndone) {
    // A directory takes the new file's place, so the old one can neither be moved nor copied back.
    InstallUnpack(kPlainListing,
                  std::string(kPlainRun) + "f=\"$(host \"$2\")/$name\"; rm -f \"$f\"; mkdir \"$f\"; : >\"$f/x\"\n");
    std::string oldBytes = ModuleFileBytes("NE", "@#KYR:3.0#@");
    machine.WriteFile("C:\\KYR\\DLL\\VID.DLL", oldBytes);
    AddFile("VID.DLL", ModuleFileBytes("NE", "@#KYR:2.0#@"), "C:\\KYR\\DLL");
    ulTempCounter = 7;
    EXPECT_FALSE(RunLeftUndone());
    EXPECT_EQ(Run(), 0u) << errorText;
    EXPECT_NE(Log().find("C:\\KYR\\DLL\\VID.DLL could not be restored; the original file is kept as "
                         "C:\\KYR\\DLL\\7.TMP.\r\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\DLL\\7.TMP"), oldBytes);
    EXPECT_TRUE(RunLeftUndone());
}

}  // namespace
