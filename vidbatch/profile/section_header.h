// Section headers of a display profile: the twelve section keywords and the :MODE qualifiers.
#pragma once
#include <cstdint>
#include <string>

enum ProfileSection : uint32_t {
    SECTION_NONE = 0,   // an invalid header
    SECTION_CONFIG = 1,
    SECTION_FILES = 2,
    SECTION_KYRINI = 3,
    SECTION_TITLE = 4,
    SECTION_RUN = 5,
    SECTION_KEY = 6,
    SECTION_WININI = 7,
    SECTION_SET_DRIVER = 8,
    SECTION_SET_RESOLUTION = 9,
    SECTION_AUTO_EXEC = 10,
    SECTION_DEL_CONFIG_LINE = 11,
    SECTION_APPEND = 12,
};

// Qualifier bits of a section header (WINDOWS sets its own bit and the DOS bit).
constexpr uint32_t QUAL_PRIMARY = 0x01;
constexpr uint32_t QUAL_SECONDARY = 0x02;
constexpr uint32_t QUAL_DOS = 0x04;
constexpr uint32_t QUAL_WINDOWS_ONLY = 0x08;
constexpr uint32_t QUAL_WINDOWS = QUAL_DOS | QUAL_WINDOWS_ONLY;
constexpr uint32_t QUAL_BIDI = 0x10;
constexpr uint32_t QUAL_DUAL = 0x20;

// Parses a header line (it is cut into words in place): the keyword, then any number of
// ":MODE qualifier" pairs. Returns the section, SECTION_NONE when the header is invalid;
// `qualifiers` receives the accumulated bits; `fault`, when given, what was wrong with an
// invalid header in words.
ProfileSection ParseSectionHeader(char* line, uint32_t* qualifiers, std::string* fault = nullptr);

// The keyword of a section (":CONFIG"); empty for SECTION_NONE.
const char* SectionKeyword(uint32_t section);
// The qualifier words of the bits, each after ":MODE ", in table order (WINDOWS stands for its
// two bits, DOS only when its bit stands alone).
std::string QualifierWords(uint32_t bits);
