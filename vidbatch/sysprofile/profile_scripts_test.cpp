// Tests of :KYRINI entries: the profile file a section names, the entries collected, and
// their application through the bound profile library on a test machine.
#include "vidbatch/sysprofile/profile_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/sysprofile/desk_fixture.h"
#include "vidbatch/sysprofile/desk_library.h"

namespace {

// The fixed handles are bound to files of their own names, so that an entry written through
// them is told apart from one written by opening KYR.INI or KYRSYS.INI.
const char kUser[] = "C:\\KYR\\USERPROF.INI";
// FailedWriteEndsTheListWithOne overwrites this file with damaged content, so that writes through
// the system handle fail.
const char kSystem[] = "C:\\KYR\\SYSPROF.INI";

// One :KYRINI section: its first line names the profile file, the others are entries.
using Section = std::vector<std::string>;

// A std::string must not be built from a null pointer. The marker also keeps a missing word apart
// from an empty one in the comparisons.
std::string Text(const char* text) {
    return text != nullptr ? text : "<none>";
}

// Drives the two production calls as a profile walk does: lines are collected into head and tail,
// then applied or dropped. Results are read back by opening the profile files by path,
// independently of the fixed handles the entries were written through.
class ProfileScriptsTest : public ::testing::Test {
protected:
    // pszKyrIniFile is a global outside g_state that carries over by design, so the reset of
    // g_state does not clear the name a previous test left; it is freed here. The library has to
    // be on the machine before it is bound. The check is an EXPECT because a constructor cannot
    // use ASSERT.
    ProfileScriptsTest() {
        g_state = InstallState{};
        FreeMem(pszKyrIniFile);
        pszKyrIniFile = nullptr;
        machine.MakeDir("C:\\KYR\\INSTALL");
        InstallLibrary(machine, "C:\\KYR\\DLL\\DESKSEED.DLL", Library::Real);
        EXPECT_EQ(BindDeskLibrary(kUser, kSystem), 0u);
    }
    // Frees entries a test collected but did not apply; with proceed false nothing is written.
    // After an Apply the list is empty and this does nothing.
    ~ProfileScriptsTest() override { ApplyKyrIniLines(head, tail, false); }

    // Collects the sections' lines as the profile walk hands them over.
    void Collect(const std::vector<Section>& sections) {
        // The index restarts at 1 for each section, which makes its first line the file name and
        // the lines from 2 on entries.
        for (const Section& section : sections)
            for (size_t i = 0; i < section.size(); ++i)
                AddKyrIniLine(section[i].c_str(), head, tail, static_cast<uint32_t>(i + 1));
    }
    // Returns what ApplyKyrIniLines gives: 0, or 1 once an entry failed. Either way the list is
    // empty afterwards, so a test can call this several times.
    uint32_t Apply(const std::vector<Section>& sections, bool proceed = true) {
        Collect(sections);
        return ApplyKyrIniLines(head, tail, proceed);
    }

    // A value read by opening the profile file, or "<none>".
    std::string Value(const char* path, const char* application, const char* key) const {
        // A handle of 0 is a failed open and gets its own marker, so it is not taken for a missing
        // key.
        HPROFILE handle = OpenDeskProfile(0, path);
        if (handle == 0) return "<no profile>";
        char buffer[260];
        // No default is passed, so a length of 0 means that nothing was found. With a null key the
        // call asks for the key list of the application, and the text returned is the first name
        // in it.
        uint32_t length = GetDeskString(handle, application, key, nullptr, buffer, sizeof buffer);
        CloseDeskProfile(handle);
        return length == 0 ? "<none>" : std::string(buffer);
    }
    std::string Log() const {
        return machine.Exists(g_state.szLogFile) ? machine.ReadFile(g_state.szLogFile) : "";
    }

    // Static, because it runs in the initializer of machine, before the fixture's constructor
    // body. Drive D serves the tests whose target drive is not C.
    static kyr::testing::TestMachineOptions Options() {
        kyr::testing::TestMachineOptions options;
        options.drives.push_back({'D', "fixed", true, ""});
        options.codepage = 932;   // double-byte names: lead bytes 0x81 to 0x9F and 0xE0 to 0xFC
        return options;
    }

    kyr::testing::TestMachine machine{Options()};
    // Both ends must start as null: AddKyrIniLine looks at tail to decide whether a new entry
    // becomes the head or is linked behind the last one.
    KyrIniEntry* head = nullptr;
    KyrIniEntry* tail = nullptr;
};

TEST_F(ProfileScriptsTest, FirstLineNamesTheProfileFileOnTheTargetDrive) {
    struct Case {
        const char* targetDrive;
        const char* sysDir;
        const char* firstLine;
        const char* expected;
    };
    // A name with a backslash is joined to the target drive, which replaces a drive of its own:
    // C:\KYR\Install\Reinstal.ini becomes D:\KYR\INSTALL\REINSTAL.INI. A bare name goes to the
    // system directory. In the last case the byte 0x5C, a backslash on its own, is the second half
    // of a character, so the name still counts as bare.
    const Case cases[] = {
        {"C:", "C:\\KYR\\", "KYR.INI", "C:\\KYR\\KYR.INI"},
        {"D:", "D:\\KYR\\", "reinstal.ini", "D:\\KYR\\REINSTAL.INI"},
        {"D:", "D:\\KYR\\", "C:\\KYR\\Install\\Reinstal.ini", "D:\\KYR\\INSTALL\\REINSTAL.INI"},
        {"D:", "D:\\KYR\\", "\\DESK\\X.INI", "D:\\DESK\\X.INI"},
        {"C:", "C:\\KYR\\", "desk\\x.ini", "C:\\DESK\\X.INI"},
        // The second byte of a double-byte character is no letter: 0x95 0x61 stays as it is.
        {"C:", "C:\\KYR\\", "\\desk\\\x95\x61.ini", "C:\\DESK\\\x95\x61.INI"},
        {"D:", "D:\\KYR\\", "\x95\x61\x95\x5C.ini", "D:\\KYR\\\x95\x61\x95\x5C.INI"},
    };
    g_state.abDbcsLead[0x95] = 1;
    for (const Case& c : cases) {
        CopyText(g_state.szTargetDrive, sizeof g_state.szTargetDrive, c.targetDrive);
        CopyText(g_state.szSysDir, sizeof g_state.szSysDir, c.sysDir);
        // Index 1 replaces pszKyrIniFile and frees the name before it, so the cases can follow one
        // another without a reset.
        AddKyrIniLine(c.firstLine, head, tail, 1);
        EXPECT_EQ(Text(pszKyrIniFile), c.expected) << c.firstLine;
    }
    EXPECT_EQ(head, nullptr) << "a first line adds no entry";
}

// Each entry as "file|application|key|value".
std::vector<std::string> Describe(const KyrIniEntry* head) {
    std::vector<std::string> entries;
    // Follows the next links from the head, so the texts come out in the order in which the
    // entries would be applied.
    for (const KyrIniEntry* entry = head; entry != nullptr; entry = entry->next)
        entries.push_back(Text(entry->pszProfileFile) + "|" + Text(entry->pszApplication) + "|" +
                          Text(entry->pszKey) + "|" + Text(entry->pszValue));
    return entries;
}

TEST_F(ProfileScriptsTest, EntriesHoldUpToThreeWordsAndTheFileNamedLast) {
    // Both sections are collected before anything is applied. Each entry keeps its own copy of the
    // file name, so the second first line does not change the entries before it. The fourth word
    // EXTRA is dropped, and inside quotes a backslash escapes a backslash or a quote.
    Collect({{"KYR.INI", "APP KEY VALUE EXTRA", R"(APP "KEY TWO" "C:\\DIR\\A \"B\"")", "APP KEY", "APP"},
             {"KYRSYS.INI", "SYS KEY 1"}});
    EXPECT_EQ(Describe(head), (std::vector<std::string>{
                                  "C:\\KYR\\KYR.INI|APP|KEY|VALUE",
                                  "C:\\KYR\\KYR.INI|APP|KEY TWO|C:\\DIR\\A \"B\"",
                                  "C:\\KYR\\KYR.INI|APP|KEY|<none>",
                                  "C:\\KYR\\KYR.INI|APP|<none>|<none>",
                                  "C:\\KYR\\KYRSYS.INI|SYS|KEY|1",
                              }));

    // The file named last carries over to the next profile.
    EXPECT_EQ(ApplyKyrIniLines(head, tail, false), 0u);
    EXPECT_EQ(head, nullptr);
    // A tail left standing would point to a freed entry, and the next AddKyrIniLine would link the
    // new entry to it.
    EXPECT_EQ(tail, nullptr);
    // Index 2 with no first line before it: the entry takes the file that the last section named,
    // although that section's list is gone.
    AddKyrIniLine("NEXT ONE 1", head, tail, 2);
    EXPECT_EQ(Describe(head), std::vector<std::string>{"C:\\KYR\\KYRSYS.INI|NEXT|ONE|1"});
}

TEST_F(ProfileScriptsTest, UserAndSystemProfileNeedNoOpenOtherFilesAreOpened) {
    // REINSTAL.INI is moved to drive D together with its path, and its directory has to exist
    // there for the open to succeed.
    machine.MakeDir("D:\\KYR\\INSTALL");
    CopyText(g_state.szTargetDrive, sizeof g_state.szTargetDrive, "D:");
    CopyText(g_state.szSysDir, sizeof g_state.szSysDir, "D:\\KYR\\");
    // The choice goes by the text of the path: one holding \KYR.INI or \KYRSYS.INI uses a fixed
    // handle, whatever its drive. REINSTAL.INI matches neither and is opened and closed once for
    // each of its two entries.
    EXPECT_EQ(Apply({{"KYR.INI", "APP WHERE user"},
                     {"\\KYR\\KYRSYS.INI", "APP WHERE system"},
                     {"C:\\KYR\\INSTALL\\REINSTAL.INI", "APP WHERE other", "APP MORE \"two words\""}}),
              0u);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(Value(kUser, "APP", "WHERE"), "user");
    EXPECT_EQ(Value(kSystem, "APP", "WHERE"), "system");
    EXPECT_FALSE(machine.Exists("D:\\KYR\\KYR.INI")) << "handle -1, not an open of the named file";
    EXPECT_FALSE(machine.Exists("D:\\KYR\\KYRSYS.INI")) << "handle -2, not an open of the named file";
    EXPECT_EQ(Value("D:\\KYR\\INSTALL\\REINSTAL.INI", "APP", "WHERE"), "other") << "moved to the target drive";
    EXPECT_EQ(Value("D:\\KYR\\INSTALL\\REINSTAL.INI", "APP", "MORE"), "two words");
    EXPECT_FALSE(machine.Exists("C:\\KYR\\INSTALL\\REINSTAL.INI"));
    // The log names the file the section named, D:\KYR\KYR.INI, and not the file the fixed handle
    // is bound to.
    EXPECT_EQ(Log(), "Vidmount Change: set D:\\KYR\\KYR.INI APP WHERE to \"user\"\r\n"
                     "Vidmount Change: set D:\\KYR\\KYRSYS.INI APP WHERE to \"system\"\r\n"
                     "Vidmount Change: set D:\\KYR\\INSTALL\\REINSTAL.INI APP WHERE to \"other\"\r\n"
                     "Vidmount Change: set D:\\KYR\\INSTALL\\REINSTAL.INI APP MORE to \"two words\"\r\n");
    const Change& last = RunChanges().back();
    EXPECT_EQ(last.kind, ChangeKind::EntrySet);
    EXPECT_EQ(last.file, "D:\\KYR\\INSTALL\\REINSTAL.INI");
    EXPECT_EQ(last.where, "APP MORE");
    EXPECT_EQ(last.newText, "two words");

    // The same entries again change nothing and log no change; a new value logs the old one.
    machine.WriteFile(g_state.szLogFile, "");
    size_t before = RunChanges().size();
    // The values are written again, but LogEntryChange compares each with the one read before the
    // write and stays silent when they are equal.
    EXPECT_EQ(Apply({{"KYR.INI", "APP WHERE user"}, {"\\KYR\\KYRSYS.INI", "APP WHERE system"}}), 0u);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(RunChanges().size(), before);
    // Without the C++ escapes the value is "C:\\NEW \"user\"", which the word splitter turns into
    // C:\NEW "user". The log shows it with its inner quotes unescaped.
    EXPECT_EQ(Apply({{"KYR.INI", "APP WHERE \"C:\\\\NEW \\\"user\\\"\""}}), 0u);
    EXPECT_EQ(Log(), "Vidmount Change: set D:\\KYR\\KYR.INI APP WHERE from \"user\" to \"C:\\NEW \"user\"\"\r\n");
    ASSERT_EQ(RunChanges().size(), before + 1);
    EXPECT_EQ(RunChanges().back().oldText, "user");
}

TEST_F(ProfileScriptsTest, ApplicationOnlyLineRemovesTheApplicationAndFailedRemovalsGoOn) {
    // The setup writes through the handle directly and so leaves no change in the log.
    // PutDeskString returns nonzero for success, the reverse of ApplyKyrIniLines.
    ASSERT_NE(PutDeskString(HPROFILE_USER, "OLDDRV", "ONE", "1"), 0u);
    ASSERT_NE(PutDeskString(HPROFILE_USER, "OLDDRV", "TWO", "2"), 0u);
    ASSERT_NE(PutDeskString(HPROFILE_USER, "KEEP", "GONE", "g"), 0u);
    ASSERT_NE(PutDeskString(HPROFILE_USER, "KEEP", "STAYS", "s"), 0u);

    // One word removes an application, two remove a key, three set a value. NEVERTHERE and KEEP
    // NEVER find nothing to remove, yet the result stays 0 and the last entry is still written.
    EXPECT_EQ(Apply({{"KYR.INI", "OLDDRV", "NEVERTHERE", "KEEP GONE", "KEEP NEVER", "NEW KEY 1"}}), 0u);
    char list[260];
    // Without an application the call lists the application names, each closed by a zero, with one
    // more zero at the end: 5 bytes for KEEP, 4 for NEW and 1 make 10.
    EXPECT_EQ(GetDeskString(HPROFILE_USER, nullptr, nullptr, nullptr, list, sizeof list), 10u);
    // The length is given because the list has zeros inside; without it the text would end after
    // KEEP.
    EXPECT_EQ(std::string(list, 9), std::string("KEEP\0NEW\0", 9)) << "OLDDRV is gone";
    EXPECT_EQ(Value(kUser, "KEEP", "GONE"), "<none>");
    EXPECT_EQ(Value(kUser, "KEEP", "STAYS"), "s");
    EXPECT_EQ(Value(kUser, "NEW", "KEY"), "1") << "written after the failed removals";
    // Only the removals that found something are changes.
    EXPECT_EQ(Log(),
              "Vidmount Change: removed C:\\KYR\\KYR.INI OLDDRV\r\n"
              "The entry NEVERTHERE was not removed from the desktop profile C:\\KYR\\KYR.INI: it is not there, or "
              "the profile cannot be changed.\r\n"
              "Vidmount Change: removed C:\\KYR\\KYR.INI KEEP GONE (was \"g\")\r\n"
              "The entry KEEP NEVER was not removed from the desktop profile C:\\KYR\\KYR.INI: it is not there, or "
              "the profile cannot be changed.\r\n"
              "Vidmount Change: set C:\\KYR\\KYR.INI NEW KEY to \"1\"\r\n");
    ASSERT_GE(RunChanges().size(), 3u);
    // The last three changes are OLDDRV removed, KEEP GONE removed and NEW KEY set, so the second
    // from the end is KEEP GONE. The size check above keeps the index in range.
    const Change& removed = RunChanges()[RunChanges().size() - 2];
    EXPECT_EQ(removed.kind, ChangeKind::EntryRemoved);
    EXPECT_EQ(removed.where, "KEEP GONE");
    EXPECT_EQ(removed.oldText, "g");
    EXPECT_STREQ(ChangeKindName(removed.kind), "entry-removed");
}

TEST_F(ProfileScriptsTest, FailedWriteEndsTheListWithOne) {
    const std::string damaged = "not a desktop profile\r\n";
    const std::string script = "STRINGTABLE\r\nBEGIN\r\n  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\nEND\r\n";
    const std::string registered = "STRINGTABLE\r\nBEGIN\r\n  \"GX_DISPLAYDRIVERS\"      \"QRSVGA32\"      \"QRSVGA32\"\r\n"
                                   "  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\nEND\r\n";
    struct Case {
        const char* what;
        Section failing;
        std::string logLines;
        std::string scriptAfter;
    };
    // A failed open returns at once, before the step that registers a driver. A failed write goes
    // on to that step, so the last case changes INI.RC although the result is still 1.
    const Case cases[] = {
        {"a damaged system profile", {"KYRSYS.INI", "APP KEY fails"},
         "The entry APP KEY could not be written to the desktop profile C:\\KYR\\KYRSYS.INI.\r\n", script},
        {"a profile file whose directory is missing", {"C:\\NODIR\\X.INI", "APP KEY fails"},
         "The desktop profile C:\\NODIR\\X.INI could not be opened.\r\n", script},
        {"a damaged profile file", {"C:\\KYR\\DAMAGED.INI", "APP KEY fails"},
         "The desktop profile C:\\KYR\\DAMAGED.INI could not be opened.\r\n", script},
        // The script is told of the driver whatever the profile write gave.
        {"a display driver entry the profile refuses", {"KYRSYS.INI", "GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32"},
         "The entry GX_DISPLAYDRIVERS QRSVGA32 could not be written to the desktop profile C:\\KYR\\KYRSYS.INI.\r\n"
         "The display driver GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32 was registered in C:\\KYR\\INI.RC.\r\n"
         "Vidmount Change: line added to C:\\KYR\\INI.RC: \"  \"GX_DISPLAYDRIVERS\"      \"QRSVGA32\"      "
         "\"QRSVGA32\"\"\r\n",
         registered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.WriteFile(g_state.szLogFile, "");
        machine.WriteFile(kSystem, damaged);
        machine.WriteFile("C:\\KYR\\DAMAGED.INI", damaged);
        machine.WriteFile("C:\\KYR\\INI.RC", script);
        // Takes away what the round before wrote. Otherwise APP BEFORE would already hold its
        // value, and the change expected in the log would be missing.
        PutDeskString(HPROFILE_USER, "APP", nullptr, nullptr);

        // The failing section stands between two good entries, which shows both sides of the rule:
        // what was written before it is not rolled back, and what follows is freed unapplied.
        EXPECT_EQ(Apply({{"KYR.INI", "APP BEFORE written"}, c.failing, {"KYR.INI", "APP AFTER dropped"}}), 1u);
        EXPECT_EQ(head, nullptr);
        EXPECT_EQ(Value(kUser, "APP", "BEFORE"), "written") << "entries before the failure stay written";
        EXPECT_EQ(Value(kUser, "APP", "AFTER"), "<none>") << "entries after it are dropped";
        // A failed write or open must leave the damaged files as they were, not replace them with
        // new profiles.
        EXPECT_EQ(machine.ReadFile(kSystem), damaged);
        EXPECT_EQ(machine.ReadFile("C:\\KYR\\DAMAGED.INI"), damaged);
        EXPECT_EQ(machine.ReadFile("C:\\KYR\\INI.RC"), c.scriptAfter);
        // The refused entry is no change; the one written before it is.
        EXPECT_EQ(Log(), "Vidmount Change: set C:\\KYR\\KYR.INI APP BEFORE to \"written\"\r\n" + c.logLines);
    }
    // Removing from a damaged profile fails too, but a removal never stops the installation.
    EXPECT_EQ(Apply({{"KYRSYS.INI", "APP"}, {"KYR.INI", "APP AFTER written"}}), 0u);
    // This entry stands behind the failed removal in the same list, so its value shows that the
    // loop went on.
    EXPECT_EQ(Value(kUser, "APP", "AFTER"), "written");
}

TEST_F(ProfileScriptsTest, DisplayDriverEntriesAloneAreRegisteredInTheScript) {
    const std::string script = "STRINGTABLE\r\nBEGIN\r\n  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\nEND\r\n";
    machine.WriteFile("C:\\KYR\\INI.RC", script);
    // The application is compared without regard to case, so the lower-case entry counts as a
    // display driver. The two removals also reach AddDriverToIniRc, which returns because they
    // have no value.
    EXPECT_EQ(Apply({{"KYRSYS.INI", "gx_displaydrivers QRSVGA32 QRSVGA32", "GX_DISPLAYDRIVERS VGA",
                      "OTHERAPP QRSVGA32 QRSVGA32", "GX_DISPLAYDRIVERS"}}),
              0u);
    // The line carries the application as the entry spells it, in lower case, and stands in front
    // of the VGA line, the last entry of the table. Removing VGA from the profile does not take
    // its line out of the script.
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\INI.RC"),
              "STRINGTABLE\r\nBEGIN\r\n  \"gx_displaydrivers\"      \"QRSVGA32\"      \"QRSVGA32\"\r\n"
              "  \"GX_DISPLAYDRIVERS\"      \"VGA\"      \"VGA\"\r\nEND\r\n")
        << "one line for the one entry with a value; removals and other applications add nothing";
    EXPECT_EQ(Value(kSystem, "GX_DISPLAYDRIVERS", nullptr), "<none>") << "the application was removed last";
    EXPECT_EQ(Value(kSystem, "OTHERAPP", "QRSVGA32"), "QRSVGA32");
}

TEST_F(ProfileScriptsTest, WithoutProceedNothingIsWrittenAndTheListIsEmptied) {
    const std::string script = "STRINGTABLE\r\nBEGIN\r\n  \"A\" \"B\" \"C\"\r\nEND\r\n";
    machine.WriteFile("C:\\KYR\\INI.RC", script);
    // The sections cover the user profile, the system profile with a display driver, and a file
    // that would have to be opened, so each route of ApplyKyrIniEntry would leave a trace if it
    // ran.
    EXPECT_EQ(Apply({{"KYR.INI", "APP KEY VALUE", "OLD"},
                     {"KYRSYS.INI", "GX_DISPLAYDRIVERS QRSVGA32 QRSVGA32"},
                     {"C:\\KYR\\INSTALL\\REINSTAL.INI", "APP KEY VALUE"}},
                    false),
              0u);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(tail, nullptr);
    // The files are looked for by name and not read through Value, which would itself open the
    // profile.
    EXPECT_FALSE(machine.Exists(kUser));
    EXPECT_FALSE(machine.Exists(kSystem));
    EXPECT_FALSE(machine.Exists("C:\\KYR\\INSTALL\\REINSTAL.INI"));
    EXPECT_EQ(machine.ReadFile("C:\\KYR\\INI.RC"), script);
    EXPECT_EQ(Log(), "");
}

}  // namespace
