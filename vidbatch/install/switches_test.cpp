// Tests of the switch table and the two passes over the command line.
#include "vidbatch/install/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"
#include "vidbatch/install/command_line_testing.h"

namespace {

// Runs made-up command lines through MatchSwitch and the two passes and compares what they leave
// in the shared g_state. The fixture resets that record before each test, so an unset field shows
// its start value. The passes write just the fields of the switches they meet, so tests that loop
// over separate command lines reset the record again for each one. The test of exactly filled
// fields goes without that inner reset, because it checks that an earlier value survives a refused
// one.
class SwitchesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetInstallState(); }
};

TEST_F(SwitchesTest, MatchSwitchByPrefixIgnoringCase) {
    struct Case {
        const char* text;
        uint32_t number;
        const char* value;
    } cases[] = {
        {"S:a:\\disks", SWITCH_SOURCE, "a:\\disks"},
        {"pk:VGA", SWITCH_PRIMARY_KEY, "VGA"},
        {"SK:None", SWITCH_SECONDARY_KEY, "None"},   // not "S:": the second character must be ':'
        {"r:resp.fil", SWITCH_RESPONSE_FILE, "resp.fil"},
        {"T:d", SWITCH_TARGET, "d"},
        {"l:x.log", SWITCH_LOG_FILE, "x.log"},
        {"ordat_tim:1999", SWITCH_ORDAT_TIM, "1999"},
        {"MC:7", SWITCH_MANUFACTURER, "7"},
        {"H:5", SWITCH_H, "5"},
        {"X", SWITCH_NONE, nullptr},
        {"", SWITCH_NONE, nullptr},
    };
    // A null in the table's last column means that no prefix matches. The local pointer starts as
    // null, so a write to it by MatchSwitch in that case would show.
    for (const Case& c : cases) {
        const char* value = nullptr;
        EXPECT_EQ(MatchSwitch(c.text, &value), c.number) << c.text;
        if (c.value != nullptr) {
            EXPECT_STREQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, nullptr) << c.text;
        }
    }
}

// Of the values stored here, just the source directory is upper-cased: a:\disks becomes A:\DISKS.
// The bare file name lacks a leading / or -, so the pass steps over it without an error.
TEST_F(SwitchesTest, SecondPassStoresEachValue) {
    TestCommandLine pass({"/pk:VGA", "-SK:None", "/S:a:\\disks", "/R:C:\\RESP.FIL", "/L:C:\\MY.LOG", "/MC:7",
                     "bare-file-name"});
    ASSERT_FALSE(ParseSwitches(pass.argc(), pass.argv()));
    EXPECT_STREQ(g_state.pszPrimaryKey, "VGA");
    EXPECT_STREQ(g_state.pszSecondaryKey, "None");
    EXPECT_STREQ(g_state.szSourceDir, "A:\\DISKS");
    EXPECT_STREQ(g_state.szResponseFile, "C:\\RESP.FIL");
    EXPECT_STREQ(g_state.szLogFile, "C:\\MY.LOG");
    EXPECT_EQ(g_state.lManufacturerCode, 7);
    EXPECT_EQ(g_state.ulKeySource, KEYS_FROM_COMMAND_LINE);
}

TEST_F(SwitchesTest, DashAndSlashAreTheSameSwitch) {
    for (const char* argument : {"/pk:VGA", "-PK:VGA"}) {
        ResetInstallState();
        TestCommandLine pass({argument});
        ASSERT_FALSE(ParseSwitches(pass.argc(), pass.argv()));
        EXPECT_STREQ(g_state.pszPrimaryKey, "VGA") << argument;
    }
}

// Odd numbers are no switch error. For "/MC: 12x" the conversion skips the blank, reads 12 and
// stops at the x; "abc" and an empty value have no digits and give 0.
TEST_F(SwitchesTest, ManufacturerCodeConversion) {
    struct Case {
        const char* argument;
        int32_t code;
    } cases[] = {{"/MC:-1", -1}, {"/MC:abc", 0}, {"/MC: 12x", 12}, {"/MC:+3", 3}, {"/MC:", 0}};
    for (const Case& c : cases) {
        ResetInstallState();
        TestCommandLine pass({c.argument});
        ASSERT_FALSE(ParseSwitches(pass.argc(), pass.argv())) << c.argument;
        EXPECT_EQ(g_state.lManufacturerCode, c.code) << c.argument;
    }
}

// The first three are refused by their switch number or for want of one, and /T: because its value
// is empty. The walk stops there, so the /PK: behind it is not stored and the key source keeps its
// reset value.
TEST_F(SwitchesTest, SwitchErrorsEndTheWalk) {
    const char* errors[] = {"/H:5", "/ORDAT_TIM:x", "/X", "/T:"};
    for (const char* bad : errors) {
        ResetInstallState();
        TestCommandLine pass({bad, "/PK:VGA"});
        EXPECT_TRUE(ParseSwitches(pass.argc(), pass.argv())) << bad;
        EXPECT_EQ(g_state.pszPrimaryKey, nullptr) << bad << ": switches after the error are not looked at";
        EXPECT_EQ(g_state.ulKeySource, KEYS_FROM_RESPONSE_FILE) << bad;
    }
}

TEST_F(SwitchesTest, ValueLongerThanItsFieldIsAnErrorNotACutPath) {
    // The log path is 37 characters long and the source path 303. Each run checks both fields, so
    // a refused value must leave its own field, and the other one, at the reset value.
    std::string longLog = "/L:C:\\" + std::string(30, 'L') + ".LOG";
    std::string longSource = "/S:C:\\" + std::string(300, 'S');
    for (const std::string& argument : {longLog, longSource}) {
        ResetInstallState();
        TestCommandLine pass({argument});
        EXPECT_TRUE(ParseSwitches(pass.argc(), pass.argv()));
        EXPECT_STREQ(g_state.szLogFile, "C:\\KYR\\INSTALL\\VIDMOUNT.LOG");
        EXPECT_STREQ(g_state.szSourceDir, "");
    }
}

// The sizes come from the fields themselves, so the limits tested follow a change of the record.
TEST_F(SwitchesTest, ValueThatFillsItsFieldExactlyIsKept) {
    struct Case {
        const char* prefix;
        char* field;
        size_t size;
    } cases[] = {
        {"/S:", g_state.szSourceDir, sizeof g_state.szSourceDir},
        {"/R:", g_state.szResponseFile, sizeof g_state.szResponseFile},
        {"/L:", g_state.szLogFile, sizeof g_state.szLogFile},
    };
    for (const Case& c : cases) {
        // The three characters of "C:\" and size - 4 letters leave one byte for the ending zero: a
        // 10-byte field would take 9 characters. Capitals are used because the source directory is
        // upper-cased when stored.
        std::string fits = "C:\\" + std::string(c.size - 4, 'F');   // size - 1 characters
        TestCommandLine kept({c.prefix + fits});
        EXPECT_FALSE(ParseSwitches(kept.argc(), kept.argv())) << c.prefix;
        EXPECT_EQ(std::string(c.field), fits) << c.prefix;

        // One more character makes the length equal to the field's size, which is refused. The
        // record is not reset in between, so the field must still hold the text stored just
        // before.
        TestCommandLine refused({c.prefix + fits + "X"});
        EXPECT_TRUE(ParseSwitches(refused.argc(), refused.argv())) << c.prefix;
        EXPECT_EQ(std::string(c.field), fits) << c.prefix << ": the field keeps its earlier value";
    }
}

// Both passes write just the first character of the drive, here C, then D, then e; the colon stays
// from the reset.
TEST_F(SwitchesTest, TargetDriveAcrossBothPasses) {
    TestCommandLine pass({"/T:d", "/T:e"});
    ASSERT_TRUE(ScanEarlySwitches(pass.argc(), pass.argv()));
    EXPECT_EQ(g_state.szTargetDrive[0], 'D');   // the first pass stops at the first /T: and upper-cases
    ASSERT_FALSE(ParseSwitches(pass.argc(), pass.argv()));
    EXPECT_STREQ(g_state.szTargetDrive, "e:");   // the second pass stores the last one as typed
}

// The first pass skips /X, which the second would refuse. An empty /T: ends it with false before
// anything is stored, so the drive is still C:.
TEST_F(SwitchesTest, EarlyPassIgnoresEverythingButTarget) {
    TestCommandLine none({"/X", "file", "/PK:VGA"});
    EXPECT_FALSE(ScanEarlySwitches(none.argc(), none.argv()));
    EXPECT_STREQ(g_state.szTargetDrive, "C:");
    TestCommandLine empty({"/T:"});
    EXPECT_FALSE(ScanEarlySwitches(empty.argc(), empty.argv()));
    EXPECT_STREQ(g_state.szTargetDrive, "C:");
}

// Each repeat frees the copy made for the one before and stores its own, so the last value wins
// for either key.
TEST_F(SwitchesTest, RepeatedKeyReplacesTheOwnedText) {
    TestCommandLine pass({"/PK:SVGA", "/PK:XGA", "/SK:VGA", "/SK:None"});
    ASSERT_FALSE(ParseSwitches(pass.argc(), pass.argv()));
    EXPECT_STREQ(g_state.pszPrimaryKey, "XGA");
    EXPECT_STREQ(g_state.pszSecondaryKey, "None");
}

}  // namespace
