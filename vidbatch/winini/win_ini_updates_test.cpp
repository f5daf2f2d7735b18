// Tests of the desktop value rewrite that sends display driver and font values to the Windows
// support keys.
#include "vidbatch/winini/win_ini_updates.h"

#include <gtest/gtest.h>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"

namespace {

// All cases sit in one list and go through a single pass, so a value that stays must not stop the
// walk before later ones move.
TEST(RewriteKyrIniDriverValues, DriverAndFontValuesOfFourWordsMove) {
    struct ValueCase {
        const char* value;
        // A moved value is rebuilt with one blank between words, so "boot  fonts.fon" loses its
        // doubled blank. Upper-case DISPLAY.DRV stays because the first search is case-sensitive,
        // and "display.drv boot other vga.drv" because its third word is another key.
        const char* after;
    } cases[] = {
        {"SYSTEM.INI boot display.drv vga.drv", "SYSTEM.INI boot fdisplay.drv vga.drv"},
        {"SYSTEM.INI  386Enh  fonts.fon  vgasys.fon", "SYSTEM.INI 386Enh kyrfonts.fon vgasys.fon"},
        {"SYSTEM.INI boot DISPLAY.DRV vga.drv", "SYSTEM.INI boot DISPLAY.DRV vga.drv"},
        {"SYSTEM.INI boot display.drv", "SYSTEM.INI boot display.drv"},
        {"display.drv boot other vga.drv", "display.drv boot other vga.drv"},
        {"plain value", "plain value"},
        // The value's escapes went with its line's split: backslashes and quotes stay.
        {"C:\\DRV\\VGA.DRV \"VGA 640x480\" display.drv C:\\DRV\\VGA.DRV",
         "C:\\DRV\\VGA.DRV \"VGA 640x480\" fdisplay.drv C:\\DRV\\VGA.DRV"},
        {"SYSTEM.INI \"boot\" fonts.fon a\\\"b", "SYSTEM.INI \"boot\" kyrfonts.fon a\\\"b"},
    };
    KyrIniEntry* head = nullptr;
    KyrIniEntry* tail = nullptr;
    for (const ValueCase& c : cases) {
        KyrIniEntry* entry = new KyrIniEntry;
        // The rewrite releases a moved value with FreeMem, so each entry needs its own copy, not
        // the literal.
        entry->pszValue = DupString(c.value);
        (tail != nullptr ? tail->next : head) = entry;
        tail = entry;
    }
    KyrIniEntry* valueless = new KyrIniEntry;   // an entry without value stays so
    tail->next = valueless;

    g_state.ulEnvFlags = ENV_WINSUPPORT;
    // The first case is one that would move, so finding it unchanged shows that nothing happens
    // without proceed.
    RewriteKyrIniDriverValues(head, false);
    EXPECT_STREQ(head->pszValue, cases[0].value);
    RewriteKyrIniDriverValues(head, true);
    KyrIniEntry* entry = head;
    // Entries were appended in case order, which lets both advance together.
    for (const ValueCase& c : cases) {
        EXPECT_STREQ(entry->pszValue, c.after);
        entry = entry->next;
    }
    EXPECT_EQ(valueless->pszValue, nullptr);
    while (head != nullptr) {
        KyrIniEntry* next = head->next;
        FreeMem(head->pszValue);
        delete head;
        head = next;
    }
}

}  // namespace
