// Executing a display profile: the walk that collects and runs, then the commit in its fixed
// order, each failing step reported with its own exit code.
#include "vidbatch/profile/profile_execution.h"

#include <cstring>
#include <new>
#include <string>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/line_list.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/profile/display_settings.h"
#include "vidbatch/profile/profile_program.h"
#include "vidbatch/startup/autoexec.h"
#include "vidbatch/startup/config_lines.h"
#include "vidbatch/sysprofile/profile_scripts.h"
#include "vidbatch/transfer/packed_files.h"
#include "vidbatch/winini/win_ini_updates.h"

namespace {

constexpr uint32_t MSG_KYR_INI_FAILED = 696;
constexpr uint32_t MSG_AUTOEXEC_FAILED = 722;
constexpr uint32_t MSG_DRIVER_FAILED = 713;
constexpr uint32_t MSG_RESOLUTION_FAILED = 714;

constexpr uint32_t EXIT_PROFILE_LINE = 13;
constexpr uint32_t EXIT_FILE_TRANSFER = 14;
constexpr uint32_t EXIT_KYR_INI = 15;
constexpr uint32_t EXIT_DISPLAY_DRIVER = 18;
constexpr uint32_t EXIT_RESOLUTIONS = 19;
constexpr uint32_t EXIT_WIN_FILE_LIST = 21;
constexpr uint32_t EXIT_AUTOEXEC = 22;

constexpr uint32_t REPORT_FATAL = REPORT_LOG | REPORT_EXIT;

// What one execution collects for its commit phase.
struct Collections {
    TransferFile* pFilesHead = nullptr;
    TransferFile* pFilesTail = nullptr;
    LineList appendList;
    KyrIniEntry* pKyrIniHead = nullptr;
    KyrIniEntry* pKyrIniTail = nullptr;
    LineList configList;
    LineList deleteList;
    LineList autoexecList;
    DisplayDriverRecord driver;
    DisplayResolutionRecord resolution;
};

// The earlier revision changed AUTOEXEC.BAT as soon as the walk reached an :AUTO_EXEC line.
// A change that cannot be made is reported (message 722 after the line that names the file
// and why) and stops the walk: nothing more of the profile is committed.
uint32_t ApplyAutoexecLineAtOnce(const char* text) {
    LineList line;
    AddUniqueLine(line, text);
    if (ApplyAutoexecLines(line, true) == 0) return 0;
    ReportError(MSG_AUTOEXEC_FAILED, nullptr, REPORT_LOG, 0);
    return EXIT_AUTOEXEC;
}

// Acts on one applying line during the walk; returns 13 for a malformed assignment, and in
// the earlier revision 22 for an :AUTO_EXEC line that could not be applied. Failures that are
// reported end the process here.
uint32_t WalkLine(DisplayProfile* profile, const ProfileLine* line, const char* profileDir,
                  Collections& collected) {
    const char* text = line->pszText;
    switch (line->ulSection) {
        case SECTION_CONFIG:
            AddUniqueLine(collected.configList, text);
            break;
        case SECTION_FILES: {
            uint32_t result = AddFilesLine(text, collected.pFilesHead, collected.pFilesTail, profileDir);
            if (result == MSG_INVALID_PROFILE) SetMsgInsert(profile->pszPath);
            if (result != 0) ReportStepFailure(result, EXIT_PROFILE_LINE);
            break;
        }
        case SECTION_KYRINI:
            AddKyrIniLine(text, collected.pKyrIniHead, collected.pKyrIniTail, line->ulIndex);
            break;
        case SECTION_RUN:
            RunProfileProgram(profile, text);
            break;
        case SECTION_WININI:
            if (!RedirectWinDriverLine(text, line->ulIndex)) ApplyWinIniLine(text, line->ulIndex);
            break;
        case SECTION_SET_DRIVER:
            return AssignDriverField(text, collected.driver);
        case SECTION_SET_RESOLUTION:
            return AssignResolutionField(text, collected.resolution);
        case SECTION_AUTO_EXEC:
            if (EarlierRevision()) return ApplyAutoexecLineAtOnce(text);
            AddUniqueLine(collected.autoexecList, text);
            break;
        case SECTION_DEL_CONFIG_LINE:
            AddUniqueLine(collected.deleteList, text);
            break;
        case SECTION_APPEND:
            if (AddAppendLine(text, collected.appendList) != 0) {
                SetMsgInsert(profile->pszPath);
                ReportStepFailure(MSG_INVALID_PROFILE, EXIT_PROFILE_LINE);
            }
            break;
        default:   // :TITLE and :KEY lines are not executed
            break;
    }
    return 0;
}

// A line that stops the walk leaves the profile uncommitted: the log names the profile, the
// line and why, and the run counts the profile as left undone.
void NoteProfileNotCarriedOut(const DisplayProfile* profile, const ProfileLine* line, uint32_t result) {
    const std::string why = result == EXIT_AUTOEXEC ? std::string("could not be added to ") + g_state.szAutoexecEdit
                                                    : std::string("is not a valid assignment");
    std::string text = std::string("The profile ") + profile->pszPath + " was not carried out: the line \"" +
                       line->pszText + "\" " + why + ".";
    LogLine(text.c_str());
    std::string what = std::string("the profile ") + profile->pszPath;
    NoteUndone(what.c_str(), ("the line \"" + std::string(line->pszText) + "\" " + why).c_str());
}

// Hands every collection to the step that applies it, in the commit order. With `commit`
// false the steps discard their collections, except the Windows file list, which is always
// written.
void CommitProfile(Collections& collected, bool commit) {
    char* errorText = nullptr;
    uint32_t result = RunFileTransfers(collected.pFilesHead, collected.pFilesTail, commit, &errorText);
    if (result != 0) {
        if (errorText != nullptr) {
            ReportError(result, errorText, REPORT_FATAL, EXIT_FILE_TRANSFER);
        } else {
            ReportStepFailure(result, EXIT_FILE_TRANSFER);
        }
    }

    result = WriteWinFileList(collected.appendList);
    if (result != 0) {
        SetMsgInsert(g_state.szWinFileIns);
        ReportStepFailure(result, EXIT_WIN_FILE_LIST);
    }

    if (g_state.ulEnvFlags & ENV_WINSUPPORT) RewriteKyrIniDriverValues(collected.pKyrIniHead, commit);
    if (ApplyKyrIniLines(collected.pKyrIniHead, collected.pKyrIniTail, commit) != 0)
        ReportStepFailure(MSG_KYR_INI_FAILED, EXIT_KYR_INI);
    // A Windows INI file that could not be written back keeps its old content; the profile
    // has then failed like a failed INI update.
    if (FlushWinIniFiles(commit) != 0) ReportStepFailure(MSG_KYR_INI_FAILED, EXIT_KYR_INI);

    ApplyConfigSysLines(collected.deleteList, collected.configList, commit);
    if (ApplyAutoexecLines(collected.autoexecList, commit) != 0)
        ReportStepFailure(MSG_AUTOEXEC_FAILED, EXIT_AUTOEXEC);

    if (ApplyDisplayDriver(collected.driver, commit) != 0) ReportStepFailure(MSG_DRIVER_FAILED, EXIT_DISPLAY_DRIVER);
    if (ApplyDisplayResolutions(collected.resolution, commit) != 0)
        ReportStepFailure(MSG_RESOLUTION_FAILED, EXIT_RESOLUTIONS);
}

}  // namespace

uint32_t QualifiersNotHolding(uint32_t adapterPass, uint32_t qualifiers) {
    const uint32_t flags = g_state.ulEnvFlags;
    uint32_t failing = 0;
    bool adapterMatches = (qualifiers & (QUAL_PRIMARY | QUAL_SECONDARY)) == 0 ||
                          ((qualifiers & QUAL_PRIMARY) && adapterPass == 1) ||
                          ((qualifiers & QUAL_SECONDARY) && adapterPass == 2);
    if (!adapterMatches) failing |= qualifiers & (QUAL_PRIMARY | QUAL_SECONDARY);
    if ((qualifiers & QUAL_DOS) && !(flags & ENV_DOS)) failing |= QUAL_DOS;
    if ((qualifiers & QUAL_WINDOWS_ONLY) && !(flags & ENV_WINDOWS)) failing |= QUAL_WINDOWS;
    if ((qualifiers & QUAL_BIDI) && !(flags & ENV_BIDI)) failing |= QUAL_BIDI;
    if ((qualifiers & QUAL_DUAL) && !(flags & ENV_DUAL)) failing |= QUAL_DUAL;
    return failing;
}

bool LineApplies(uint32_t adapterPass, uint32_t qualifiers) {
    return QualifiersNotHolding(adapterPass, qualifiers) == 0;
}

uint32_t AddFilesLine(const char* text, TransferFile*& head, TransferFile*& tail, const char* profileDir) {
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr) return MSG_INVALID_PROFILE;
    std::string sourceName(text, blank);
    while (*blank == ' ') ++blank;
    char sourcePath[CCHMAXPATH];
    JoinPath(sourceName.c_str(), profileDir, sourcePath, sizeof sourcePath);
    if (!FileExists(sourcePath)) {
        SetMsgInsert(sourcePath);
        return MSG_FILE_MISSING;
    }
    TransferFile* file = new (AllocMem(sizeof(TransferFile))) TransferFile{};
    file->pszSourcePath = DupString(sourcePath);
    file->pszTargetDir = DupString(blank);
    if (tail != nullptr) {
        tail->next = file;
    } else {
        head = file;
    }
    tail = file;
    return 0;
}

uint32_t ExecuteProfile(DisplayProfile* profile, uint32_t adapterPass) {
    char profileDir[CCHMAXPATH];
    DirectoryOfPath(profile->pszPath, profileDir, sizeof profileDir);
    Collections collected;
    uint32_t result = 0;
    // The link is read after the line is executed, so lines a :RUN program adds are reached.
    const ProfileLine* line = profile->pFirstLine;
    for (; line != nullptr; line = line->next) {
        uint32_t failing = QualifiersNotHolding(adapterPass, line->ulQualifiers);
        if (failing == 0) {
            result = WalkLine(profile, line, profileDir, collected);
        } else if (line->ulIndex == 1) {
            std::string text = std::string("Vidmount Section passed over: ") + SectionKeyword(line->ulSection) + " " +
                               QualifierWords(line->ulQualifiers) + " of " + profile->pszPath + ", since " +
                               QualifierWords(failing) + " does not hold";
            LogLine(text.c_str());
        }
        if (result != 0) break;
    }
    if (result != 0) NoteProfileNotCarriedOut(profile, line, result);
    CommitProfile(collected, result == 0);
    return result;
}
