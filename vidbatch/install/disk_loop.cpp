// The disk loop: for every disk of the selected entries the source is made reachable (a
// subdirectory, or the right diskette), its profile is found and handed to the worker.
#include "vidbatch/install/disk_loop.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "vidbatch/adapter/probes.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/console/panels.h"
#include "vidbatch/install/transfer_worker.h"
#include "vidbatch/profile/display_profile.h"

namespace {

constexpr MessageId MSG_NO_PROFILE = 652;
constexpr MessageId MSG_SOURCE_NOT_VALID = 653;
constexpr MessageId MSG_SOURCE_NOT_READY = 656;
constexpr MessageId MSG_NO_SUCH_DRIVE = 657;
constexpr uint32_t EXIT_PROFILE_SEARCH = 12;

constexpr unsigned kDisketteLookMs = 1000;

// The source directory with a disk's subdirectory below it. The blanks of the subdirectory
// word are '_' on the medium; the source directory is used as the user wrote it. A result
// longer than a path can be is no candidate (empty): cut short it would name some other
// directory.
std::string SubdirPath(const char* subdir) {
    std::string path = g_state.szSourceDir;
    if (!EndsInBackslash(path.c_str())) path += '\\';
    size_t start = path.size();
    path += subdir;
    if (path.size() > CCHMAXPATH - 1) return std::string();
    for (size_t i = start; i < path.size(); ++i)
        if (path[i] == ' ') path[i] = '_';
    return path;
}

// A source given as a drive alone ("E:") is that drive's current directory: it takes its
// qualified form, so that disk subdirectories go below it and a drive root is seen as one.
void QualifyBareDrive() {
    const char* source = g_state.szSourceDir;
    if (source[0] == '\0' || source[1] != ':' || source[2] != '\0') return;
    char current[4] = {source[0], ':', '.', '\0'};
    char qualified[CCHMAXPATH];
    if (kyr::QueryFullPath(current, qualified, sizeof qualified) == kyr::NO_ERROR)
        CopyText(g_state.szSourceDir, sizeof g_state.szSourceDir, qualified);
}

// The diskette a wait names: the prompt's label and the volume label the drive must read.
std::string DisketteText(const char* disketteLabel, const char* volumeLabel) {
    bool prompt = disketteLabel != nullptr && disketteLabel[0] != '\0';
    bool volume = volumeLabel != nullptr && volumeLabel[0] != '\0';
    if (prompt && volume) return std::string(disketteLabel) + " (volume label " + volumeLabel + ")";
    if (volume) return std::string("with the volume label ") + volumeLabel;
    return prompt ? disketteLabel : "";
}

std::string WaitLimitText(uint32_t limit) {
    if (limit == SETTING_NO_LIMIT) return std::string();
    return " (at most " + std::to_string(limit) + " seconds)";
}

// The disk a line of the log or the closing summary names.
std::string DiskName(const char* profileKey, const char* subdir) {
    if (subdir != nullptr && subdir[0] != '\0') return subdir;
    return profileKey != nullptr ? profileKey : "";
}

const char* PassName(uint32_t pass) {
    return pass == 1 ? "primary" : "secondary";
}

void ProcessDisks(CatalogEntry* entry, uint32_t pass) {
    g_state.usAdapterPass = pass;
    for (CatalogDisk* disk = entry->pDiskHead; disk != nullptr; disk = disk->next) {
        if (!PrepareSourceDisk(disk->pszSubdir, disk->pszDisketteLabel)) {
            NoteDiskStarted(PassName(pass), DiskName(disk->pszProfileKey, disk->pszSubdir));
            CurrentDisk()->source = g_state.szSourceDir;
            CurrentDisk()->result = DISK_SKIPPED;
            continue;
        }
        ShowPleaseWait();
        if (pass == 1) LogLine("Ready For TransferNextDisk");
        uint32_t result = TransferNextDisk(disk->pszProfileKey, pass, disk->pszSubdir);
        if (pass == 1) {
            char line[64];
            FormatText(line, sizeof line, "After TransferNextDisk:%d", static_cast<int>(result));
            LogLine(line);
        }
    }
}

}  // namespace

void InstallDisks() {
    if (g_state.pPrimaryEntry != nullptr) ProcessDisks(g_state.pPrimaryEntry, 1);
    if (g_state.pSecondaryEntry != nullptr) ProcessDisks(g_state.pSecondaryEntry, 2);
}

bool PrepareSourceDisk(const char* subdir, const char* disketteLabel) {
    if (g_state.fSrcSubdirApplied) {
        // Back to the source the previous disk's subdirectory was added to; a drive root
        // keeps its backslash, so that a diskette drive is still recognised as one.
        char source[CCHMAXPATH];
        DirectoryOfPath(g_state.szSourceDir, source, sizeof source);
        std::strcpy(g_state.szSourceDir, source);
        g_state.fSrcSubdirApplied = 0;
    }
    kyr::SetCriticalErrors(false);
    QualifyBareDrive();
    std::string candidate = subdir != nullptr ? SubdirPath(subdir) : std::string();
    char drive = g_state.szSourceDir[0];
    bool removable = drive >= 'A' && drive <= 'Z' && (ausDriveKind[drive - 'A'] & DRIVE_REMOVABLE);
    bool ready = true;
    if (!candidate.empty() && FileExists(candidate.c_str())) {
        CopyText(g_state.szSourceDir, sizeof g_state.szSourceDir, candidate.c_str());
        g_state.fSrcSubdirApplied = 1;
    } else if (removable && std::strlen(g_state.szSourceDir) == 3) {
        ready = WaitForDiskette(drive, disketteLabel, subdir);
    }
    kyr::SetCriticalErrors(true);
    if (!ready) {
        std::string what = "the disk " + DiskName(nullptr, subdir);
        std::string cause = "the diskette " + DisketteText(nullptr, subdir) + " did not come into drive " + drive +
                            ": within " + std::to_string(g_state.ulDisketteWaitSeconds) + " seconds";
        std::string line = "Vidmount skipped " + what + ": " + cause + ".";
        LogLine(line.c_str());
        NoteUndone(what.c_str(), cause.c_str());
    }
    return ready;
}

// The prompt stays until the right diskette is in or the wait's limit runs out; there is no
// cancel. Nobody may be at the keyboard, so the drive is looked at again every second as well
// as after each key.
bool WaitForDiskette(char driveLetter, const char* disketteLabel, const char* volumeLabel) {
    using Clock = std::chrono::steady_clock;
    const uint32_t limit = g_state.ulDisketteWaitSeconds;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limit == SETTING_NO_LIMIT ? 0 : limit);
    bool keyPressed = true;
    bool logged = false;
    while (CheckVolumeLabel(volumeLabel, driveLetter) != 0) {
        if (limit != SETTING_NO_LIMIT && Clock::now() >= deadline) return false;
        if (keyPressed) {
            Beep();
            ShowDiskettePrompt(driveLetter, disketteLabel);
        }
        if (!logged) {
            std::string line = "waiting for the diskette " + DisketteText(disketteLabel, volumeLabel) + " in drive " +
                               driveLetter + ":" + WaitLimitText(limit);
            LogLine(line.c_str());
            logged = true;
        }
        unsigned lookMs = kDisketteLookMs;
        if (limit != SETTING_NO_LIMIT) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left < static_cast<long long>(lookMs)) lookMs = left > 0 ? static_cast<unsigned>(left) : 0;
        }
        keyPressed = WaitKeyWithin(lookMs);
    }
    return true;
}

uint32_t TransferNextDisk(const char* profileKey, uint32_t adapterPass, const char* subdir) {
    LogLine("Start of TransferNextDisk");
    NoteDiskStarted(PassName(adapterPass), DiskName(profileKey, subdir));
    DiskReport& report = *CurrentDisk();
    report.source = g_state.szSourceDir;
    TransferRequest* request = static_cast<TransferRequest*>(AllocMem(sizeof(TransferRequest)));
    *request = TransferRequest();
    request->pszProfileKey = profileKey;
    request->ulAdapterPass = adapterPass;
    request->fSrcDirChecked = CheckSourceDir(g_state.szSourceDir, true);
    int32_t result = MSG_SOURCE_NOT_VALID;
    if (!request->fSrcDirChecked) {
        report.result = DISK_NOT_VALID;
        std::string what = "the disk " + DiskName(profileKey, subdir);
        NoteUndone(what.c_str(), (std::string("source directory ") + g_state.szSourceDir + " not valid").c_str());
    } else {
        char searchDir[CCHMAXPATH];
        std::strcpy(searchDir, g_state.szSourceDir);
        if (subdir != nullptr) {
            char candidate[CCHMAXPATH];
            CopyText(candidate, sizeof candidate, SubdirPath(subdir).c_str());
            if (CheckSourceDir(candidate, false)) std::strcpy(searchDir, candidate);
        }
        report.source = searchDir;
        // A failed directory search names the directory; a profile that fails names itself.
        SetMsgInsert(searchDir);
        result = GetMatchingDsps(request->pProfileHead, request->pProfileTail, searchDir, profileKey);
        if (result != 0) {
            char line[64];
            FormatText(line, sizeof line, "Return code from GetMatchingdsps:%d", static_cast<int>(result));
            LogLine(line);
        }
        report.result = result == PROFILE_NOT_FOUND ? DISK_NO_PROFILE : DISK_NOT_VALID;
        if (result == PROFILE_NOT_FOUND)
            ReportError(MSG_NO_PROFILE, PreloadedMessage(MSG_NO_PROFILE), REPORT_LOG | REPORT_EXIT,
                        EXIT_PROFILE_SEARCH);
        if (result != 0) ReportStepFailure(static_cast<uint32_t>(result), EXIT_PROFILE_SEARCH);
        request->fSrcDirChecked = 1;
    }
    if (request->fSrcDirChecked) {
        for (const DisplayProfile* profile = request->pProfileHead; profile != nullptr; profile = profile->next)
            report.profiles.push_back(profile->pszPath);
        // A run that ends while the profile is carried out leaves the disk half done.
        report.result = DISK_CARRIED_OUT_WITH_FAULTS;
        size_t undoneBefore = UndoneDetails().size();
        HandOverTransfer(request);
        report.result = UndoneDetails().size() == undoneBefore ? DISK_CARRIED_OUT : DISK_CARRIED_OUT_WITH_FAULTS;
        for (DisplayProfile* profile = request->pProfileHead; profile != nullptr;) {
            DisplayProfile* next = profile->next;
            FreeDisplayProfile(profile);
            profile = next;
        }
    }
    FreeMem(request);
    return static_cast<uint32_t>(result);
}

bool CheckSourceDir(char* path, bool report) {
    bool valid = false;
    MessageId messageId = MSG_SOURCE_NOT_VALID;
    bool examine = path[0] != '\0' && std::strpbrk(path, "*?") == nullptr && !HasDoubleBackslash(path);
    kyr::SetCriticalErrors(false);
    if (examine) {
        std::string candidate = path;
        if (candidate.back() == ':') candidate += '.';
        char qualified[CCHMAXPATH];
        if (kyr::QueryFullPath(candidate.c_str(), qualified, sizeof qualified) != kyr::NO_ERROR)
            CopyText(qualified, sizeof qualified, candidate.c_str());
        uint32_t attributes = 0;
        kyr::ApiRet rc = kyr::QueryPathAttributes(qualified, &attributes);
        if (rc == kyr::NO_ERROR) {
            valid = (attributes & kyr::FILE_DIRECTORY) != 0;
        } else if (rc == kyr::ERROR_NOT_READY) {
            messageId = MSG_SOURCE_NOT_READY;
        } else if (rc == kyr::ERROR_INVALID_DRIVE || rc == kyr::ERROR_BAD_NET_NAME) {
            messageId = MSG_NO_SUCH_DRIVE;
        }
        if (valid) std::strcpy(path, qualified);
    }
    if (!valid && report) ShowNotice(PreloadedMessage(messageId), PreloadedMessage(640));
    kyr::SetCriticalErrors(true);
    return valid;
}
