// The Windows-environment steps of profile execution. This build collects the :APPEND entries
// but does not yet apply :WININI lines or write the Windows file list.
#include "vidbatch/winini/win_ini_updates.h"

#include <cstring>
#include <string>

#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/install/helpers.h"
#include "vidbatch/install/install_state.h"

namespace {

constexpr uint32_t MSG_INVALID_PROFILE_FILE = 690;
constexpr uint32_t MSG_CANNOT_WRITE_FILE = 692;

// :WININI lines met since the last FlushWinIniFiles, none of them applied.
uint32_t ulUnappliedWinIniLines = 0;

}  // namespace

uint32_t ApplyWinIniLine(const char* /*text*/, uint32_t /*index*/) {
    ++ulUnappliedWinIniLines;
    return 1;
}

bool RedirectWinDriverLine(const char* /*text*/, uint32_t /*index*/) {
    return false;
}

void RewriteKyrIniDriverValues(KyrIniEntry* head, bool proceed) {
    if (proceed && head != nullptr)
        LogLine("This installer build cannot yet move display driver and font entries of :KYRINI sections.");
}

uint32_t FlushWinIniFiles(bool proceed) {
    bool hasWork = proceed && ulUnappliedWinIniLines != 0;
    ulUnappliedWinIniLines = 0;
    if (!hasWork) return 0;
    LogLine("This installer build cannot yet carry out :WININI sections; no Windows INI file was changed.");
    return 1;
}

uint32_t AddAppendLine(const char* text, LineList& list) {
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr) return MSG_INVALID_PROFILE_FILE;
    std::string name(text, blank);
    while (*blank == ' ') ++blank;
    char path[CCHMAXPATH];
    JoinPath(name.c_str(), blank, path, sizeof path);
    AppendLine(list, path);
    return 0;
}

uint32_t WriteWinFileList(LineList& list) {
    uint32_t count = 0;
    for (LineNode* node = list.pHead; node != nullptr; node = node->next) ++count;
    FreeLineList(list);
    if (count == 0) return 0;
    char text[160];
    FormatText(text, sizeof text,
               "This installer build cannot yet carry out :APPEND sections; %u Windows file list entries were not written.",
               count);
    LogLine(text);
    return MSG_CANNOT_WRITE_FILE;
}
