// The search of a source directory for the display profile of a disk.
#include "vidbatch/profile/display_profile.h"

#include <string>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"

namespace {

constexpr uint32_t APPEND_STOP_EXIT_CODE = 1;

void LogCode(const char* format, int32_t code) {
    char text[80];
    FormatText(text, sizeof text, format, static_cast<int>(code));
    LogLine(text);
}

bool HasAppendLine(const DisplayProfile* profile) {
    for (const ProfileLine* line = profile->pFirstLine; line != nullptr; line = line->next)
        if (line->ulSection == SECTION_APPEND) return true;
    return false;
}

// With Windows support on and the keys taken from the response file, a profile that asks
// for Windows file list entries ends the program before anything of it is carried out.
void ApplyAppendStopRule(const DisplayProfile* profile) {
    if ((g_state.ulEnvFlags & ENV_WINSUPPORT) != 0 && g_state.ulKeySource != KEYS_FROM_COMMAND_LINE &&
        HasAppendLine(profile)) {
        std::string line = std::string("The profile ") + profile->pszPath +
                           " has an :APPEND section, which is not carried out while the keys come from the "
                           "response file and Windows support is on.";
        LogLine(line.c_str());
        NoteRunCause(line);
        EndRun(APPEND_STOP_EXIT_CODE);
    }
}

// The whole key is compared, however long: a key of more than 63 characters matches only the
// same long key, never one that shares its first 63 characters.
bool KeyMatches(const DisplayProfile* profile, const char* profileKey) {
    const char* key = GetProfileKey(profile);
    return key != nullptr && profileKey != nullptr && kyr::EqualNoCase(key, profileKey);
}

std::string KeyText(const DisplayProfile* profile) {
    const char* key = GetProfileKey(profile);
    return key != nullptr ? std::string("the key \"") + key + "\"" : std::string("no key");
}

}  // namespace

int32_t GetMatchingDsps(DisplayProfile*& head, DisplayProfile*& tail, const char* sourceDir,
                        const char* profileKey) {
    char pattern[CCHMAXPATH];
    JoinPath("*.DSP", sourceDir, pattern, sizeof pattern);
    LogLine("Start of GetMatchingDsps");
    char text[CCHMAXPATH + 32];
    FormatText(text, sizeof text, "SweepOpen Name %s", pattern);
    LogLine(text);

    kyr::HDIR dir = 0;
    kyr::FindData found;
    std::string passedOver;   // the profiles read that do not have the key, with their keys
    kyr::SetCriticalErrors(false);
    bool matched = false;
    int32_t result = static_cast<int32_t>(kyr::FindFirst(pattern, kyr::FILE_NORMAL, &dir, &found));
    kyr::SetCriticalErrors(true);
    if (result != 0) {
        LogCode("SweepOpen Failed:%d", result);
    } else {
        while (result == 0) {
            char path[CCHMAXPATH];
            JoinPath(found.name.c_str(), sourceDir, path, sizeof path);
            DisplayProfile* profile = nullptr;
            result = ReadDsp(path, &profile);
            if (result != 0) {
                SetMsgInsert(path);
                LogCode("ReadDsp Failed :%d", result);
                break;
            }
            if (KeyMatches(profile, profileKey)) {
                std::string line = std::string("Vidmount Profile chosen: ") + path + " with " + KeyText(profile);
                LogLine(line.c_str());
                MoveBidiLinesLast(profile);
                ApplyAppendStopRule(profile);
                if (tail != nullptr) {
                    tail->next = profile;
                } else {
                    head = profile;
                }
                tail = profile;
                matched = true;
                // The earlier revision kept every profile of the directory with the key.
                if (!EarlierRevision()) break;
            } else {
                std::string line = std::string("Vidmount Profile passed over: ") + path + " with " + KeyText(profile);
                LogLine(line.c_str());
                passedOver += (passedOver.empty() ? "" : ", ") + std::string(found.name) + " " + KeyText(profile);
                FreeDisplayProfile(profile);
            }
            kyr::SetCriticalErrors(false);
            result = static_cast<int32_t>(kyr::FindNext(dir, &found));
            kyr::SetCriticalErrors(true);
            if (result != 0) LogCode("SweepStep Failed:%d", result);
        }
        kyr::FindClose(dir);
    }
    if (result == static_cast<int32_t>(kyr::ERROR_NO_MORE_FILES) && matched) return 0;
    if (result == static_cast<int32_t>(kyr::ERROR_NO_MORE_FILES)) {
        // The key looked for and the keys that are there: a typo in either shows at once.
        std::string cause = std::string("no profile in ") + sourceDir + " has the key \"" +
                            (profileKey != nullptr ? profileKey : "") + "\"; " +
                            (passedOver.empty() ? std::string("the directory has no profile (.DSP)")
                                                : "its profiles have: " + passedOver);
        std::string line = "Vidmount Profile not found: " + cause;
        LogLine(line.c_str());
        NoteRunCause(cause);
        return PROFILE_NOT_FOUND;
    }
    return result;
}
