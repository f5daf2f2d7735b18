// Parsing of section header lines: keyword and :MODE qualifier pairs.
#include "vidbatch/profile/section_header.h"

#include "platform/ascii.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/words.h"

namespace {

// Turns a section header line into a section number and qualifier bits, and turns those back into
// words for messages. Both directions use the same two tables, so a word added to one is parsed
// and written alike. Parsing cuts the caller's line word by word through one moving cursor and
// ignores case.
struct Keyword {
    const char* pszWord;
    ProfileSection section;
};

// The colon is part of each word, as it is not among the separators.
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

// ulBits may hold several bits: WINDOWS is 0x0C, the DOS bit 0x04 with 0x08.
struct Qualifier {
    const char* pszWord;
    uint32_t ulBits;
};

constexpr Qualifier kQualifiers[] = {
    {"PRIMARY", QUAL_PRIMARY}, {"SECONDARY", QUAL_SECONDARY}, {"DOS", QUAL_DOS},
    {"WINDOWS", QUAL_WINDOWS}, {"BIDI", QUAL_BIDI},           {"DUAL", QUAL_DUAL},
};

// With "=" as a separator, ":MODE=DOS" reads like ":MODE DOS".
constexpr const char* HEADER_SEPARATORS = " \t=";

}  // namespace

ProfileSection ParseSectionHeader(char* line, uint32_t* qualifiers, std::string* fault) {
    *qualifiers = 0;
    // Lets every failure return SECTION_NONE and give its reason in one statement; a valid header
    // leaves `fault` untouched.
    auto invalid = [&](const std::string& reason) {
        if (fault != nullptr) *fault = reason;
        return SECTION_NONE;
    };
    char* cursor = line;
    const char* word = CutWord(&cursor, HEADER_SEPARATORS);
    if (word == nullptr) return invalid("a section header without a keyword");

    ProfileSection section = SECTION_NONE;
    for (const Keyword& keyword : SectionKeywords)
        if (kyr::EqualNoCase(word, keyword.pszWord)) section = keyword.section;
    // The earlier revision did not know the :APPEND keyword: to it such a header is invalid.
    if (section == SECTION_NONE || (section == SECTION_APPEND && EarlierRevision()))
        return invalid(std::string("unknown section keyword \"") + word + "\"");

    // Collected apart from `*qualifiers`, which stays 0 if a later pair is invalid. ":RUN :MODE
    // PRIMARY :MODE WINDOWS" gives 0x01 | 0x0C = 0x0D.
    uint32_t bits = 0;
    while ((word = CutWord(&cursor, HEADER_SEPARATORS)) != nullptr) {
        if (!kyr::EqualNoCase(word, ":MODE"))
            return invalid(std::string("\"") + word + "\" where :MODE and a qualifier were expected");
        word = CutWord(&cursor, HEADER_SEPARATORS);
        if (word == nullptr) return invalid(":MODE without a qualifier");
        uint32_t wordBits = 0;
        for (const Qualifier& qualifier : kQualifiers)
            if (kyr::EqualNoCase(word, qualifier.pszWord)) wordBits = qualifier.ulBits;
        // No table row has zero bits, so zero means that no word matched.
        if (wordBits == 0) return invalid(std::string("unknown qualifier \"") + word + "\"");
        bits |= wordBits;
    }
    *qualifiers = bits;
    return section;
}

const char* SectionKeyword(uint32_t section) {
    for (const Keyword& keyword : SectionKeywords)
        if (keyword.section == section) return keyword.pszWord;
    // A number without a table row gives an empty text, never null.
    return "";
}

std::string QualifierWords(uint32_t bits) {
    std::string words;
    for (const Qualifier& qualifier : kQualifiers) {
        // All bits of a row must be set, so 0x04 alone does not pass for WINDOWS.
        if ((bits & qualifier.ulBits) != qualifier.ulBits) continue;
        // Without this, 0x0C would come out as both DOS and WINDOWS.
        if (qualifier.ulBits == QUAL_DOS && (bits & QUAL_WINDOWS_ONLY)) continue;
        if (!words.empty()) words += ' ';
        words += std::string(":MODE ") + qualifier.pszWord;
    }
    return words;
}
