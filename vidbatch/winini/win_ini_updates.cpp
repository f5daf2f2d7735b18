// The Windows-environment steps of profile execution. This build collects the :APPEND entries
// and writes the Windows file list, but does not yet apply :WININI lines.
#include "vidbatch/winini/win_ini_updates.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/ascii.h"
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

// True when one of the list's lines names `path` (without regard to case).
bool ListNames(const std::string& content, const std::string& path) {
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        size_t stop = end > start && content[end - 1] == '\r' ? end - 1 : end;
        if (kyr::EqualNoCase(std::string_view(content).substr(start, stop - start), path)) return true;
        start = end + 1;
    }
    return false;
}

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
        // Paths the list names already are not added again, so that an install run again
        // (or after an interruption) leaves the list as one run does. The new lines go in one
        // write, and a write that fails is taken back: the list is the old one or the new one.
        std::string content;
        result = kyr::ReadToEnd(file, content);
        std::string added;
        for (LineNode* node = list.pHead; node != nullptr; node = node->next)
            if (!ListNames(content, node->pszText) && !ListNames(added, node->pszText))
                added += std::string(node->pszText) + "\r\n";
        if (result == 0 && !added.empty()) {
            uint32_t written = 0;
            kyr::ApiRet rc = kyr::WriteFile(file, added.data(), static_cast<uint32_t>(added.size()), &written);
            if (rc != kyr::NO_ERROR || written != added.size()) {
                kyr::SetFileSize(file, content.size());
                result = MSG_CANNOT_WRITE_FILE;
            }
        }
        kyr::CloseFile(file);
    }
    FreeLineList(list);
    return result;
}
