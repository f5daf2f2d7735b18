// Tests of section header parsing: keywords, :MODE pairs and their qualifier bits.
#include "vidbatch/profile/section_header.h"

#include <gtest/gtest.h>

#include <string>

#include "vidbatch/common/install_state.h"

namespace {

struct HeaderCase {
    const char* header;
    ProfileSection section;
    uint32_t bits;
};

TEST(SectionHeader, ParsesKeywordsAndQualifiers) {
    const HeaderCase cases[] = {
        {":CONFIG", SECTION_CONFIG, 0},
        {":FILES", SECTION_FILES, 0},
        {":KYRINI", SECTION_KYRINI, 0},
        {":TITLE", SECTION_TITLE, 0},
        {":RUN", SECTION_RUN, 0},
        {":KEY", SECTION_KEY, 0},
        {":WININI", SECTION_WININI, 0},
        {":SET_DRIVER", SECTION_SET_DRIVER, 0},
        {":SET_RESOLUTION", SECTION_SET_RESOLUTION, 0},
        {":AUTO_EXEC", SECTION_AUTO_EXEC, 0},
        {":DEL_CONFIG_LINE", SECTION_DEL_CONFIG_LINE, 0},
        {":APPEND", SECTION_APPEND, 0},
        {":files :mode primary", SECTION_FILES, 0x01},
        {":FILES :MODE PRIMARY", SECTION_FILES, 0x01},
        {":WININI :MODE WINDOWS", SECTION_WININI, 0x0C},
        {":WININI :MODE=WINDOWS :MODE=SECONDARY", SECTION_WININI, 0x0E},
        {":RUN :MODE PRIMARY :MODE DUAL", SECTION_RUN, 0x21},
        {":CONFIG\t:MODE = = DOS", SECTION_CONFIG, 0x04},
        {":AUTO_EXEC :MODE BIDI :MODE BIDI", SECTION_AUTO_EXEC, 0x10},
    };
    for (const HeaderCase& c : cases) {
        std::string line = c.header;
        uint32_t bits = 0xFF;
        EXPECT_EQ(ParseSectionHeader(line.data(), &bits), c.section) << c.header;
        EXPECT_EQ(bits, c.bits) << c.header;
    }
}

TEST(SectionHeader, RejectsInvalidHeaders) {
    const char* const headers[] = {
        ":DISPLAY",                  // not a keyword
        ":CONFG",                    // misspelt
        ":CONFIG PRIMARY",           // qualifier without :MODE
        ":CONFIG :MODE",             // :MODE without a qualifier
        ":CONFIG :MODE COLOR",       // unknown qualifier
        ":CONFIG :MODE PRIMARY X",   // a word after the last pair
        ":",                         // no keyword at all
        "CONFIG",                    // keyword without its colon
    };
    for (const char* header : headers) {
        std::string line = header;
        uint32_t bits = 0;
        EXPECT_EQ(ParseSectionHeader(line.data(), &bits), SECTION_NONE) << header;
    }
}

}  // namespace

namespace {

// To the earlier revision :APPEND is no keyword; every other header reads as in the later one.
TEST(SectionHeader, EarlierRevisionKnowsNoAppendKeyword) {
    const HeaderCase cases[] = {
        {":APPEND", SECTION_NONE, 0},
        {":append :MODE WINDOWS", SECTION_NONE, 0},
        {":CONFIG :MODE PRIMARY", SECTION_CONFIG, 0x01},
        {":DEL_CONFIG_LINE", SECTION_DEL_CONFIG_LINE, 0},
    };
    g_state.ulRevision = REVISION_EARLIER;
    for (const HeaderCase& c : cases) {
        std::string line = c.header;
        uint32_t bits = 0;
        EXPECT_EQ(ParseSectionHeader(line.data(), &bits), c.section) << c.header;
        EXPECT_EQ(bits, c.bits) << c.header;
    }
    g_state.ulRevision = REVISION_LATER;
}

}  // namespace
