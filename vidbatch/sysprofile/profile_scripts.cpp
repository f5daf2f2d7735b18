// Pending desktop profile entries of :KYRINI lines; this build does not write them yet.
#include "vidbatch/sysprofile/profile_scripts.h"

#include <new>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/install/helpers.h"
#include "vidbatch/install/install_state.h"
#include "vidbatch/profile/words.h"

char* pszKyrIniFile = nullptr;

namespace {

constexpr uint32_t KYRINI_WORDS = 3;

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

}  // namespace

void AddKyrIniLine(const char* text, KyrIniEntry*& head, KyrIniEntry*& tail, uint32_t index) {
    if (index == 1) {
        char path[CCHMAXPATH];
        bool hasDirectory = std::string_view(text).find('\\') != std::string_view::npos;
        JoinPath(text, hasDirectory ? g_state.szTargetDrive : g_state.szSysDir, path, sizeof path);
        for (char* p = path; *p != '\0'; ++p) *p = kyr::AsciiUpper(*p);
        FreeMem(pszKyrIniFile);
        pszKyrIniFile = DupString(path);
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
    bool hasWork = proceed && head != nullptr;
    FreeKyrIniEntries(head, tail);
    if (!hasWork) return 0;
    LogLine("This installer build cannot yet carry out :KYRINI sections; no desktop profile entry was written.");
    return 1;
}
