// The desktop profile entries of :KYRINI lines: collected while a profile is walked, written
// through the desktop's profile library when it is committed.
#include "vidbatch/sysprofile/profile_scripts.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/names.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/words.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/sysprofile/desk_library.h"
#include "vidbatch/sysprofile/ini_rc.h"

char* pszKyrIniFile = nullptr;

namespace {

constexpr uint32_t KYRINI_WORDS = 3;
constexpr uint32_t DESK_VALUE_SIZE = 4096;   // room for an old value read for the log
constexpr const char* DISPLAY_DRIVERS_APPLICATION = "GX_DISPLAYDRIVERS";

char* DupWord(char* const* words, uint32_t count, uint32_t index) {
    return index < count ? DupString(words[index]) : nullptr;
}

void FreeKyrIniEntries(KyrIniEntry*& head, KyrIniEntry*& tail) {
    while (head != nullptr) {
        KyrIniEntry* next = head->next;
        FreeMem(head->pszProfileFile);
        FreeMem(head->pszApplication);
        FreeMem(head->pszKey);
        FreeMem(head->pszValue);
        FreeMem(head);
        head = next;
    }
    tail = nullptr;
}

std::string Describe(const KyrIniEntry& entry) {
    std::string text = entry.pszApplication;
    if (entry.pszKey != nullptr) text += std::string(" ") + entry.pszKey;
    return text;
}

// What the profile holds for the entry before it is written: the value of its key, or for an
// application alone its key list. False when there is none.
bool DeskValueBefore(HPROFILE handle, const KyrIniEntry& entry, std::string* value) {
    char buffer[DESK_VALUE_SIZE];
    uint32_t length = GetDeskString(handle, entry.pszApplication, entry.pszKey, nullptr, buffer, sizeof buffer);
    if (length == 0) return false;
    if (entry.pszKey != nullptr) value->assign(buffer, BoundedLength(buffer, sizeof buffer));
    return true;
}

// Logs the change an entry made: a value set that differs from the one before, or a key or
// application removed.
void LogEntryChange(const KyrIniEntry& entry, const char* file, bool existed, const std::string& before) {
    std::string where = Describe(entry);
    if (entry.pszKey != nullptr && entry.pszValue != nullptr) {
        if (!existed || before != entry.pszValue)
            LogChange({ChangeKind::EntrySet, file, where, before, entry.pszValue});
    } else if (existed) {
        LogChange({ChangeKind::EntryRemoved, file, where, before, ""});
    }
}

// Writes one entry; 0, or 1 when its profile file cannot be opened or a value cannot be
// written. A removal that finds nothing to remove, or fails, does not stop the installation.
uint32_t ApplyKyrIniEntry(const KyrIniEntry& entry) {
    const char* file = entry.pszProfileFile != nullptr ? entry.pszProfileFile : "";
    if (entry.pszApplication == nullptr) return 0;   // a line without words names nothing to change

    HPROFILE handle;
    bool opened = false;
    if (std::strstr(file, "\\KYR.INI") != nullptr) {
        handle = HPROFILE_USER;
    } else if (std::strstr(file, "\\KYRSYS.INI") != nullptr) {
        handle = HPROFILE_SYSTEM;
    } else {
        handle = OpenDeskProfile(0, file);
        opened = true;
    }
    if (handle == 0) {
        LogLine((std::string("The desktop profile ") + file + " could not be opened.").c_str());
        return 1;
    }

    uint32_t result = 0;
    std::string before;
    bool existed = DeskValueBefore(handle, entry, &before);
    if (PutDeskString(handle, entry.pszApplication, entry.pszKey, entry.pszValue) != 0) {
        LogEntryChange(entry, file, existed, before);
    } else {
        if (entry.pszKey != nullptr && entry.pszValue != nullptr) {
            LogLine(("The entry " + Describe(entry) + " could not be written to the desktop profile " + file + ".")
                        .c_str());
            result = 1;
        } else {
            LogLine(("The entry " + Describe(entry) + " was not removed from the desktop profile " + file +
                     ": it is not there, or the profile cannot be changed.")
                        .c_str());
        }
    }
    if (opened) CloseDeskProfile(handle);

    // The script is told of the driver whatever the profile write gave.
    if (kyr::EqualNoCase(entry.pszApplication, DISPLAY_DRIVERS_APPLICATION))
        AddDriverToIniRc(entry.pszApplication, entry.pszKey, entry.pszValue);
    return result;
}

}  // namespace

void AddKyrIniLine(const char* text, KyrIniEntry*& head, KyrIniEntry*& tail, uint32_t index) {
    if (index == 1) {
        char path[CCHMAXPATH];
        bool hasDirectory = kyr::FindNameChar(text, "\\") != std::string_view::npos;
        JoinPath(text, hasDirectory ? g_state.szTargetDrive : g_state.szSysDir, path, sizeof path);
        // The second byte of a double-byte character is no letter: it keeps its case.
        FreeMem(pszKyrIniFile);
        pszKyrIniFile = DupString(kyr::ToUpperName(path).c_str());
        return;
    }
    std::string copy = text;
    char* words[KYRINI_WORDS];
    uint32_t count = SplitProfileWords(copy.data(), words, KYRINI_WORDS);
    KyrIniEntry* entry = new (AllocMem(sizeof(KyrIniEntry))) KyrIniEntry{};
    entry->pszProfileFile = pszKyrIniFile != nullptr ? DupString(pszKyrIniFile) : nullptr;
    entry->pszApplication = DupWord(words, count, 0);
    entry->pszKey = DupWord(words, count, 1);
    entry->pszValue = DupWord(words, count, 2);
    if (tail != nullptr) {
        tail->next = entry;
    } else {
        head = entry;
    }
    tail = entry;
}

uint32_t ApplyKyrIniLines(KyrIniEntry*& head, KyrIniEntry*& tail, bool proceed) {
    uint32_t result = 0;
    // After a failure the remaining entries are dropped unapplied; the ones before stay written.
    for (const KyrIniEntry* entry = head; proceed && entry != nullptr && result == 0; entry = entry->next)
        result = ApplyKyrIniEntry(*entry);
    FreeKyrIniEntries(head, tail);
    return result;
}
