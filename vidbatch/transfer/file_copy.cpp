// The file copy engine: for each :FILES line the target files are listed, their directories
// made, held modules released and old files set aside; after the unpack each new file stays
// or the old one comes back, as the version signatures decide.
#include "vidbatch/transfer/file_copy.h"

#include <set>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/transfer/module_version.h"
#include "vidbatch/transfer/set_aside_journal.h"
#include "vidbatch/transfer/transfer_text.h"

uint32_t ulTempCounter = 0;

namespace {

constexpr uint32_t MSG_NOT_WRITTEN = 692;
constexpr uint32_t MSG_NO_DIRECTORY = 695;
constexpr uint32_t MSG_RESTORED = 715;

void FreeTransferFile(TransferFile* file) {
    FreeMem(file->pszSourcePath);
    FreeMem(file->pszTargetDir);
    FreeMem(file);
}

// The unpack runs leave the flush of the files they place to the installer: everything on
// the drive of `path` goes to the disk here, at the points where a new file must be there
// after a power loss too.
// The host folder of a drive's root.
kyr::ApiRet HostRootOfDrive(char drive, std::string& hostRoot) {
    std::string root = std::string(1, drive) + ":\\";
    return kyr::ResolveHostPath(root.c_str(), hostRoot);
}

kyr::ApiRet FlushDriveOf(const char* path) {
    std::string hostRoot;
    kyr::ApiRet rc = HostRootOfDrive(path[0], hostRoot);
    return rc == kyr::NO_ERROR ? kyr::FlushFileSystemOf(hostRoot) : rc;
}

void ClearSetAside(TargetFile* target) {
    FreeMem(target->pszSetAsidePath);
    target->pszSetAsidePath = nullptr;
}

bool IsDirectory(const char* path, bool* exists) {
    kyr::PathInfo info;
    *exists = kyr::QueryPathInfo(path, &info) == kyr::NO_ERROR;
    return *exists && (info.attributes & kyr::FILE_DIRECTORY) != 0;
}

// Readies one target before anything is moved: its directory, its attributes, and its
// release when the system holds it as a module.
uint32_t PrepareTarget(const TargetFile* target, std::string* failedPath) {
    char directory[CCHMAXPATH];
    DirectoryOfPath(target->pszTargetPath, directory, sizeof directory);
    uint32_t result = CreateDirectoryPath(directory);
    if (result != 0) return result;
    kyr::SetPathAttributes(target->pszTargetPath, kyr::FILE_NORMAL);   // the file need not exist
    kyr::HFILE file = 0;
    uint32_t action = 0;
    kyr::ApiRet rc = kyr::OpenFile(target->pszTargetPath, &file, &action, kyr::Access::ReadWrite,
                                   kyr::Share::DenyNone, kyr::OpenAction::OpenOnly);
    switch (rc) {
        case kyr::NO_ERROR:
            kyr::CloseFile(file);
            return 0;
        case kyr::ERROR_FILE_NOT_FOUND:
        case kyr::ERROR_PATH_NOT_FOUND:
        case kyr::ERROR_OPEN_FAILED:
            return 0;
        case kyr::ERROR_SHARING_VIOLATION:
            return UnlockInUseModule(target->pszTargetPath, failedPath);
        default:
            return rc;
    }
}

// True when both files hold the same bytes: a new file equal to the one it replaces changes
// nothing on the machine.
bool SameContent(const char* first, const char* second) {
    std::string a, b;
    return kyr::ReadWholeFile(first, a) == kyr::NO_ERROR && kyr::ReadWholeFile(second, b) == kyr::NO_ERROR && a == b;
}

// Keeps or restores each new file; after a failed unpack every one is restored. A file kept
// or kept back is logged as a change; one whose old copy comes back after a failed unpack
// changed nothing.
void SettleTargets(TargetFile* head, uint32_t result) {
    for (TargetFile* target = head; target != nullptr; target = target->next) {
        if (result == 0 && KeepNewVersion(target)) {
            bool same = target->pszSetAsidePath != nullptr && SameContent(target->pszTargetPath, target->pszSetAsidePath);
            DropSetAside(target);
            if (!same) LogChange({ChangeKind::FilePlaced, target->pszTargetPath, "", "", ""});
            continue;
        }
        std::string installedVersion;
        std::string mediumVersion;
        if (result == 0) {
            char* line = MessageText(MSG_RESTORED, target->pszTargetPath);
            LogLine(line);
            FreeMem(line);
            installedVersion = VersionText(target->pszSetAsidePath);
            mediumVersion = VersionText(target->pszTargetPath);
        }
        if (!RestoreTarget(target)) {
            std::string line = std::string(target->pszTargetPath) +
                               " could not be restored; the original file is kept as " + target->pszSetAsidePath + ".";
            LogLine(line.c_str());
            std::string what = std::string("restore of ") + target->pszTargetPath;
            NoteUndone(what.c_str(), (std::string("kept as ") + target->pszSetAsidePath).c_str());
            // The medium's file stays in the place of the installed one.
            if (result == 0) LogChange({ChangeKind::FilePlaced, target->pszTargetPath, "", "", ""});
        } else if (result == 0) {
            LogChange({ChangeKind::FileKeptBack, target->pszTargetPath, "", installedVersion, mediumVersion});
        }
    }
}

// The host folder of a drive, with a closing slash; empty when the drive has none.
std::string HostFolderOfDrive(char drive) {
    std::string hostRoot;
    if (HostRootOfDrive(drive, hostRoot) != kyr::NO_ERROR || hostRoot.empty()) return "";
    if (hostRoot.back() != '/') hostRoot += '/';
    return hostRoot;
}

bool FoldersApart(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && a.compare(0, b.size(), b) != 0 && b.compare(0, a.size(), a) != 0;
}

// True when nothing the transfer of `file` writes can change the source of `next`: that
// source names its drive, and the drive's folder lies apart from those of the drives the
// transfer writes on (its target's, and the boot drive with the set-aside record and the
// backup of a held module).
bool SourceApartFromWrites(const TransferFile* file, const TransferFile* next) {
    if (!HasDriveLetter(next->pszSourcePath)) return false;
    std::string sourceFolder = HostFolderOfDrive(next->pszSourcePath[0]);
    return FoldersApart(sourceFolder, HostFolderOfDrive(UnpackTarget(file->pszTargetDir)[0])) &&
           FoldersApart(sourceFolder, HostFolderOfDrive(g_state.szDispDwFile[0]));
}

// One :FILES line from its listing to the settling of its targets; the listing of `next`,
// the line after it, starts ahead as soon as this one's listing is read.
// `drives` gets the drive letter of every file placed.
uint32_t TransferOne(const TransferFile* file, const TransferFile* next, std::set<char>& drives, char** errorText) {
    TargetFile* head = nullptr;
    TargetFile* tail = nullptr;
    uint32_t result = ListPackedFile(file->pszSourcePath, file->pszTargetDir, head, tail, errorText);
    if (result == 0 && next != nullptr && SourceApartFromWrites(file, next)) ListPackedFileAhead(next->pszSourcePath);
    std::string failedPath;   // the file a plain system code failed on, when not the target's own
    const TargetFile* failed = nullptr;
    for (const TargetFile* target = head; target != nullptr && result == 0; target = target->next) {
        result = PrepareTarget(target, &failedPath);
        if (result != 0) failed = target;
    }
    if (result == 0) {
        result = SetAsideTargets(head, &failedPath);
        if (result != 0) {
            if (result != MSG_NO_DIRECTORY) *errorText = UpdateFailedText(result, failedPath.c_str());
        } else {
            result = UnpackFile(file->pszSourcePath, file->pszTargetDir, errorText);
            for (const TargetFile* target = head; target != nullptr && result == 0; target = target->next)
                drives.insert(target->pszTargetPath[0]);
            SettleTargets(head, result);
            SettleSetAsides();
        }
    }
    // A plain system code has no message of its own: name the code and the file.
    if (result != 0 && *errorText == nullptr && result != MSG_NOT_WRITTEN && result != MSG_NO_DIRECTORY &&
        result != MSG_UNPACK_NOT_RUN)
        *errorText = UpdateFailedText(result, !failedPath.empty() ? failedPath.c_str()
                                              : failed != nullptr ? failed->pszTargetPath
                                              : head != nullptr   ? head->pszTargetPath
                                                                  : file->pszTargetDir);
    FreeTargetFiles(head, tail);
    return result;
}

}  // namespace

uint32_t RunFileTransfers(TransferFile*& head, TransferFile*& tail, bool proceed, char** errorText) {
    *errorText = nullptr;
    RecoverSetAsides();
    uint32_t result = 0;
    std::set<char> drives;
    while (head != nullptr) {
        TransferFile* file = head;
        head = file->next;
        if (proceed && result == 0) result = TransferOne(file, head, drives, errorText);
        FreeTransferFile(file);
    }
    DropListingAhead();
    tail = nullptr;
    // The commit point: the files placed are on the disk before the start-up files and the
    // INI files that name them are written.
    for (char drive : drives) {
        std::string root = std::string(1, drive) + ":\\";
        kyr::ApiRet rc = FlushDriveOf(root.c_str());
        if (rc != kyr::NO_ERROR && result == 0) {
            result = rc;
            *errorText = UpdateFailedText(rc, root.c_str());
        }
    }
    // The text is complete as it stands: no insertion may be put into it.
    if (*errorText != nullptr) g_state.szMsgInsert[0] = '\0';
    return result;
}

uint32_t CreateDirectoryPath(const char* directory) {
    bool exists = false;
    if (IsDirectory(directory, &exists)) return 0;
    if (exists) {
        SetMsgInsert(directory);
        return MSG_NO_DIRECTORY;
    }
    std::string path = std::string(directory) + "\\";
    size_t at = kyr::FindNameChar(path, "\\");
    // The existing part: every prefix up to the first one that is missing.
    while ((at = kyr::FindNameChar(path, "\\", at + 1)) != std::string::npos) {
        std::string prefix = path.substr(0, at);
        if (IsDirectory(prefix.c_str(), &exists)) continue;
        if (exists) {
            SetMsgInsert(prefix.c_str());
            return MSG_NO_DIRECTORY;
        }
        break;
    }
    // Directories made before a failure stay.
    for (; at != std::string::npos; at = kyr::FindNameChar(path, "\\", at + 1)) {
        std::string prefix = path.substr(0, at);
        if (kyr::CreateDir(prefix.c_str()) != kyr::NO_ERROR) {
            SetMsgInsert(prefix.c_str());
            return MSG_NO_DIRECTORY;
        }
    }
    return 0;
}

uint32_t UnlockInUseModule(const char* targetPath, std::string* failedPath) {
    // The scratch name holds a released module until it is back under its own name. A file
    // still there was not put back (its run ended half-way and the set-aside record did not
    // bring it back): it is never written over.
    if (FileExists(g_state.szDispDwFile)) {
        std::string line = std::string(g_state.szDispDwFile) + " still holds a file that was not put back; " +
                           targetPath + " is not released, so that this file is not written over.";
        LogLine(line.c_str());
        SetMsgInsert(targetPath);
        return MSG_NOT_WRITTEN;
    }
    // Recorded before the first move, so that the next run puts the module back under its own
    // name if this one ends half-way, as it does for set-aside files.
    uint32_t result = RecordSetAsides({{targetPath, g_state.szDispDwFile}});
    if (result != 0) {
        if (failedPath != nullptr) *failedPath = SetAsideRecordPath();
        return result;
    }
    // The start-up configuration file serves only as a file certain to exist; its copy never
    // stays at the target path.
    // Back under its own name, the module drops out of the record; one left under the scratch
    // name stays in it for the next run.
    if (kyr::ReplaceModule(targetPath, g_state.szConfigSys, g_state.szDispDwFile) != kyr::NO_ERROR) {
        SettleSetAsides();
        SetMsgInsert(targetPath);
        return MSG_NOT_WRITTEN;
    }
    kyr::ApiRet rc = kyr::ForceDeleteFile(targetPath);
    if (rc == kyr::NO_ERROR) rc = kyr::MoveFile(g_state.szDispDwFile, targetPath);
    SettleSetAsides();
    return rc;
}

uint32_t SetAsideTargets(TargetFile* head, std::string* failedPath) {
    // Every temporary name is chosen and recorded before the first move, so that an old file
    // whose run ends before it comes back is put back by the next run.
    std::vector<SetAsideMove> moves;
    std::vector<TargetFile*> moved;   // the target of each move
    for (TargetFile* target = head; target != nullptr; target = target->next) {
        if (!FileExists(target->pszTargetPath)) continue;
        char temp[CCHMAXPATH];
        MakeTempName(target->pszTargetPath, temp, sizeof temp);
        moves.push_back({target->pszTargetPath, temp});
        moved.push_back(target);
    }
    uint32_t failed = RecordSetAsides(moves);
    if (failed != 0 && failedPath != nullptr) *failedPath = SetAsideRecordPath();
    for (size_t i = 0; i < moves.size() && failed == 0; ++i) {
        TargetFile* target = moved[i];
        const std::string& temp = moves[i].temp;
        std::string line =
            std::string(target->pszTargetPath) + " is set aside as " + temp + " until its new version is in place.";
        LogLine(line.c_str());
        failed = kyr::MoveFile(target->pszTargetPath, temp.c_str());
        if (failed == kyr::NO_ERROR) {
            FreeMem(target->pszSetAsidePath);
            target->pszSetAsidePath = DupString(temp.c_str());
        } else if (failedPath != nullptr) {
            *failedPath = target->pszTargetPath;
        }
    }
    if (failed == 0) return 0;
    for (TargetFile* target = head; target != nullptr; target = target->next) {
        if (target->pszSetAsidePath == nullptr) continue;
        kyr::MoveFile(target->pszSetAsidePath, target->pszTargetPath);
        ClearSetAside(target);
    }
    SettleSetAsides();
    return failed;
}

void MakeTempName(const char* path, char* out, uint32_t size) {
    out[0] = '\0';
    char full[CCHMAXPATH];
    if (kyr::QueryFullPath(path, full, sizeof full) != kyr::NO_ERROR) return;
    std::string_view qualified(full);
    size_t slash = kyr::FindLastNameChar(qualified, "\\");
    if (slash == std::string_view::npos) return;
    std::string directory(qualified.substr(0, slash + 1));
    do {
        std::string name = directory + std::to_string(ulTempCounter++) + ".TMP";
        if (name.size() >= size) return;
        CopyText(out, size, name.c_str());
    } while (FileExists(out));
}

bool KeepNewVersion(const TargetFile* target) {
    if (target->pszSetAsidePath == nullptr) return true;
    for (const char* path : {target->pszTargetPath, target->pszSetAsidePath}) {
        std::string upper = kyr::ToUpperName(path);
        // These display libraries always take the new file, whatever the signatures say.
        if (upper.find("QRSDEV32") != std::string::npos || upper.find("QRSVGA32") != std::string::npos) return true;
    }
    return CompareVersions(target->pszTargetPath, target->pszSetAsidePath) == VersionChoice::KeepNew;
}

bool RestoreTarget(TargetFile* target) {
    if (target->pszSetAsidePath == nullptr || !FileExists(target->pszSetAsidePath)) {
        kyr::ForceDeleteFile(target->pszTargetPath);
        return true;
    }
    // Moved back first: a move needs no room, so the old file comes back on a full disk too
    // (where a copy of it cannot be written); the copy serves where the move fails.
    if (kyr::MoveFile(target->pszSetAsidePath, target->pszTargetPath, true) != kyr::NO_ERROR) {
        if (kyr::CopyFile(target->pszSetAsidePath, target->pszTargetPath, true) != kyr::NO_ERROR) return false;
        kyr::ForceDeleteFile(target->pszSetAsidePath);
    }
    ClearSetAside(target);
    return true;
}

void DropSetAside(TargetFile* target) {
    if (target->pszSetAsidePath == nullptr || !FileExists(target->pszSetAsidePath)) return;
    // The old file goes only once its new version is on the disk; until then the set-aside
    // record brings it back after a power loss.
    kyr::ApiRet rc = FlushDriveOf(target->pszTargetPath);
    if (rc != kyr::NO_ERROR) {
        std::string line = std::string(target->pszTargetPath) + " could not be flushed to the disk (error " +
                           std::to_string(rc) + "); the original file is kept as " + target->pszSetAsidePath + ".";
        LogLine(line.c_str());
        NoteUndone((std::string("drop of the old ") + target->pszTargetPath).c_str(),
                   (std::string("kept as ") + target->pszSetAsidePath).c_str());
        return;
    }
    kyr::ForceDeleteFile(target->pszSetAsidePath);
    ClearSetAside(target);
}
