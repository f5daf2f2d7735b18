// Tests of the :SET_DRIVER and :SET_RESOLUTION assignments and the clearing of their records.
#include "vidbatch/profile/display_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const char* text) {
    return text != nullptr ? text : "<none>";
}

TEST(DisplaySettings, DriverFieldsTakeQuotedAndBareValues) {
    DisplayDriverRecord record;
    // The value ends at the closing quote, so " trailing" is dropped while the blank inside is
    // kept: "My Driver" is 9 characters.
    EXPECT_EQ(AssignDriverField("NAME = \"My Driver\" trailing", record), 0u);
    EXPECT_EQ(AssignDriverField("desc=Fast", record), 0u);
    EXPECT_EQ(AssignDriverField("PATHNAME=C:\\X.DLL", record), 0u);
    // Tabs count as blanks around the name, the equal sign and the value, but the blank between /A
    // and /B stays, which makes 5 characters.
    EXPECT_EQ(AssignDriverField("\tParms\t=\t/A /B \t", record), 0u);
    EXPECT_EQ(Text(record.pszName), "My Driver");
    EXPECT_EQ(record.ulNameLength, 9u);
    EXPECT_EQ(Text(record.pszDesc), "Fast");
    EXPECT_EQ(record.ulDescLength, 4u);
    EXPECT_EQ(Text(record.pszPathName), "C:\\X.DLL");
    EXPECT_EQ(record.ulPathNameLength, 8u);
    EXPECT_EQ(Text(record.pszParms), "/A /B");
    EXPECT_EQ(record.ulParmsLength, 5u);

    EXPECT_EQ(AssignDriverField("DESC=Faster", record), 0u);   // the later value counts
    EXPECT_EQ(Text(record.pszDesc), "Faster");
    // The three required texts are present, so this takes the hand-over path; the texts must be
    // gone afterwards all the same.
    EXPECT_EQ(ApplyDisplayDriver(record, true), 0u);
    EXPECT_EQ(record.pszName, nullptr);
    EXPECT_EQ(record.pszDesc, nullptr);
    EXPECT_EQ(record.pszPathName, nullptr);
    EXPECT_EQ(record.pszParms, nullptr);
    EXPECT_EQ(record.ulDescLength, 0u);
}

TEST(DisplaySettings, MalformedAssignmentsStoreNothing) {
    const char* const lines[] = {
        "NAME",                  // no equal sign
        "= value",               // no field name
        "NAME X = value",        // two words before the equal sign
        "NAME =",                // empty value
        "NAME =   \t",           // only blanks
        "NAME = \"open",         // no closing quote
        "NAME = a\"b",           // quote inside a bare value
        "COLOR = red",           // not a driver field
        "WIDTH = 640",           // a resolution field
    };
    for (const char* line : lines) {
        // A fresh record for each line, so a name stored wrongly by one line cannot be mistaken
        // for the work of another.
        DisplayDriverRecord record;
        EXPECT_EQ(AssignDriverField(line, record), MALFORMED_ASSIGNMENT) << line;
        EXPECT_EQ(record.pszName, nullptr) << line;
    }
}

TEST(DisplaySettings, ResolutionFieldsAreDecimalNumbers) {
    DisplayResolutionRecord record;
    EXPECT_EQ(AssignResolutionField("WIDTH=1024", record), 0u);
    // The quotes preserve the leading blank, and the number conversion then skips it.
    EXPECT_EQ(AssignResolutionField("height = \" 768\"", record), 0u);
    EXPECT_EQ(AssignResolutionField("COLORS=-256x", record), 0u);
    // A value without digits is accepted as 0 and not refused as malformed.
    EXPECT_EQ(AssignResolutionField("PLANES=abc", record), 0u);
    EXPECT_EQ(AssignResolutionField("OPTIONS=+3", record), 0u);
    EXPECT_EQ(record.lWidth, 1024);
    EXPECT_EQ(record.lHeight, 768);
    EXPECT_EQ(record.lColors, -256);
    EXPECT_EQ(record.lPlanes, 0);
    EXPECT_EQ(record.lOptions, 3);
    for (const char* line : {"WIDTH", "DEPTH=8", "NAME=X"})
        EXPECT_EQ(AssignResolutionField(line, record), MALFORMED_ASSIGNMENT) << line;
    // The refused lines above came after a good WIDTH and must not have disturbed it.
    EXPECT_EQ(record.lWidth, 1024);
    // Without commit nothing is handed over, yet the record is still cleared, so values cannot
    // carry over into the next block.
    EXPECT_EQ(ApplyDisplayResolutions(record, false), 0u);
    EXPECT_EQ(record.lWidth, 0);
    EXPECT_EQ(record.lOptions, 0);
}

}  // namespace
