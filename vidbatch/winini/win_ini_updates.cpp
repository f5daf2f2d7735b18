// The Windows-environment steps of profile execution: :WININI lines applied to INI files held
// in memory for the length of a profile, the Windows-support key rewrite, and the Windows
// file list.
#include "vidbatch/winini/win_ini_updates.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/common/words.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/winini/ini_file.h"

namespace {

constexpr uint32_t MSG_CANNOT_OPEN_FILE = 689;
constexpr uint32_t MSG_INVALID_PROFILE_FILE = 690;
constexpr uint32_t MSG_CANNOT_WRITE_FILE = 692;

constexpr uint32_t WININI_WORDS = 3;       // section, key, value
constexpr uint32_t KYRINI_VALUE_WORDS = 4;

// The INI files the current profile's :WININI first lines opened, in the order first named.
IniFile* pOpenIniFiles = nullptr;
IniFile* pOpenIniFilesTail = nullptr;
IniFile* pCurrentIniFile = nullptr;

void LogLoadFailure(const std::string& path, int32_t result) {
    const char* why = result == 1    ? "could not be opened (it is missing, read-only or in use by another program)"
                      : result < 0   ? "could not be read (a line lacks its CR LF end, is longer than 1022 "
                                       "characters or holds a zero byte)"
                                     : "has a key line before its first section header";
    std::string line = "The Windows INI file " + path + " " + why + "; its :WININI lines were not applied.";
    LogLine(line.c_str());
    NoteUndone(("Windows INI file " + path + " was not changed").c_str(), why);
}

// Makes the file named by a :WININI first line the current one, loading it when the profile
// has not named it before.
uint32_t OpenWinIniFile(const char* name) {
    char joined[CCHMAXPATH];
    bool hasDirectory = kyr::FindNameChar(name, "\\") != std::string_view::npos;
    JoinPath(name, hasDirectory ? g_state.szTargetDrive : g_state.szWinDir, joined, sizeof joined);
    std::string path = QualifiedPath(joined);
    for (IniFile* file = pOpenIniFiles; file != nullptr; file = file->next) {
        if (kyr::EqualNameNoCase(file->path, path)) {
            pCurrentIniFile = file;
            return 0;
        }
    }
    IniFile* file = new IniFile;
    int32_t result = LoadIniFile(path.c_str(), file);
    if (result != 0) {
        delete file;
        pCurrentIniFile = nullptr;
        LogLoadFailure(path, result);
        return 1;
    }
    (pOpenIniFilesTail != nullptr ? pOpenIniFilesTail->next : pOpenIniFiles) = file;
    pOpenIniFilesTail = file;
    pCurrentIniFile = file;
    return 0;
}

// One change to the current file: the section word ("boot" or "[boot]"), and the key and the
// value when present.
uint32_t ApplyWinIniChange(const char* section, const char* key, const char* value) {
    if (pCurrentIniFile == nullptr) return 1;
    std::string header = section[0] == '[' ? std::string(section) : "[" + std::string(section) + "]";
    return SetIniValue(pCurrentIniFile, header.c_str(), key, value) ? 0 : 1;
}

// The paths of a Windows file list, upper-cased.
std::set<std::string> ListedPaths(const std::string& content) {
    std::set<std::string> paths;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        paths.insert(kyr::ToUpperName(line));
        start = end + 1;
    }
    return paths;
}

}  // namespace

uint32_t ApplyWinIniLine(const char* text, uint32_t index) {
    if (index == 1) return OpenWinIniFile(text);
    std::string copy = text;
    char* words[WININI_WORDS];
    uint32_t count = SplitProfileWords(copy.data(), words, WININI_WORDS);
    if (count == 0) return 1;
    return ApplyWinIniChange(words[0], count > 1 ? words[1] : nullptr, count > 2 ? words[2] : nullptr);
}

bool RedirectWinDriverLine(const char* text, uint32_t index) {
    if (!(g_state.ulEnvFlags & ENV_WINSUPPORT) || index == 1) return false;
    if (std::strstr(text, "display.drv") == nullptr && std::strstr(text, "fonts.fon") == nullptr) return false;
    std::string copy = text;
    char* words[WININI_WORDS];
    uint32_t count = SplitProfileWords(copy.data(), words, WININI_WORDS);
    if (count < 2) return false;   // a section alone names no key to move
    std::string key;
    if (kyr::EqualNameNoCase(words[1], "display.drv")) {
        key = std::string("f") + words[1];
    } else if (kyr::EqualNameNoCase(words[1], "fonts.fon")) {
        key = std::string("kyr") + words[1];
    } else {
        return false;
    }
    if (count < WININI_WORDS) {
        // Too short for the moved entry, which needs a value; the key of the line belongs to
        // the system without Windows support and is not the profile's to remove.
        std::string line = std::string("The :WININI line ") + text + " was left as it stands: with Windows support on, " +
                           words[1] + " is moved to " + key + " and the line gives no value.";
        LogLine(line.c_str());
        return true;
    }
    // The words go to the file as they were split, so a value keeps its blanks, quotes and
    // backslashes (a boot description stays one value).
    ApplyWinIniChange(words[0], key.c_str(), words[2]);
    return true;
}

void RewriteKyrIniDriverValues(KyrIniEntry* head, bool proceed) {
    struct Move {
        const char* key;
        const char* windowsKey;
    };
    static const Move kMoves[] = {{"display.drv", "fdisplay.drv"}, {"fonts.fon", "kyrfonts.fon"}};
    if (!proceed) return;
    for (KyrIniEntry* entry = head; entry != nullptr; entry = entry->next) {
        if (entry->pszValue == nullptr) continue;
        // The first key the value spells (in lower case) decides; a value of fewer than four
        // words, or whose third word is another key, stays.
        const Move* move = nullptr;
        for (const Move& candidate : kMoves)
            if (move == nullptr && std::strstr(entry->pszValue, candidate.key) != nullptr) move = &candidate;
        if (move == nullptr) continue;
        // The value's escapes went when its line was split: its words are taken as they
        // stand, backslashes and quotes included.
        std::vector<std::string_view> words = ProfileWordSpans(entry->pszValue, KYRINI_VALUE_WORDS);
        if (words.size() < KYRINI_VALUE_WORDS || !kyr::EqualNameNoCase(words[2], move->key)) continue;
        std::string value =
            std::string(words[0]) + " " + std::string(words[1]) + " " + move->windowsKey + " " + std::string(words[3]);
        FreeMem(entry->pszValue);
        entry->pszValue = DupString(value.c_str());
    }
}

uint32_t FlushWinIniFiles(bool proceed) {
    uint32_t result = 0;
    IniFile* file = pOpenIniFiles;
    while (file != nullptr) {
        IniFile* next = file->next;
        uint32_t rc = CloseIniFile(file, proceed);
        LogChanges(file->changes);
        if (rc != 0) {
            std::string line = "The Windows INI file " + file->path + " could not be written (system error " +
                               std::to_string(rc) + ", " + SystemErrorText(rc, file->path.c_str()) +
                               "); it keeps its previous content.";
            LogLine(line.c_str());
            result = 1;
        }
        delete file;
        file = next;
    }
    pOpenIniFiles = pOpenIniFilesTail = pCurrentIniFile = nullptr;
    return result;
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
        std::string content;
        uint64_t position = 0;
        result = kyr::ReadToEnd(file, content);
        if (result == 0) result = kyr::SetFilePtr(file, 0, kyr::SeekFrom::End, &position);
        // A path the list already holds is not listed again, so a second run adds nothing; a
        // last line cut short keeps its own line.
        std::set<std::string> listed = ListedPaths(content);
        std::string added;
        std::vector<Change> changes;
        for (LineNode* node = list.pHead; node != nullptr; node = node->next) {
            if (!listed.insert(kyr::ToUpperName(node->pszText)).second) continue;
            if (added.empty() && !content.empty() && content.back() != '\n') added = "\r\n";
            added += node->pszText;
            added += "\r\n";
            changes.push_back({ChangeKind::LineAdded, g_state.szWinFileIns, "", "", node->pszText});
        }
        if (result == 0 && !added.empty()) {
            uint32_t written = 0;
            kyr::ApiRet rc = kyr::WriteFile(file, added.data(), static_cast<uint32_t>(added.size()), &written);
            // A write cut short (a full disk) is taken back: the list is the old one or the new one.
            if (rc != kyr::NO_ERROR || written != added.size()) {
                kyr::SetFileSize(file, content.size());
                result = MSG_CANNOT_WRITE_FILE;
            } else {
                LogChanges(changes);
            }
        }
        kyr::CloseFile(file);
    }
    FreeLineList(list);
    return result;
}
