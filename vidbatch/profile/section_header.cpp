// Parsing of section header lines: keyword and :MODE qualifier pairs.
#include "vidbatch/profile/section_header.h"

#include "platform/ascii.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/words.h"

namespace {

struct Keyword {
    const char* pszWord;
    ProfileSection section;
};

constexpr Keyword SectionKeywords[] = {
    {":CONFIG", SECTION_CONFIG},
    {":FILES", SECTION_FILES},
    {":KYRINI", SECTION_KYRINI},
    {":TITLE", SECTION_TITLE},
    {":RUN", SECTION_RUN},
    {":KEY", SECTION_KEY},
    {":WININI", SECTION_WININI},
    {":SET_DRIVER", SECTION_SET_DRIVER},
    {":SET_RESOLUTION", SECTION_SET_RESOLUTION},
    {":AUTO_EXEC", SECTION_AUTO_EXEC},
    {":DEL_CONFIG_LINE", SECTION_DEL_CONFIG_LINE},
    {":APPEND", SECTION_APPEND},
};

struct Qualifier {
    const char* pszWord;
    uint32_t ulBits;
};

constexpr Qualifier QualifierWords[] = {
    {"PRIMARY", QUAL_PRIMARY}, {"SECONDARY", QUAL_SECONDARY}, {"DOS", QUAL_DOS},
    {"WINDOWS", QUAL_WINDOWS}, {"BIDI", QUAL_BIDI},           {"DUAL", QUAL_DUAL},
};

constexpr const char* HEADER_SEPARATORS = " \t=";

}  // namespace

ProfileSection ParseSectionHeader(char* line, uint32_t* qualifiers) {
    *qualifiers = 0;
    char* cursor = line;
    const char* word = CutWord(&cursor, HEADER_SEPARATORS);
    if (word == nullptr) return SECTION_NONE;

    ProfileSection section = SECTION_NONE;
    for (const Keyword& keyword : SectionKeywords)
        if (kyr::EqualNoCase(word, keyword.pszWord)) section = keyword.section;
    // The earlier revision did not know the :APPEND keyword: to it such a header is invalid.
    if (section == SECTION_NONE || (section == SECTION_APPEND && EarlierRevision())) return SECTION_NONE;

    uint32_t bits = 0;
    while ((word = CutWord(&cursor, HEADER_SEPARATORS)) != nullptr) {
        if (!kyr::EqualNoCase(word, ":MODE")) return SECTION_NONE;
        word = CutWord(&cursor, HEADER_SEPARATORS);
        if (word == nullptr) return SECTION_NONE;
        uint32_t wordBits = 0;
        for (const Qualifier& qualifier : QualifierWords)
            if (kyr::EqualNoCase(word, qualifier.pszWord)) wordBits = qualifier.ulBits;
        if (wordBits == 0) return SECTION_NONE;
        bits |= wordBits;
    }
    *qualifiers = bits;
    return section;
}
