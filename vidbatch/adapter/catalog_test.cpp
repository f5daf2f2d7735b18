// Tests of the adapter catalogue: record rules, the directory search and the type check.
#include "vidbatch/adapter/catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/adapter/token_reader.h"
#include "vidbatch/common/install_state.h"

namespace {

// Checks how catalogue text turns into linked CatalogEntry records, and which files are taken when
// several directories hold some. Record tests go through Read, which writes one file and appends
// its entries to head_ and tail_; tests of the directory search go through Load in the derived
// fixture, whose entries land in g_state.pCatalogHead. SetUp has to reset g_state and start the
// token reader before either path is used. TearDown frees both lists, so a test may stop at a
// failed assertion without leaving entries behind.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_state = InstallState{};
        ASSERT_EQ(InitTokenReader(), 0u);
    }

    void TearDown() override {
        FreeList(head_);
        FreeList(g_state.pCatalogHead);
    }

    // Takes the pointer by reference, so the caller's head ends as null and the list can be filled
    // again. The tail is not touched: a test that goes on reading must null tail_ itself.
    static void FreeList(CatalogEntry*& head) {
        while (head != nullptr) {
            // The successor is fetched first because the entry is gone after FreeCatalogEntry.
            CatalogEntry* next = head->next;
            FreeCatalogEntry(head);
            head = next;
        }
    }

    // Reads one file written with `content`; the entries land in head_/tail_.
    uint32_t Read(const std::string& content) {
        // Each call overwrites the same file, but the entries of earlier calls stay in the list
        // until the test frees them.
        machine_.WriteFile("C:\\CAT\\ONE.DSC", content);
        return ReadCatalogFile(head_, tail_, "C:\\CAT\\ONE.DSC", &messageId_);
    }

    std::vector<std::string> EntryNames() const {
        std::vector<std::string> names;
        // Walks the list LoadCatalog fills, not head_. The names are copied into strings, so the
        // result outlives a later load that frees the entries.
        for (CatalogEntry* e = g_state.pCatalogHead; e != nullptr; e = e->next)
            names.push_back(e->pszEntryName);
        return names;
    }

    kyr::testing::TestMachine machine_;
    CatalogEntry* head_ = nullptr;
    CatalogEntry* tail_ = nullptr;
    MessageId messageId_ = 0;
};

// The ten tokens are entry name, module, type, argument count 0, disk count 1 and the five words
// of that disk. Line breaks separate tokens just as blanks do, and a quoted empty token still
// takes its place but is stored as a null pointer.
TEST_F(CatalogTest, TenTokenRecordOnOneLineOrOnePerLine) {
    const char* layouts[] = {
        "VGA1 \"\" VGA 0 1 VGAKEY \"\" \"\" \"\" \"\"\r\n",
        "VGA1\r\n\"\"\r\nVGA\r\n0\r\n1\r\nVGAKEY\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n",
    };
    for (const char* text : layouts) {
        FreeList(head_);
        // Without this the tail would still point at the entry just freed, and the next read would
        // append to it.
        tail_ = nullptr;
        ASSERT_EQ(Read(text), 0u) << text;
        ASSERT_NE(head_, nullptr);
        EXPECT_EQ(head_, tail_);
        EXPECT_STREQ(head_->pszEntryName, "VGA1");
        EXPECT_EQ(head_->pszModuleName, nullptr);
        EXPECT_STREQ(head_->pszTypeName, "VGA");
        EXPECT_EQ(head_->usChipCode, 0);
        EXPECT_EQ(head_->ulDiskCount, 1u);
        CatalogDisk* disk = head_->pDiskHead;
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk, head_->pDiskTail);
        EXPECT_STREQ(disk->pszProfileKey, "VGAKEY");
        EXPECT_EQ(disk->pszWord2, nullptr);
        EXPECT_EQ(disk->pszDisketteLabel, nullptr);
        EXPECT_EQ(disk->pszSubdir, nullptr);
        EXPECT_EQ(disk->pszWord5, nullptr);
    }
}

// E1 takes 5 + 2 * 5 = 15 tokens, so E2 starts right after the second disk's five words. In E2 the
// argument count 1 makes the reader step over "ignored" before it takes the disk count 1.
TEST_F(CatalogTest, RecordsKeepFileOrderAndDiskWords) {
    ASSERT_EQ(Read("E1 MOD XGA 0 2 K1 w2 \"DISK 1\" \"sub dir\" w5 K2 a b c d\n"
                   "E2 \"\" vga 1 ignored 1 K3 \"\" \"\" \"\" \"\"\n"),
              0u);
    ASSERT_NE(head_, nullptr);
    EXPECT_STREQ(head_->pszModuleName, "MOD");
    EXPECT_EQ(head_->ulDiskCount, 2u);
    CatalogDisk* first = head_->pDiskHead;
    EXPECT_STREQ(first->pszProfileKey, "K1");
    EXPECT_STREQ(first->pszWord2, "w2");
    EXPECT_STREQ(first->pszDisketteLabel, "DISK 1");
    EXPECT_STREQ(first->pszSubdir, "sub dir");
    EXPECT_STREQ(first->pszWord5, "w5");
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->pszProfileKey, "K2");
    EXPECT_EQ(first->next, head_->pDiskTail);
    ASSERT_NE(head_->next, nullptr);
    EXPECT_STREQ(head_->next->pszEntryName, "E2");
    // The type name is stored as written; case matters only later, when the type is resolved.
    EXPECT_STREQ(head_->next->pszTypeName, "vga");
    EXPECT_EQ(head_->next, tail_);
}

struct RecordCase {
    const char* record;   // the part after "E M "
    uint32_t rc;
    MessageId messageId;  // expected when rc is 1
    uint16_t chipCode;    // expected when rc is 0
    uint32_t diskCount;
};

// The number after the type says how many arguments follow, and the disk count comes after them.
// In "SVGA 2 7 x 1" the arguments are 7 and x, giving chip code 7 and one disk. For SVGA in either
// case the first argument must be 1 to 10; for VGA an 11 is ignored. A count that is no number, as
// in "VGA x 1", acts as 0, whereas the disk count must consist of digits and not be zero.
TEST_F(CatalogTest, ChipCodeAndDiskCountRules) {
    const RecordCase cases[] = {
        {"SVGA 2 7 x 1 K a b c d", 0, 0, 7, 1},
        {"svga 1 10 1 K a b c d", 0, 0, 10, 1},
        {"SVGA 1 0 1 K a b c d", 1, 704, 0, 0},
        {"SVGA 1 11 1 K a b c d", 1, 704, 0, 0},
        {"SVGA 1 x 1 K a b c d", 1, 704, 0, 0},
        {"SVGA 0 1 K a b c d", 0, 0, 0, 1},
        {"VGA 1 11 1 K a b c d", 0, 0, 0, 1},
        {"VGA 0 0 K a b c d", 1, 704, 0, 0},
        {"VGA 0 +1 K a b c d", 1, 704, 0, 0},
        {"VGA 0 one K a b c d", 1, 704, 0, 0},
        {"VGA 0 \"\" K a b c d", 1, 704, 0, 0},
        {"VGA 0 01 K a b c d", 0, 0, 0, 1},
        {"VGA x 1 K a b c d", 0, 0, 0, 1},
        {"VGA 0", 1, 704, 0, 0},
        {"VGA 2 a", ERROR_NO_MORE_ITEMS, 716, 0, 0},
        {"VGA 0 2 K a b c d K2 a b", ERROR_NO_MORE_ITEMS, 716, 0, 0},
    };
    for (const RecordCase& c : cases) {
        FreeList(head_);
        tail_ = nullptr;
        // This value has to survive a success and also a record cut short, for which the table
        // expects 716 again; only the code 1 replaces it, with 704.
        messageId_ = 716;
        uint32_t rc = Read(std::string("E M ") + c.record);
        EXPECT_EQ(rc, c.rc) << c.record;
        EXPECT_EQ(messageId_, c.rc == 0 ? 716u : c.messageId) << c.record;
        if (c.rc != 0) {
            EXPECT_EQ(head_, nullptr) << c.record << ": a failed record is dropped";
            continue;
        }
        ASSERT_NE(head_, nullptr) << c.record;
        EXPECT_EQ(head_->usChipCode, c.chipCode) << c.record;
        EXPECT_EQ(head_->ulDiskCount, c.diskCount) << c.record;
    }
}

// A second record that ends after its type is dropped without an error. One that ends after the
// argument count is refused with 1, as the case "VGA 0" of the table shows.
TEST_F(CatalogTest, IncompleteHeaderAtTheEndIsDropped) {
    EXPECT_EQ(Read("E1 M VGA 0 1 K a b c d\nE2 M VGA\n"), 0u);
    ASSERT_NE(head_, nullptr);
    EXPECT_EQ(head_, tail_);
    EXPECT_STREQ(head_->pszEntryName, "E1");
}

// E2 announces one disk but brings three of its five words. The entry read before it stays linked
// and tail_ still points to it, so a caller has to free the list after a failure too.
TEST_F(CatalogTest, RecordsBeforeAFailingOneStay) {
    EXPECT_EQ(Read("E1 M VGA 0 1 K a b c d\nE2 M VGA 0 1 K a b\n"), ERROR_NO_MORE_ITEMS);
    ASSERT_NE(head_, nullptr);
    EXPECT_EQ(head_, tail_);
    EXPECT_STREQ(head_->pszEntryName, "E1");
}

// Lines starting with an asterisk yield no tokens, so such a file ends like one cut short, with a
// code different from the 2 of a missing file.
TEST_F(CatalogTest, CommentsOnlyAndMissingFiles) {
    EXPECT_EQ(Read("* nothing here\r\n*\r\n"), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(ReadCatalogFile(head_, tail_, "C:\\CAT\\NONE.DSC", &messageId_), 2u);
    EXPECT_EQ(head_, nullptr);
}

// A catalogue spread over several directories of the machine.
class LoadCatalogTest : public CatalogTest {
protected:
    void SetUp() override {
        // Must run first: it resets the whole g_state and would wipe the program directory set
        // below.
        CatalogTest::SetUp();
        std::strcpy(g_state.szProgramDir, "C:\\KYR\\INSTALL");
        machine_.MakeDir("C:\\KYR\\INSTALL");
    }

    uint32_t Load() {
        // The buffer is filled with x so that an empty name counts only if LoadCatalog wrote it;
        // the terminator in the last byte keeps the string comparisons inside the buffer.
        std::memset(fileName_, 'x', sizeof fileName_ - 1);
        fileName_[sizeof fileName_ - 1] = '\0';
        return LoadCatalog(&messageId_, fileName_, sizeof fileName_);
    }

    static std::string Record(const char* name) {
        return std::string(name) + " M VGA 0 1 K a b c d\r\n";
    }

    char fileName_[CCHMAXPATH];
};

TEST_F(LoadCatalogTest, OnlyTheFirstDpathDirectoryWithFilesIsRead) {
    // DPATH of the test machine: C:\KYR;C:\KYR\SYSTEM;C:\KYR\INSTALL. The program directory
    // is searched first but holds no catalogue file here.
    std::strcpy(g_state.szProgramDir, "C:\\EMPTY");
    machine_.MakeDir("C:\\EMPTY");
    machine_.WriteFile("C:\\KYR\\SYSTEM\\B.DSC", Record("SYS_B"));
    // Written after B.DSC and with a lower-case extension, yet its record is expected first: the
    // extension matches in either case and the files are read in name order.
    machine_.WriteFile("C:\\KYR\\SYSTEM\\A.dsc", Record("SYS_A"));
    machine_.WriteFile("C:\\KYR\\INSTALL\\C.DSC", Record("INSTALL_C"));
    // Sorts after B.DSC, so if it were taken as a catalogue it would show up as the last file name
    // below.
    machine_.WriteFile("C:\\KYR\\SYSTEM\\NOTES.TXT", "not a catalogue");
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"SYS_A", "SYS_B"}));
    EXPECT_STREQ(fileName_, "B.DSC");
}

TEST_F(LoadCatalogTest, DpathDirectoriesThatDoNotAnswerArePassedOver) {
    kyr::testing::TestMachineOptions options;
    // The expected entry exists only on this second machine, whose DPATH leads through drives A
    // and N, an empty element and a directory that does not exist before it reaches C:\CAT.
    // C:\LATER stays unread because C:\CAT already holds a file.
    options.drives = {{'C', "fixed", true, ""}, {'A', "removable", false, ""}, {'N', "remote", false, ""}};
    options.environment = {{"DPATH", "A:\\;N:\\SHARE;;C:\\NOWHERE;C:\\CAT;C:\\LATER"}};
    kyr::testing::TestMachine machine(options);
    std::strcpy(g_state.szProgramDir, "C:\\EMPTY");
    machine.MakeDir("C:\\EMPTY");
    machine.WriteFile("C:\\CAT\\A.DSC", Record("FOUND"));
    machine.WriteFile("C:\\LATER\\B.DSC", Record("LATER"));
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"FOUND"}));
}

TEST_F(LoadCatalogTest, ProgramDirectoryComesFirst) {
    machine_.WriteFile("C:\\KYR\\SYSTEM\\A.DSC", Record("SYS_A"));
    machine_.WriteFile("C:\\KYR\\INSTALL\\Z.DSC", Record("INSTALL_Z"));
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"INSTALL_Z"}));
}

TEST_F(LoadCatalogTest, FilesOfAnyAttributeAreReadDirectoriesAreNot) {
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC", Record("HIDDEN"));
    machine_.WriteFile("C:\\KYR\\INSTALL\\B.DSC", Record("READONLY"));
    // The name fits the search pattern, so only the check for a directory keeps it from being read
    // as a catalogue.
    machine_.MakeDir("C:\\KYR\\INSTALL\\C.DSC");
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\INSTALL\\A.DSC", kyr::FILE_HIDDEN | kyr::FILE_SYSTEM), 0u);
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\INSTALL\\B.DSC", kyr::FILE_READONLY | kyr::FILE_ARCHIVED), 0u);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"HIDDEN", "READONLY"}));
}

TEST_F(LoadCatalogTest, NoCatalogueFileAnywhereIs703) {
    EXPECT_EQ(Load(), 18u);
    EXPECT_EQ(messageId_, 703u);
    EXPECT_STREQ(fileName_, "");
    EXPECT_EQ(g_state.pCatalogHead, nullptr);
}

TEST_F(LoadCatalogTest, FailingFileStopsTheLoadAndIsNamed) {
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC", Record("GOOD"));
    // Announces two disks but holds the words of one, so the file ends inside the record. The load
    // stops here, names this file and leaves the entry of A.DSC in g_state.
    machine_.WriteFile("C:\\KYR\\INSTALL\\B.DSC", "BAD M VGA 0 2 K a b c d\r\n");
    machine_.WriteFile("C:\\KYR\\INSTALL\\C.DSC", Record("NEVER"));
    EXPECT_EQ(Load(), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(messageId_, 716u);
    EXPECT_STREQ(fileName_, "B.DSC");
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"GOOD"}));
}

TEST_F(LoadCatalogTest, BadArgumentCountIs704AndCommentsOnlyIsNamed) {
    // The first 0 is the argument count and the second the disk count; the second is the one
    // refused.
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC", "E M VGA 0 0 K a b c d\r\n");
    EXPECT_EQ(Load(), 1u);
    EXPECT_EQ(messageId_, 704u);
    // Replaces the file under the same name. The message has to change from 704 to 716, which
    // shows that LoadCatalog sets it anew on each failing load.
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC", "* comments only\r\n");
    EXPECT_EQ(Load(), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(messageId_, 716u);
    EXPECT_STREQ(fileName_, "A.DSC");
}

// If the second load appended to the first one's list, ONLY would appear twice.
TEST_F(LoadCatalogTest, LoadStartsFromAnEmptyCatalogue) {
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC", Record("ONLY"));
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"ONLY"}));
}

TEST_F(LoadCatalogTest, TypeCheckResolvesNamesWithoutRegardToCase) {
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC",
                       "E1 M vga 0 1 K a b c d\r\nE2 M svga 1 3 1 K a b c d\r\nE3 M none 0 1 K a b c d\r\n");
    ASSERT_EQ(Load(), 0u);
    // The types are read after this call because it is what resolves each type name into
    // usAdapterType.
    ASSERT_TRUE(CheckCatalogTypes(g_state.pCatalogHead));
    CatalogEntry* e = g_state.pCatalogHead;
    EXPECT_EQ(e->usAdapterType, ADAPTER_VGA);
    EXPECT_EQ(e->next->usAdapterType, ADAPTER_SVGA);
    EXPECT_EQ(e->next->next->usAdapterType, ADAPTER_NONE);

    // Loading does not judge type names, so VGA2 loads with code 0 and fails only in the check.
    // The load also frees the entries e pointed to.
    machine_.WriteFile("C:\\KYR\\INSTALL\\A.DSC", Record("OK") + "E2 M VGA2 0 1 K a b c d\r\n");
    ASSERT_EQ(Load(), 0u);
    EXPECT_FALSE(CheckCatalogTypes(g_state.pCatalogHead));
    EXPECT_FALSE(CheckCatalogTypes(nullptr)) << "an empty catalogue fails";
}

}  // namespace
