// Tests of macro expansion: the names and their order, the room rules, no nesting, and the
// PRI value from CONFIG.SYS.
#include "vidbatch/profile/macros.h"

#include <cstring>

#include "vidbatch/profile/profile_fixture.h"

namespace {

struct MacroCase {
    const char* source;
    uint32_t size;
    bool allowEnvironment;
    const char* expanded;
    uint32_t count;
};

class MacrosTest : public ProfileTest {
protected:
    explicit MacrosTest(const EnvironmentList& extra = {}) : ProfileTest(extra) {
        std::strcpy(g_state.szTargetDrive, "D:");
        std::strcpy(g_state.szWinDir, "E:\\KYR\\MDOS\\WINKYR\\");
    }

    void Check(const MacroCase& c) const {
        char output[PROFILE_LINE_SIZE];
        EXPECT_EQ(ExpandMacros(c.source, output, c.size, c.allowEnvironment), c.count) << c.source;
        EXPECT_STREQ(output, c.expanded) << c.source;
    }
};

TEST_F(MacrosTest, ExpandsNamesOnceFromLeftToRight) {
    const MacroCase cases[] = {
        {"DEVICE=%BOOTDRIVE%:\\KYR\\X.SYS", 1024, true, "DEVICE=D:\\KYR\\X.SYS", 1},
        {"%bootdrive%%WinDrive%", 1024, true, "DE", 2},
        {"%WINPATH%\\SYSTEM", 1024, true, "E:\\KYR\\MDOS\\WINKYR\\SYSTEM", 1},
        {"KEY%ANYSTRING%VALUE", 1024, true, "KEY=VALUE", 1},
        {"%UNKNOWN% 50%", 1024, true, "%UNKNOWN% 50%", 0},
        {"%ABC%XYZ%", 1024, true, "%ABC1", 1},
        {"%NEST%", 1024, true, "%BOOTDRIVE%", 1},
        {"%xyz%", 1024, true, "1", 1},
        {"%XYZ%", 1024, false, "%XYZ%", 0},
        {"50% off", 1024, true, "50% off", 0},
        {"%%XYZ%", 1024, true, "%1", 1},
        {"%PRI%", 1024, true, "%PRI%", 0},
    };
    ComputePrimaryDevice();   // CONFIG.SYS is empty: PRI has no value
    for (const MacroCase& c : cases) Check(c);
}

TEST_F(MacrosTest, ValuesMustFitTheRoomLeft) {
    const MacroCase cases[] = {
        {"ab%BOOTDRIVE%", 4, true, "abD", 1},     // the letter and the terminator fit
        {"abc%BOOTDRIVE%", 4, true, "abc", 0},    // no room for the letter: copying stops
        {"%LONG%", 7, true, "123456", 1},
        {"%LONG%", 6, true, "%LONG", 0},          // does not fit: the percent sign is kept
        {"xxxxxxxxxx", 5, true, "xxxx", 0},       // copying stops when the output is full
    };
    for (const MacroCase& c : cases) Check(c);
}

TEST_F(MacrosTest, PrimaryDeviceComesFromVideoDevices) {
    struct PriCase {
        const char* configSys;
        const char* expanded;
    };
    const PriCase cases[] = {
        {"SET VIDEO_DEVICES=VIO_XGA\r\n", "XGA"},
        {"SET VIDEO_DEVICES=VIO_SVGA_S3\r\n", "S3"},
        {"SET VIDEO_DEVICES=VIOXGA\r\n", "%PRI%"},
        {"REM nothing here\r\n", "%PRI%"},
    };
    for (const PriCase& c : cases) {
        machine.WriteFile("C:\\CONFIG.SYS", c.configSys);
        ComputePrimaryDevice();
        char output[PROFILE_LINE_SIZE];
        ExpandMacros("%PRI%", output, sizeof output, true);
        EXPECT_STREQ(output, c.expanded) << c.configSys;
    }
}

class MacrosWithPriVariableTest : public MacrosTest {
protected:
    MacrosWithPriVariableTest() : MacrosTest({{"PRI", "FROMENV123"}}) {}
};

TEST_F(MacrosWithPriVariableTest, EnvironmentVariablePriComesFirst) {
    machine.WriteFile("C:\\CONFIG.SYS", "SET VIDEO_DEVICES=VIO_XGA\r\n");
    ComputePrimaryDevice();
    // The variable wins; when it does not fit, the device name is not tried instead.
    const MacroCase cases[] = {
        {"%PRI%", 1024, true, "FROMENV123", 1},
        {"%PRI%", 8, true, "%PRI%", 0},
    };
    for (const MacroCase& c : cases) Check(c);
}

}  // namespace
