// Tests of the text form of profiles that deskini prints.
#include "standins/desklib/profile_text.h"

#include <gtest/gtest.h>

namespace {

// Pins the text form byte for byte: single values first, then a whole profile built through
// SetProfileValue. Values with a NUL are built with an explicit length, since a plain literal
// would end at the first one.
TEST(ProfileText, ValuesShowTheirTextAndEscapeTheRest) {
    struct Case {
        std::string value;
        const char* shown;
    } cases[] = {
        {std::string("C:\\KYR\0", 7), "C:\\KYR"},
        {std::string("\0", 1), ""},
        {std::string("tab\there\0", 9), "tab\\x09here"},
        {std::string("caf\x82\0", 5), "caf\\x82"},
        {"AB", "\\x41\\x42"},                           // no terminator: bytes, not text
        {std::string("A\0B\0", 4), "\\x41\\x00\\x42\\x00"},   // inner NUL: bytes
    };
    for (const Case& c : cases) EXPECT_EQ(ShowValue(c.value), c.shown) << c.shown;
}

TEST(ProfileText, ProfileShowsOneLinePerApplicationAndKey) {
    DeskProfile profile;
    SetProfileValue(profile, "VIDMOUNT", "VIDMOUNT_SOURCE", std::string("A:\\\0", 4));
    // The "=" of the name becomes \x3D while the one in the value stays, so the first "=" of a
    // line always ends the key.
    SetProfileValue(profile, "VIDMOUNT", "A=B", std::string("x=y\0", 4));
    // A value of just the terminator is empty text, so its line ends right after the "=".
    SetProfileValue(profile, "Odd]App", "K", std::string("\0", 1));
    EXPECT_EQ(ShowProfile(profile),
              "[VIDMOUNT]\n"
              "VIDMOUNT_SOURCE=A:\\\n"
              "A\\x3DB=x=y\n"
              "[Odd\\x5DApp]\n"
              "K=\n");
}

}  // namespace
