// Tests of directory listings: how often a directory is read from the host, kept or read
// afresh, and that every listing shows the directory as it stands, whoever changed it.
#include "platform/dir_listing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace fs = std::filesystem;

namespace {

class DirListingTest : public ::testing::TestWithParam<bool> {
protected:
    DirListingTest() : dir_(machine_.HostPath("C:\\")) { kyr::KeepDirListings(GetParam()); }
    ~DirListingTest() override { kyr::KeepDirListings(false); }

    // Whether the listing of the directory holds NAME under its upper-case form, and the
    // number of reads that took.
    bool Holds(const std::string& upper, unsigned long& reads) const {
        unsigned long before = kyr::DirectoryReadCount();
        bool held = false;
        EXPECT_TRUE(kyr::WithDirListing(dir_, [&](const kyr::DirListing& listing) {
            held = listing.asciiNames.count(upper) != 0;
        }));
        reads = kyr::DirectoryReadCount() - before;
        return held;
    }

    // Makes or removes a file from another process, as another program would.
    void InChild(const std::function<void()>& change) const {
        pid_t child = fork();
        if (child == 0) {
            change();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    kyr::testing::TestMachine machine_;
    std::string dir_;
};

TEST_P(DirListingTest, ShowsEveryChangeWhoeverMadeIt) {
    const bool kept = GetParam();
    unsigned long reads = 0;
    EXPECT_FALSE(Holds("NEW.DLL", reads));
    EXPECT_EQ(reads, 1u);
    InChild([&] { std::ofstream(dir_ + "/New.dll") << "x"; });
    EXPECT_TRUE(Holds("NEW.DLL", reads));
    // A kept listing takes the change in as a notice; otherwise the directory is read again.
    EXPECT_EQ(reads, kept ? 0u : 1u);
    InChild([&] { fs::rename(dir_ + "/New.dll", dir_ + "/OTHER.DLL"); });
    EXPECT_FALSE(Holds("NEW.DLL", reads));
    EXPECT_TRUE(Holds("OTHER.DLL", reads));
    fs::remove(dir_ + "/OTHER.DLL");
    EXPECT_FALSE(Holds("OTHER.DLL", reads));
    EXPECT_EQ(reads, kept ? 0u : 1u);
}

TEST_P(DirListingTest, OneOperationReadsADirectoryOnce) {
    const bool kept = GetParam();
    unsigned long reads = 0, total = 0;
    {
        kyr::DirListingOperation operation;
        for (int question = 0; question < 3; ++question) {
            EXPECT_FALSE(Holds("NEW.DLL", reads));
            total += reads;
        }
        {
            kyr::DirListingOperation inner;
            EXPECT_FALSE(Holds("NEW.DLL", reads));
            total += reads;
        }
        EXPECT_FALSE(Holds("NEW.DLL", reads));
        total += reads;
    }
    EXPECT_EQ(total, 1u);
    // After the operation a listing read afresh is read again, and shows what changed since.
    std::ofstream(dir_ + "/NEW.DLL") << "x";
    EXPECT_TRUE(Holds("NEW.DLL", reads));
    EXPECT_EQ(reads, kept ? 0u : 1u);
}

// A question about a directory within one operation, and what it must find.
struct Question {
    const char* name;        // empty: any
    unsigned long reads;     // when read afresh
    std::set<std::string> ascii;
    std::set<std::string> leftovers;
};

// Makes the files of the question tables, then asks the questions in turn within the
// operation the caller holds.
void AskInTurn(const std::string& dir, bool kept, const std::vector<Question>& questions) {
    for (const char* name : {"Drv.dll", "DRV.DLL", "OTHER.DLL", "DRV.DL", ".DRV.DLL.newAbC123", ".OTHER.DLL.new123456",
                             "caf\xC3\xA9.dll"})
        std::ofstream(dir + "/" + name) << "x";
    for (const Question& question : questions) {
        unsigned long before = kyr::DirectoryReadCount();
        std::set<std::string> ascii, leftovers, other;
        EXPECT_TRUE(kyr::WithDirListing(dir, [&](const kyr::DirListing& listing) {
            for (const auto& [upper, spellings] : listing.asciiNames) ascii.insert(upper);
            for (const auto& [upper, files] : listing.writeLeftovers) leftovers.insert(upper);
            other = listing.otherNames;
            if (listing.asciiNames.count("DRV.DLL")) {
                std::set<std::string> spellings;
                auto [from, to] = listing.asciiNames.equal_range("DRV.DLL");
                for (auto at = from; at != to; ++at) spellings.insert(at->second);
                EXPECT_EQ(spellings, (std::set<std::string>{"DRV.DLL", "Drv.dll"}));
            }
        }, question.name));
        // A kept listing is read at the first question only.
        unsigned long reads = kept ? (&question == questions.data() ? 1u : 0u) : question.reads;
        EXPECT_EQ(kyr::DirectoryReadCount() - before, reads) << question.name;
        if (kept) {
            // A kept listing holds every name whatever the question.
            EXPECT_EQ(ascii, (std::set<std::string>{"DRV.DLL", "OTHER.DLL", "DRV.DL"}));
            EXPECT_EQ(leftovers, (std::set<std::string>{"DRV.DLL", "OTHER.DLL"}));
        } else {
            EXPECT_EQ(ascii, question.ascii) << question.name;
            EXPECT_EQ(leftovers, question.leftovers) << question.name;
        }
        EXPECT_EQ(other, std::set<std::string>{"caf\xC3\xA9.dll"}) << question.name;
    }
}

// A question about one name may take a listing of only what concerns that name: its
// spellings, the hidden files of its unfinished writes and the names that are not printable
// ASCII. A question about another name, or about any, in the same operation must still see
// the whole directory.
TEST_P(DirListingTest, AQuestionAboutOneNameNeverAnswersAnother) {
    kyr::DirListingOperation operation;
    AskInTurn(dir_, GetParam(), {
        {"drv.dll", 1, {"DRV.DLL"}, {"DRV.DLL"}},
        {"DRV.DLL", 0, {"DRV.DLL"}, {"DRV.DLL"}},   // the same name in another case: no new read
        {"other.dll", 1, {"OTHER.DLL"}, {"OTHER.DLL"}},
        {"", 1, {"DRV.DLL", "OTHER.DLL", "DRV.DL"}, {"DRV.DLL", "OTHER.DLL"}},
        {"DRV.DL", 0, {"DRV.DLL", "OTHER.DLL", "DRV.DL"}, {"DRV.DLL", "OTHER.DLL"}},   // the whole listing serves
    });
}

// An operation that names its names in advance reads a directory once for all of them and
// keeps only what answers for them; a question about a name it did not name is read for.
TEST_P(DirListingTest, AnOperationOnNamesGivenInAdvanceReadsOnceForThemAll) {
    kyr::DirListingOperation operation(std::vector<std::string>{"drv.dll", "DRV.DL"});
    AskInTurn(dir_, GetParam(), {
        {"drv.dll", 1, {"DRV.DLL", "DRV.DL"}, {"DRV.DLL"}},
        {"Drv.Dl", 0, {"DRV.DLL", "DRV.DL"}, {"DRV.DLL"}},
        {"other.dll", 1, {"DRV.DLL", "DRV.DL", "OTHER.DLL"}, {"DRV.DLL", "OTHER.DLL"}},
        {"OTHER.DLL", 0, {"DRV.DLL", "DRV.DL", "OTHER.DLL"}, {"DRV.DLL", "OTHER.DLL"}},
    });
}

INSTANTIATE_TEST_SUITE_P(KeptAndReadAfresh, DirListingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Kept" : "ReadAfresh");
                         });

}  // namespace
