// The :KYRINI lines of a profile: pending desktop profile entries and their application.
#pragma once
#include <cstdint>

// One pending desktop profile change.
struct KyrIniEntry {
    KyrIniEntry* next = nullptr;
    char* pszProfileFile = nullptr;   // the profile file named by the section's first line
    char* pszApplication = nullptr;   // none, key and value may be missing
    char* pszKey = nullptr;
    char* pszValue = nullptr;
};

// The upper-cased path of the profile file named by the latest :KYRINI first line; none at
// start. It carries over from one section and profile to the next.
extern char* pszKyrIniFile;

// Index 1 names the profile file (on the target drive; a bare name lies in the system
// directory); any other index appends an entry of up to three words to the list.
void AddKyrIniLine(const char* text, KyrIniEntry*& head, KyrIniEntry*& tail, uint32_t index);

// Writes the entries in order through the desktop's profile library when `proceed` is set,
// else only frees them; the list is empty afterwards. Entries of a path holding "\KYR.INI" go
// to the user profile, of one holding "\KYRSYS.INI" to the system profile; other files are
// opened and closed for each entry. An entry of GX_DISPLAYDRIVERS is also registered in
// INI.RC. 0, or 1 when a profile file could not be opened or a value not written (logged;
// the remaining entries are dropped). A removal that fails is logged and is not an error.
uint32_t ApplyKyrIniLines(KyrIniEntry*& head, KyrIniEntry*& tail, bool proceed);
