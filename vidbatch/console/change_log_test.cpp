// Tests of the change log: the line each kind of change gives, and what the run keeps.
#include "vidbatch/console/change_log.h"

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/state_testing.h"

namespace {

TEST(ChangeLogTest, EachChangeGivesOneLogLineAndIsKept) {
    ResetInstallState();
    kyr::testing::TestMachine machine;
    machine.MakeDir("C:\\KYR\\INSTALL");
    struct Case {
        Change change;
        const char* line;
    } cases[] = {
        {{ChangeKind::FileKeptBack, "C:\\KYR\\DLL\\X.DLL", "", "1.4", "1.2"},
         "Vidmount Change: kept back C:\\KYR\\DLL\\X.DLL: installed version 1.4, medium version 1.2"},
        {{ChangeKind::FilePlaced, "C:\\KYR\\DLL\\X.DLL", "", "", ""},
         "Vidmount Change: placed C:\\KYR\\DLL\\X.DLL"},
        {{ChangeKind::LineReplaced, "C:\\CONFIG.SYS", "", "LIBPATH=A", "LIBPATH=A;B"},
         "Vidmount Change: line replaced in C:\\CONFIG.SYS: \"LIBPATH=A\" by \"LIBPATH=A;B\""},
        {{ChangeKind::LineRemoved, "C:\\AUTOEXEC.BAT", "", "SET X=1", ""},
         "Vidmount Change: line removed from C:\\AUTOEXEC.BAT: \"SET X=1\""},
        {{ChangeKind::KeySet, "C:\\W\\SYSTEM.INI", "[boot] display.drv", "vga.drv", "x.drv"},
         "Vidmount Change: set C:\\W\\SYSTEM.INI [boot] display.drv from \"vga.drv\" to \"x.drv\""},
        {{ChangeKind::EntrySet, "C:\\KYR\\KYR.INI", "PM_X KEY", "", "V"},
         "Vidmount Change: set C:\\KYR\\KYR.INI PM_X KEY to \"V\""},
        {{ChangeKind::EntryRemoved, "C:\\KYR\\KYR.INI", "PM_X", "", ""},
         "Vidmount Change: removed C:\\KYR\\KYR.INI PM_X"},
    };
    // This is the program's only test that logs changes, so the run's list starts empty.
    ASSERT_TRUE(RunChanges().empty());
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(LogChange(c.change), 0u);
        expected += std::string(c.line) + "\r\n";
        // The first case, a driver file kept back, alters nothing; every later one does.
        EXPECT_EQ(RunChangedFiles(), RunChanges().size() > 1);
    }
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG"), expected);
    ASSERT_EQ(RunChanges().size(), std::size(cases));
    EXPECT_EQ(RunChanges()[0].oldText, "1.4");
    EXPECT_STREQ(ChangeKindName(RunChanges()[2].kind), "line-replaced");
}

}  // namespace
