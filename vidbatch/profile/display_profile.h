// A display profile in memory (one .DSP file and its content lines) and the operations that
// read, search, reorder and free it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "vidbatch/profile/line_reader.h"
#include "vidbatch/profile/section_header.h"

struct ProfileLine {
    ProfileLine* next = nullptr;
    uint32_t ulSection = SECTION_NONE;   // a ProfileSection value 1 to 12
    uint32_t ulQualifiers = 0;           // :MODE bits of the line's section header
    uint32_t ulIndex = 0;                // 1 for the first line after a header
    char* pszText = nullptr;             // trimmed, macros expanded
};

struct DisplayProfile {
    DisplayProfile* next = nullptr;
    char* pszPath = nullptr;             // full path of the .DSP file
    ProfileLine* pFirstLine = nullptr;
    ProfileLine* pLastLine = nullptr;    // lines are appended here (also by :RUN)
};

// The result of a profile search that found no profile with the key.
constexpr int32_t PROFILE_NOT_FOUND = -1;
// The message (and result) of a profile that is not valid.
constexpr int32_t MSG_INVALID_PROFILE = 690;

// Reads the .DSP files of `sourceDir` in directory order and appends the first one whose key
// equals `profileKey` (without regard to case) to the list. 0 when appended, -1 when none has
// the key, else the code of the failed directory search or ReadDsp. Keys are compared whole:
// a key longer than 63 characters matches only the same long key, never a key that merely
// shares its first 63 characters. With Windows support on and the keys taken from the
// response file, a chosen profile with an :APPEND line ends the program with exit code 1.
int32_t GetMatchingDsps(DisplayProfile*& head, DisplayProfile*& tail, const char* sourceDir,
                        const char* profileKey);

// Reads one .DSP file. 0 and `*profile` set, or the failure code and no profile.
int32_t ReadDsp(const char* path, DisplayProfile** profile);

// What reading a profile found to tell: for a profile that is not valid, the line number and
// what was wrong ("line 3: unknown section keyword ..."); the lines of :KYRINI and :WININI
// sections that leave a quote open (their word runs to the line's end, as ever).
struct ProfileReadNotes {
    std::string fault;
    std::vector<uint32_t> openQuoteLines;
};

// Reads an open file (or text in memory) to its end into lines appended to the pair. 0, 690
// for a malformed profile, -1 when the file cannot be read; on failure nothing is appended.
// `notes`, when given, gets what the reading found to tell.
int32_t ReadProfileLines(ProfileInput& input, ProfileLine*& first, ProfileLine*& last,
                         ProfileReadNotes* notes = nullptr);

// The text of the first :KEY line, or none.
const char* GetProfileKey(const DisplayProfile* profile);

// Moves every line with the BIDI qualifier behind all others, keeping both orders.
void MoveBidiLinesLast(DisplayProfile* profile);

// Frees the path, the lines and the profile; none is allowed.
void FreeDisplayProfile(DisplayProfile* profile);
// Frees a chain of lines.
void FreeProfileLines(ProfileLine* first);

// Executes the profile for adapter pass 1 (primary) or 2 (secondary): 0, or 13 when a
// malformed :SET_DRIVER or :SET_RESOLUTION line stopped the walk, or in the earlier revision
// 22 when an :AUTO_EXEC line could not be applied. Other reported failures end the process
// and do not return.
uint32_t ExecuteProfile(DisplayProfile* profile, uint32_t adapterPass);
