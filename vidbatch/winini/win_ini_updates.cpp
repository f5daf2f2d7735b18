// The Windows-environment steps of profile execution. This build collects the :APPEND entries
// and writes the Windows file list, but does not yet apply :WININI lines.
#include "vidbatch/winini/win_ini_updates.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/install/helpers.h"
#include "vidbatch/install/install_state.h"

namespace {

constexpr uint32_t MSG_CANNOT_OPEN_FILE = 689;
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
    if (list.pHead == nullptr) return 0;
    kyr::HFILE file = 0;
    uint32_t action = 0;
    uint32_t result = 0;
    if (kyr::OpenFile(g_state.szWinFileIns, &file, &action, kyr::Access::ReadWrite, kyr::Share::DenyNone,
                      kyr::OpenAction::OpenOrCreate) != kyr::NO_ERROR) {
        result = MSG_CANNOT_OPEN_FILE;
    } else {
        uint64_t position = 0;
        result = kyr::SetFilePtr(file, 0, kyr::SeekFrom::End, &position);
        for (LineNode* node = list.pHead; node != nullptr && result == 0; node = node->next) {
            std::string line = std::string(node->pszText) + "\r\n";
            uint32_t written = 0;
            kyr::ApiRet rc = kyr::WriteFile(file, line.data(), static_cast<uint32_t>(line.size()), &written);
            if (rc != kyr::NO_ERROR || written != line.size()) result = MSG_CANNOT_WRITE_FILE;
        }
        kyr::CloseFile(file);
    }
    FreeLineList(list);
    return result;
}
