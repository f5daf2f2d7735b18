// Tests of adapter selection: the entry rules for the adapter keys and the manufacturer code,
// the end with message 699, and the REINSTAL.INI record of a missing second display.
#include "vidbatch/adapter/selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/resources/string_table.h"
#include "vidbatch/sysprofile/desk_library.h"

namespace {

// The two fields of a catalogue entry that the selection rules compare; Catalog leaves the others
// at their defaults.
struct EntrySpec {
    const char* type;
    uint16_t chip;
};

// Builds the catalogue, the adapter keys and the detected displays directly in g_state, so that
// ResolveAdapterEntries can be tested without running the probes, the transfer worker or the disk
// loop.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: a later reset would lose the message table, whose strings and array
        // TearDown frees through g_state.
        g_state = InstallState{};
        kyr::SetProgramResources(kStringTable, kStringTableCount);
        ASSERT_TRUE(LoadMessageTable());
        // Both VIDMOUNT.LOG and REINSTAL.INI are looked for in this directory by the helpers
        // below.
        machine_.MakeDir("C:\\KYR\\INSTALL");
        // The desktop's profile library, bound as start-up binds it, so that REINSTAL.INI
        // really changes.
        std::filesystem::path library = std::filesystem::path(KYR_LIB_DIR) / "deskseed.so";
        ASSERT_TRUE(std::filesystem::exists(library)) << library;
        machine_.MakeDir("C:\\KYR\\DLL");
        // The library built for the host is placed under the file name and directory of the
        // simulated system, where the binding step below can find it.
        std::filesystem::copy_file(library, machine_.HostPath("C:\\KYR\\DLL\\DESKSEED.DLL"));
        ASSERT_EQ(BindDeskLibrary(g_state.szUserProfile, g_state.szSystemProfile), 0u);
    }

    void TearDown() override {
        FreeCatalog();
        FreeKeys();
        // The strings go before the array, since their pointers can only be read while the array
        // still exists.
        for (uint32_t i = 0; i < PRELOADED_MESSAGE_COUNT; ++i) FreeMem(g_state.ppszMessages[i]);
        FreeMem(g_state.ppszMessages);
    }

    // Walks the fixture's own vector instead of the `next` links, and frees each type name before
    // the entry that points to it. The list ends are cleared so that the next Catalog call starts
    // a new list instead of linking to a freed tail.
    void FreeCatalog() {
        for (CatalogEntry* entry : entries_) {
            FreeMem(entry->pszTypeName);
            FreeMem(entry);
        }
        entries_.clear();
        g_state.pCatalogHead = g_state.pCatalogTail = nullptr;
    }

    // Works through the addresses of the four fields, so the null lands in g_state itself and a
    // second call cannot free the same string twice. ResolveAdapterEntries may have replaced the
    // secondary key with its own "NONE" copy or with null; reading the field here frees whatever
    // is there now.
    void FreeKeys() {
        for (char** text : {&g_state.pszPrimaryKey, &g_state.pszSecondaryKey,
                            &g_state.displayPrimary.pszTypeName, &g_state.displaySecondary.pszTypeName}) {
            FreeMem(*text);
            *text = nullptr;
        }
    }

    // Replaces the catalogue with one entry per spec, in the same order. That order matters twice:
    // the selection takes the first match, and the expected results are positions in this list.
    void Catalog(const std::vector<EntrySpec>& specs) {
        FreeCatalog();
        for (const EntrySpec& spec : specs) {
            // Entries come from the program's allocator because FreeCatalog releases them with
            // FreeMem. The assignment after it gives the raw memory its default values, including
            // the null `next` that ends the list.
            CatalogEntry* entry = static_cast<CatalogEntry*>(AllocMem(sizeof(CatalogEntry)));
            *entry = CatalogEntry{};
            entry->pszTypeName = DupString(spec.type);
            entry->usChipCode = spec.chip;
            // The first entry becomes the head; each later one is hooked to the entry before it.
            if (g_state.pCatalogTail != nullptr)
                g_state.pCatalogTail->next = entry;
            else
                g_state.pCatalogHead = entry;
            g_state.pCatalogTail = entry;
            entries_.push_back(entry);
        }
    }

    // The state SelectAdapters leaves before it resolves the entries: detected displays
    // with the adapter keys put in as their type names.
    void Keys(const char* primary, const char* secondary, int32_t code, uint16_t detectedType,
              uint16_t detectedChip) {
        FreeKeys();
        // The key is copied twice, here and into the display record below, because each field is
        // freed on its own. ResolveAdapterEntries relies on this for the secondary key: it may
        // free pszSecondaryKey while still reading the record's copy.
        g_state.pszPrimaryKey = primary != nullptr ? DupString(primary) : nullptr;
        g_state.pszSecondaryKey = secondary != nullptr ? DupString(secondary) : nullptr;
        g_state.lManufacturerCode = code;
        g_state.displayPrimary.which = 1;
        // The detected type is independent of the key text. A case can thus ask for "VGA" on a
        // machine where Super VGA was detected, which is what sets ENV_VGA_ON_SVGA.
        g_state.displayPrimary.usAdapterType = detectedType;
        g_state.displayPrimary.usChipCode = detectedChip;
        g_state.displayPrimary.pszTypeName = primary != nullptr ? DupString(primary) : nullptr;
        g_state.displaySecondary.which = 2;
        g_state.displaySecondary.usAdapterType = ADAPTER_NONE;
        g_state.displaySecondary.pszTypeName = secondary != nullptr ? DupString(secondary) : nullptr;
    }

    // Compares addresses, not contents, so equal entries such as two plain VGA ones are told
    // apart. A null entry gives -1, the tables' mark for no entry.
    int IndexOf(const CatalogEntry* entry) const {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i] == entry) return static_cast<int>(i);
        return -1;
    }

    // A log that was never written reads as empty text.
    std::string LogText() const {
        return machine_.Exists("C:\\KYR\\INSTALL\\VIDMOUNT.LOG")
                   ? machine_.ReadFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG")
                   : std::string();
    }

    // VIOADAPTER2STR of REINSTAL.INI as deskini shows it; "absent" without the file.
    std::string ReinstallValue() const {
        if (!machine_.Exists("C:\\KYR\\INSTALL\\REINSTAL.INI")) return "absent";
        std::string out = machine_.Dir() + "/deskini.out";
        // Error output goes to the same file as the value, so a failed call shows its message
        // after "failed: " in the test result.
        std::string command = std::string(KYR_BIN_DIR) + "/deskini '" +
                              machine_.HostPath("C:\\KYR\\INSTALL\\REINSTAL.INI") +
                              "' get InstallWindow VIOADAPTER2STR >'" + out + "' 2>&1";
        // The call returns only when the tool has ended, so its output file is complete when it is
        // read below.
        int status = std::system(command.c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return (status == 0 ? "" : "failed: ") + text.str();
    }

    // Without this, a "9" recorded by one case would still be there for the next case, which may
    // expect no file. Removing a file that does not exist is no error.
    void RemoveReinstallIni() const {
        std::filesystem::remove(machine_.HostPath("C:\\KYR\\INSTALL\\REINSTAL.INI"));
    }

    kyr::testing::TestMachine machine_;
    std::vector<CatalogEntry*> entries_;
};

// Checks the matching helpers one by one on a list with mixed case and repeated chip codes. Code 0
// means any chip to CountEntries and MarkEntries, but exactly chip 0 to FindEntry.
TEST_F(SelectionTest, CountFindAndMarkFollowTypeAndChipCode) {
    Catalog({{"VGA", 0}, {"svga", 3}, {"SVGA", 0}, {"SVGA", 3}});
    EXPECT_EQ(CountEntries(g_state.pCatalogHead, "Svga", 0), 3u);
    // Entries 1 and 3 have chip code 3, and the lower-case "svga" of entry 1 counts as well.
    EXPECT_EQ(CountEntries(g_state.pCatalogHead, "SVGA", 3), 2u);
    EXPECT_EQ(CountEntries(g_state.pCatalogHead, "XGA", 0), 0u);
    EXPECT_EQ(CountEntries(g_state.pCatalogHead, nullptr, 0), 0u);
    // Entry 1 is the first SVGA entry but has chip code 3, so the exact search for 0 passes it and
    // stops at 2.
    EXPECT_EQ(IndexOf(FindEntry(g_state.pCatalogHead, 0, "SVGA")), 2);
    EXPECT_EQ(IndexOf(FindEntry(g_state.pCatalogHead, 3, "SVGA")), 1);
    EXPECT_EQ(FindEntry(g_state.pCatalogHead, 7, "SVGA"), nullptr);

    // The marking functions take no type name; they read the keys from the display records, which
    // therefore have to be filled first.
    Keys("SVGA", "VGA", -1, ADAPTER_VGA, 0);
    // All flags start set, so that clearing can be seen. MarkEntries must clear entries 0 and 2,
    // while MarkEntriesByName must only add: entry 0 goes from 0 to 1, entry 1 stays 0, and 2 and
    // 3 keep their 1 although they are not VGA.
    for (CatalogEntry* e : entries_) e->fPrimarySelected = e->fSecondarySelected = 1;
    entries_[0]->fSecondarySelected = 0;
    entries_[1]->fSecondarySelected = 0;
    MarkEntries(g_state.pCatalogHead, 3);
    MarkEntriesByName(g_state.pCatalogHead);
    const uint32_t primary[] = {0, 1, 0, 1};
    const uint32_t secondary[] = {1, 0, 1, 1};   // marked, left, left, left
    for (size_t i = 0; i < entries_.size(); ++i) {
        EXPECT_EQ(entries_[i]->fPrimarySelected, primary[i]) << i;
        EXPECT_EQ(entries_[i]->fSecondarySelected, secondary[i]) << i;
    }
    MarkEntries(g_state.pCatalogHead, 0);
    EXPECT_EQ(entries_[2]->fPrimarySelected, 1u) << "code 0 takes any chip code";
}

// One catalogue with its keys, manufacturer code and detected adapter, and the state expected
// afterwards. Code -1 stands for no manufacturer code, and a null secondaryKeyAfter means the key
// must be gone.
struct SelectCase {
    const char* name;
    std::vector<EntrySpec> catalog;
    const char* primaryKey;
    const char* secondaryKey;
    int32_t code;
    uint16_t detectedType;
    uint16_t detectedChip;
    int primary;              // index of the primary entry
    int secondary;            // index of the secondary entry, -1 none
    uint32_t flags;           // ENV_VGA_ON_SVGA and ENV_DUAL
    const char* secondaryKeyAfter;
    const char* reinstall;    // VIOADAPTER2STR afterwards
};

TEST_F(SelectionTest, EntriesChosenByKeysCodeAndDetection) {
    // With code 7 and chips 3, 5 and 0, no entry is marked, so the detected chip 5 picks index 1.
    // With detected chip 0 the fall-back takes any chip, hence the first SVGA entry, again index
    // 1. For VGA as both keys, each search stops at index 0, so the secondary is dropped and its
    // key becomes "NONE"; the second VGA entry is not tried. An XGA secondary key without an entry
    // keeps its text and records nothing.
    const SelectCase cases[] = {
        {"/PK:VGA takes the first VGA entry", {{"SVGA", 0}, {"VGA", 0}, {"VGA", 0}}, "VGA", "None",
         -1, ADAPTER_VGA, 0, 1, -1, 0, nullptr, "9\n"},
        {"/PK:VGA on a detected SVGA", {{"SVGA", 0}, {"vga", 0}}, "VGA", "None", -1, ADAPTER_SVGA, 3,
         1, -1, ENV_VGA_ON_SVGA, nullptr, "9\n"},
        {"/PK:SVGA takes the SVGA entry without chip code", {{"SVGA", 3}, {"SVGA", 0}, {"SVGA", 0}},
         "SVGA", "None", -1, ADAPTER_SVGA, 3, 1, -1, 0, nullptr, "9\n"},
        {"/PK:svga in lower case", {{"VGA", 0}, {"SVGA", 0}}, "svga", "None", -1, ADAPTER_SVGA, 0, 1,
         -1, 0, nullptr, "9\n"},
        {"/PK:SVGA /MC:0", {{"SVGA", 3}, {"SVGA", 0}}, "SVGA", "None", 0, ADAPTER_SVGA, 3, 1, -1, 0, nullptr, "9\n"},
        {"/PK:SVGA /MC:7", {{"SVGA", 3}, {"SVGA", 7}, {"SVGA", 7}}, "SVGA", "None", 7, ADAPTER_SVGA,
         3, 1, -1, 0, nullptr, "9\n"},
        {"/MC:7 without entry falls back to the detected chip", {{"SVGA", 3}, {"SVGA", 5}, {"SVGA", 0}},
         "SVGA", "None", 7, ADAPTER_SVGA, 5, 1, -1, 0, nullptr, "9\n"},
        {"/MC:7 without entry and chip index 0", {{"VGA", 0}, {"SVGA", 3}, {"SVGA", 5}}, "SVGA",
         "None", 7, ADAPTER_VGA, 0, 1, -1, 0, nullptr, "9\n"},
        {"/PK:VGA /MC:3 falls back to the first VGA", {{"VGA", 0}}, "VGA", "None", 3, ADAPTER_VGA, 0,
         0, -1, 0, nullptr, "9\n"},
        {"/PK:VGA /SK:SVGA selects both", {{"VGA", 0}, {"SVGA", 0}}, "VGA", "SVGA", -1, ADAPTER_VGA, 0,
         0, 1, ENV_DUAL, "SVGA", "absent"},
        {"/PK:SVGA /SK:VGA takes the first VGA", {{"SVGA", 0}, {"VGA", 0}, {"VGA", 0}}, "SVGA", "vga",
         -1, ADAPTER_SVGA, 6, 0, 1, ENV_DUAL, "vga", "absent"},
        {"/SK:XGA without entry goes on alone", {{"VGA", 0}}, "VGA", "XGA", -1, ADAPTER_VGA, 0, 0, -1,
         0, "XGA", "absent"},
        {"/PK:VGA /SK:VGA drops the secondary", {{"VGA", 0}, {"VGA", 0}}, "VGA", "VGA", -1,
         ADAPTER_VGA, 0, 0, -1, 0, "NONE", "9\n"},
        {"/SK:none", {{"VGA", 0}}, "VGA", "nOnE", -1, ADAPTER_VGA, 0, 0, -1, 0, nullptr, "9\n"},
        {"no /SK: counts as None", {{"VGA", 0}}, "VGA", nullptr, -1, ADAPTER_VGA, 0, 0, -1, 0, nullptr, "9\n"},
    };
    for (const SelectCase& c : cases) {
        // ResolveAdapterEntries only adds bits to these flags, so those of the case before would
        // remain.
        g_state.ulEnvFlags = 0;
        RemoveReinstallIni();
        // New entries also mean clear selection flags; MarkEntriesByName never clears the
        // secondary flag, so reused entries could be picked by an old mark.
        Catalog(c.catalog);
        Keys(c.primaryKey, c.secondaryKey, c.code, c.detectedType, c.detectedChip);
        ResolveAdapterEntries();
        EXPECT_EQ(IndexOf(g_state.pPrimaryEntry), c.primary) << c.name;
        EXPECT_EQ(IndexOf(g_state.pSecondaryEntry), c.secondary) << c.name;
        EXPECT_EQ(g_state.ulEnvFlags, c.flags) << c.name;
        // A key of "None" or a missing key ends as null, a secondary equal to the primary as
        // "NONE", and a key that stays keeps its own spelling, such as "vga".
        if (c.secondaryKeyAfter == nullptr)
            EXPECT_EQ(g_state.pszSecondaryKey, nullptr) << c.name;
        else
            EXPECT_STREQ(g_state.pszSecondaryKey, c.secondaryKeyAfter) << c.name;
        EXPECT_EQ(ReinstallValue(), c.reinstall) << c.name;
    }
}

// A setup in which no primary entry can be chosen, with the text the log must hold. Cases that
// name no revision run as the later one.
struct NoEntryCase {
    const char* name;
    std::vector<EntrySpec> catalog;
    const char* primaryKey;
    int32_t code;
    uint16_t detectedType;
    uint16_t detectedChip;
    const char* logLine;
    uint32_t revision = REVISION_LATER;
};

TEST_F(SelectionTest, NoPrimaryEntryEndsWith699AndExitCode12) {
    // Some cases fail at the first count, such as an XGA key with no XGA entry. Others pass it and
    // fail in the choice: code 0 with a VGA key picks nothing, the SVGA key without a code needs
    // an entry of chip 0 but finds only 3 and 5, and code 7 with detected chip 5 matches neither
    // way against chip 3. The message names the detected adapter, not the key, so the XGA key
    // still reports Super VGA.
    const NoEntryCase cases[] = {
        {"/PK:XGA without XGA entry on a Tseng SVGA", {{"VGA", 0}, {"SVGA", 3}}, "XGA", -1,
         ADAPTER_SVGA, 3,
         "Vidmount is not currently configured to install Super Video Graphics Array  (Tseng)."},
        {"/PK:VGA /MC:0 with VGA entries", {{"VGA", 0}}, "VGA", 0, ADAPTER_VGA, 0,
         "Vidmount is not currently configured to install Video Graphics Array."},
        {"/PK:SVGA when every SVGA entry has a chip code", {{"SVGA", 3}, {"SVGA", 5}}, "SVGA", -1,
         ADAPTER_SVGA, 0,
         "Vidmount is not currently configured to install Super Video Graphics Array  (Unknown)."},
        {"/PK:SVGA /MC:7 with neither code nor detected chip", {{"SVGA", 3}}, "SVGA", 7,
         ADAPTER_SVGA, 5,
         "Vidmount is not currently configured to install Super Video Graphics Array  (ATI)."},
        {"no /PK:", {{"VGA", 0}}, nullptr, -1, ADAPTER_NONE, 0,
         "Vidmount is not currently configured to install None."},
        // The earlier revision looked for the detected type, and named chips up to 7 only.
        {"earlier revision: /PK:VGA with a VGA entry on a Tseng SVGA", {{"VGA", 0}}, "VGA", -1, ADAPTER_SVGA, 3,
         "Vidmount is not currently configured to install Super Video Graphics Array  (Tseng).", REVISION_EARLIER},
        {"earlier revision: chip 8 is unknown", {{"VGA", 0}}, "VGA", -1, ADAPTER_SVGA, 8,
         "Vidmount is not currently configured to install Super Video Graphics Array  (Unknown).", REVISION_EARLIER},
        {"later revision: chip 8 is S3", {{"VGA", 0}}, "XGA", -1, ADAPTER_SVGA, 8,
         "Vidmount is not currently configured to install Super Video Graphics Array  (S3)."},
    };
    for (const NoEntryCase& c : cases) {
        g_state.ulRevision = c.revision;
        // Emptied for each case, so that the comparison below sees just the line of this run.
        machine_.WriteFile("C:\\KYR\\INSTALL\\VIDMOUNT.LOG", "");
        Catalog(c.catalog);
        // The secondary key plays no part here, since the process ends before it is looked at.
        Keys(c.primaryKey, "None", c.code, c.detectedType, c.detectedChip);
        // The call ends the process, so it runs in a child and the loop goes on with its own state
        // unchanged. The log is a file on disk, which is how the child's message gets back to the
        // check below. The empty pattern accepts any error output.
        EXPECT_EXIT(ResolveAdapterEntries(), ::testing::ExitedWithCode(12), "") << c.name;
        // The whole file is compared, so a line about a chosen entry ahead of the message would
        // fail the case too.
        EXPECT_EQ(LogText(), std::string(c.logLine) + "\r\n") << c.name;
    }
}

}  // namespace
