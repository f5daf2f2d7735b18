// Reading a display profile into memory, its key, the BIDI reordering and freeing it.
#include "vidbatch/profile/display_profile.h"

#include <new>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/common/words.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/profile/line_reader.h"
#include "vidbatch/profile/macros.h"

// Turns a profile file into a linked list of lines, each marked with its section, qualifiers and
// place in the section, and offers the key lookup, reordering and freeing of that list. ReadDsp
// opens the file and has ReadProfileLines fill a new profile; the result is 0, MSG_INVALID_PROFILE
// for bad content or -1 for a failed read. The line reader keeps state between calls, so it is
// reset after each profile. Records come from AllocMem and texts from DupString, and both go back
// through FreeMem.
int32_t ReadProfileLines(ProfileInput& input, ProfileLine*& first, ProfileLine*& last, ProfileReadNotes* notes) {
    if (g_state.usAdapterPass == 2) ComputePrimaryDevice();

    // The lines are gathered in a list of their own and joined to the caller's at the end, so a
    // failed read leaves the caller's list as it was.
    ProfileLine* head = nullptr;
    ProfileLine* tail = nullptr;
    uint32_t section = SECTION_NONE;
    uint32_t qualifiers = 0;
    uint32_t index = 0;
    int32_t result = 0;
    std::string why;   // what makes the profile not valid
    char line[PROFILE_LINE_SIZE];
    char expanded[PROFILE_LINE_SIZE];
    for (;;) {
        int32_t read = ReadProfileLine(input, line, sizeof line);
        // A line longer than the buffer is not cut into pieces that would each be carried
        // out: the profile is not valid.
        if (read == PROFILE_LINE_TOO_LONG) {
            result = MSG_INVALID_PROFILE;
            why = "the line is longer than " + std::to_string(PROFILE_LINE_SIZE - 1) + " characters";
            break;
        }
        if (read != 0) {
            result = -1;
            break;
        }
        // An empty text ends the reading with result 0, and the lines gathered so far are kept.
        if (line[0] == '\0') break;
        if (line[0] == ':') {
            section = ParseSectionHeader(line, &qualifiers, &why);
            if (section == SECTION_NONE) {
                result = MSG_INVALID_PROFILE;
                break;
            }
            // A header makes no node; it sets the section and qualifiers of the lines behind it
            // and restarts their count. Three lines after a header get 1, 2 and 3, and the first
            // after the next header gets 1 again.
            index = 1;
            continue;
        }
        if (section == SECTION_NONE) {
            result = MSG_INVALID_PROFILE;
            why = "a line before the first section header";
            break;
        }
        // The expanded buffer is used just when a macro was replaced; otherwise the line is stored
        // as read. The quote check below looks at the same text that is stored.
        bool anyExpanded = ExpandMacros(line, expanded, sizeof expanded, true) > 0;
        if (notes != nullptr && (section == SECTION_KYRINI || section == SECTION_WININI) &&
            HasOpenQuote(anyExpanded ? expanded : line))
            notes->openQuoteLines.push_back(ProfileLineNumber());
        // The braces clear the raw memory, and the list's end relies on the null next pointer this
        // gives.
        ProfileLine* node = new (AllocMem(sizeof(ProfileLine))) ProfileLine{};
        node->ulSection = section;
        node->ulQualifiers = qualifiers;
        node->ulIndex = index++;
        node->pszText = DupString(anyExpanded ? expanded : line);
        if (tail != nullptr) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
    }

    // The line number is taken here, before the reader is reset below.
    if (result == MSG_INVALID_PROFILE && notes != nullptr)
        notes->fault = "line " + std::to_string(ProfileLineNumber()) + ": " + why;
    if (result != 0) {
        FreeProfileLines(head);
    } else if (head != nullptr) {
        // A list that already has lines is extended, an empty one is started. A profile without
        // lines changes neither pointer.
        if (last != nullptr) {
            last->next = head;
        } else {
            first = head;
        }
        last = tail;
    }
    ResetProfileReader();
    return result;
}

// On success the caller owns the profile and releases it with FreeDisplayProfile; on failure it
// gets null and the error code of the open or of the reading.
int32_t ReadDsp(const char* path, DisplayProfile** profile) {
    *profile = nullptr;
    kyr::HFILE file = 0;
    uint32_t action = 0;
    int32_t result = static_cast<int32_t>(kyr::OpenFile(path, &file, &action, kyr::Access::Read,
                                                        kyr::Share::DenyNone, kyr::OpenAction::OpenOnly));
    if (result == 0) {
        DisplayProfile* read = new (AllocMem(sizeof(DisplayProfile))) DisplayProfile{};
        read->pszPath = DupString(path);
        ProfileReadNotes notes;
        ProfileInput input(file);
        result = ReadProfileLines(input, read->pFirstLine, read->pLastLine, &notes);
        // The report of message 690 is followed by the line at fault.
        if (result == MSG_INVALID_PROFILE) NoteFaultDetail("The profile " + std::string(path) + ", " + notes.fault + ".");
        // An open quote does not make the profile invalid: it is logged and the result stays as it
        // is.
        for (uint32_t line : notes.openQuoteLines) {
            std::string warning = "Vidmount Warning: the profile " + std::string(path) + " has a quote left open on line " +
                                  std::to_string(line) + "; the quoted word runs to the line's end.";
            LogLine(warning.c_str());
        }
        if (result == 0) {
            *profile = read;
        } else {
            // The lines are already freed and were never joined to this record, so this releases
            // the path and the record.
            FreeDisplayProfile(read);
        }
        kyr::CloseFile(file);
    }
    if (result != 0) {
        char text[80];
        FormatText(text, sizeof text, "FileAttach Failed %d,ulAction:%d", result, static_cast<int>(action));
        LogLine(text);
    }
    return result;
}

// Returns the text of the first line in the key section, or null if there is none. The text still
// belongs to the profile and ends with it.
const char* GetProfileKey(const DisplayProfile* profile) {
    for (const ProfileLine* line = profile->pFirstLine; line != nullptr; line = line->next)
        if (line->ulSection == SECTION_KEY) return line->pszText;
    return nullptr;
}

// Relinks the nodes into two lists and joins them, keeping the order within each: A, B (BIDI), C,
// D (BIDI) becomes A, C, B, D. Nothing is copied, and the lines keep their ulIndex.
void MoveBidiLinesLast(DisplayProfile* profile) {
    ProfileLine* keptHead = nullptr;
    ProfileLine* keptTail = nullptr;
    ProfileLine* bidiHead = nullptr;
    ProfileLine* bidiTail = nullptr;
    for (ProfileLine* line = profile->pFirstLine; line != nullptr;) {
        // The successor is saved before the link is cleared; clearing it makes the last node of
        // either list end in null.
        ProfileLine* next = line->next;
        line->next = nullptr;
        ProfileLine*& head = (line->ulQualifiers & QUAL_BIDI) ? bidiHead : keptHead;
        ProfileLine*& tail = (line->ulQualifiers & QUAL_BIDI) ? bidiTail : keptTail;
        if (tail != nullptr) {
            tail->next = line;
        } else {
            head = line;
        }
        tail = line;
        line = next;
    }
    // With no BIDI lines this link is null and ends the list. With nothing but BIDI lines, they
    // are the whole list.
    if (keptTail != nullptr) {
        keptTail->next = bidiHead;
        profile->pFirstLine = keptHead;
    } else {
        profile->pFirstLine = bidiHead;
    }
    profile->pLastLine = bidiTail != nullptr ? bidiTail : keptTail;
}

// The successor is read before its node is freed, and a null list is allowed.
void FreeProfileLines(ProfileLine* first) {
    while (first != nullptr) {
        ProfileLine* next = first->next;
        FreeMem(first->pszText);
        FreeMem(first);
        first = next;
    }
}

void FreeDisplayProfile(DisplayProfile* profile) {
    if (profile == nullptr) return;
    FreeProfileLines(profile->pFirstLine);
    FreeMem(profile->pszPath);
    FreeMem(profile);
}
