// Tests of the library's entry points called in-process: the entry points the installer
// never calls, binary values, seeding, and two processes changing one profile.
#include "standins/desklib/desk_exports.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/paths.h"
#include "platform/testing/test_machine.h"
#include "standins/desklib/profile_file.h"

namespace {

// The tests call the entry points in-process on profiles of a test machine and check the outcome
// through the query calls or by reading the file directly. SetUp creates the directory and seeds
// handles -1 and -2, on which the tests depend. The library's seeded paths and handle table are
// process-wide and outlast a fixture, so each test seeds again. The profile files need not exist
// beforehand, because the first change creates them.
class DeskEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.MakeDir("C:\\KYR");
        ASSERT_EQ(DSKSEEDINI(kUser, kSystem), 1u);
    }

    // The bytes DSKGETSTRING (or DSKLISTTITLES) placed, or "<none>" for a result of 0.
    static std::string Placed(char* buffer, uint32_t length) {
        // Building the string from the length keeps embedded NULs, so comparisons cover
        // terminators too.
        return length == 0 ? "<none>" : std::string(buffer, length);
    }
    std::string Get(int32_t handle, const char* application, const char* key) {
        char buffer[260];
        return Placed(buffer, DSKGETSTRING(handle, application, key, nullptr, buffer, sizeof buffer));
    }
    std::string Titles(int32_t handle, const char* group, uint32_t* count = nullptr) {
        char buffer[260];
        return Placed(buffer, DSKLISTTITLES(handle, group, buffer, sizeof buffer, count));
    }
    DeskProfile ReadUser() {
        DeskProfile profile;
        bool existed = false;
        std::string why;
        // A missing file also reads without error, as an empty profile; existed is not checked
        // here.
        EXPECT_EQ(ReadProfileFile(kUser, profile, existed, why), 0u) << why;
        return profile;
    }

    static constexpr const char* kUser = "C:\\KYR\\KYR.INI";
    static constexpr const char* kSystem = "C:\\KYR\\KYRSYS.INI";
    kyr::testing::TestMachine machine_;
};

TEST_F(DeskEntryPoints, GroupsHoldProgramsInTheProfile) {
    int32_t games = DSKNEWGROUP(-1, "Games", 0x01);
    ASSERT_GT(games, 0);
    // Titles match without regard to case, so this adds a second handle to the same group and
    // leaves the stored flags alone.
    int32_t again = DSKNEWGROUP(-1, "GAMES", 0x02);
    ASSERT_GT(again, 0) << "an existing group opens";
    EXPECT_EQ(DSKNEWGROUP(0, "Other", 0), 0) << "handle 0 changes nothing";
    EXPECT_EQ(DSKNEWGROUP(-1, "", 0), 0) << "a group needs a title";

    EXPECT_EQ(DSKADDPROG(games, "Chess", "C:\\CHESS.EXE"), 1u);
    EXPECT_EQ(DSKADDPROG(again, "chess", "C:\\OTHER.EXE"), 0u) << "the title is taken";
    EXPECT_EQ(DSKCHGPROG(games, "Chess", "C:\\CHESS2.EXE"), 1u);
    EXPECT_EQ(DSKCHGPROG(games, "Go", "C:\\GO.EXE"), 0u) << "no such program";
    EXPECT_EQ(DSKADDPROG(games, "Go", "C:\\GO.EXE"), 1u);

    uint32_t count = 0;
    EXPECT_EQ(Titles(-1, nullptr, &count), std::string("Games\0\0", 7));
    EXPECT_EQ(count, 1u);
    // Handle 0 reads the user file and then the system file, which is still missing and adds no
    // names. The length is 5+1 for Chess, 2+1 for Go and 1 for the closing NUL, 10 in all.
    EXPECT_EQ(Titles(0, "games", &count), std::string("Chess\0Go\0\0", 10));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Get(-1, "DSK_GROUP:Games", "Chess"), std::string("C:\\CHESS2.EXE", 14));
    EXPECT_EQ(Get(-1, "DSK_GROUPS", "Games"), std::string("\x01", 2)) << "the first flags stay";
    // FilesToRead gives no file for a handle that carries a group, so the query returns 0.
    EXPECT_EQ(Get(games, "DSK_GROUPS", "Games"), "<none>") << "a group handle is not a profile";

    EXPECT_EQ(DSKDROPPROG(games, "Chess"), 1u);
    EXPECT_EQ(DSKDROPPROG(games, "Chess"), 0u);
    EXPECT_EQ(DSKDROPGROUP(-1, "Games"), 1u);
    EXPECT_EQ(DSKDROPGROUP(-1, "Games"), 0u);
    // The handle is still in the table, but SetProgram looks for the group in the file during the
    // change and refuses when it is gone.
    EXPECT_EQ(DSKADDPROG(games, "Chess", "C:\\CHESS.EXE"), 0u) << "the group is gone";
    EXPECT_EQ(Titles(-1, nullptr), "<none>");
    // Go was still in the group when it was dropped, so an empty profile shows that both its
    // program list and the emptied DSK_GROUPS entry were removed.
    EXPECT_TRUE(ReadUser().applications.empty()) << "the programs went with the group";

    EXPECT_EQ(DSKCLOSEPRF(games), 1u);
    EXPECT_EQ(DSKCLOSEPRF(games), 0u);
    EXPECT_EQ(DSKCLOSEPRF(again), 1u);
}

TEST_F(DeskEntryPoints, DataValuesKeepTheirBytes) {
    const char data[] = {'\x01', '\x02', '\0', '\x03'};
    ASSERT_EQ(DSKPUTDATA(-1, "BIN", "K", data, sizeof data), 1u);
    // The pointers lead into a temporary profile that lives only until this comparison ends, so
    // they must not be kept.
    EXPECT_EQ(FindKey(*FindApplication(ReadUser(), "BIN"), "K")->value, std::string(data, sizeof data));
    EXPECT_EQ(Get(-1, "BIN", "K"), std::string("\x01\x02\0", 3)) << "read as text: up to the first NUL";
    // Null data means removal whatever the length, and removing the last key takes the application
    // with it.
    ASSERT_EQ(DSKPUTDATA(-1, "BIN", "K", nullptr, 0), 1u);
    EXPECT_EQ(FindApplication(ReadUser(), "BIN"), nullptr);
}

TEST_F(DeskEntryPoints, SeededPathsAreQualifiedAndBadCallsFail) {
    // Disk 3 is C:, which completes the seeded paths below that have no drive letter.
    ASSERT_EQ(kyr::SetDefaultDisk(3), 0u);
    ASSERT_EQ(DSKSEEDINI("\\KYR\\U.INI", "\\KYR\\S.INI"), 1u);
    ASSERT_EQ(DSKPUTSTRING(-1, "A", "K", "v"), 1u);
    EXPECT_TRUE(machine_.Exists("C:\\KYR\\U.INI"));
    EXPECT_FALSE(machine_.Exists("C:\\KYR\\S.INI"));

    char buffer[16];
    // A failed seeding assigns neither path, so handle -1 still leads to U.INI and the next calls
    // fail because of their own arguments.
    EXPECT_EQ(DSKSEEDINI(nullptr, kSystem), 0u);
    EXPECT_EQ(DSKPUTSTRING(-1, nullptr, "K", "v"), 0u);
    EXPECT_EQ(DSKPUTSTRING(-1, "", "K", "v"), 0u);
    EXPECT_EQ(DSKPUTSTRING(-1, "A", "", "v"), 0u);
    EXPECT_EQ(DSKPUTSTRING(12345, "A", "K", "v"), 0u);
    // The default is placed only after at least one profile was read, so a bad handle gives 0 even
    // with a default.
    EXPECT_EQ(DSKGETSTRING(12345, "A", "K", "dflt", buffer, sizeof buffer), 0u);
    EXPECT_EQ(DSKGETSTRING(-1, "A", "K", nullptr, buffer, 0), 0u);
    EXPECT_EQ(DSKGETSTRING(-1, "A", "K", nullptr, nullptr, 16), 0u);
    EXPECT_EQ(DSKOPENPRF(0, nullptr), 0);
    EXPECT_EQ(DSKOPENPRF(0, "C:\\KYR"), 0) << "a directory is no profile";
    EXPECT_EQ(DSKCLOSEPRF(-1), 0u);
}

TEST_F(DeskEntryPoints, ListsOnlyHoldWholeNames) {
    ASSERT_EQ(DSKPUTSTRING(-1, "A", "FIRST", "1"), 1u);
    ASSERT_EQ(DSKPUTSTRING(-1, "A", "SECOND", "2"), 1u);
    char buffer[16];
    // FIRST needs 5+2 bytes and fits in 10, which leaves 4; SECOND needs 8 and is left out whole.
    // The closing NUL brings the result to 7.
    EXPECT_EQ(Placed(buffer, DSKGETSTRING(-1, "A", nullptr, nullptr, buffer, 10)), std::string("FIRST\0\0", 7));
    // With 3 bytes not even FIRST fits, so only the closing NUL is placed.
    EXPECT_EQ(Placed(buffer, DSKGETSTRING(-1, "A", nullptr, nullptr, buffer, 3)), std::string("\0", 1));
}

// Two processes set many keys of one profile at the same time; the file's lock and the
// replacement by rename must keep every key of both.
TEST_F(DeskEntryPoints, TwoProcessesChangingOneProfileLoseNothing) {
    constexpr int kKeys = 150;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        // Each child gets its own copy of the seeded paths and the call lock, so only the profile
        // file's own locking keeps the two writers apart.
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            // The second writer goes through an opened handle of the same file.
            int32_t handle = child == 0 ? -1 : DSKOPENPRF(0, kUser);
            int failures = handle == 0 ? kKeys : 0;
            for (int i = 0; handle != 0 && i < kKeys; ++i) {
                std::string key = "KEY" + std::to_string(child) + "_" + std::to_string(i);
                // Failures are counted and passed on in the exit code, because a failed
                // expectation in a child would not reach the parent's test result.
                if (DSKPUTSTRING(handle, "SHARED", key.c_str(), key.c_str()) != 1) ++failures;
            }
            // Leaving through _exit keeps the child from running the rest of this test, its
            // teardown and the tests after it.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    // The profile is held in a variable because shared and found point into it.
    const DeskProfile profile = ReadUser();
    const DeskApplication* shared = FindApplication(profile, "SHARED");
    ASSERT_NE(shared, nullptr);
    // Key names differ between the writers, so 300 keys means that neither overwrote the other's
    // changes.
    EXPECT_EQ(shared->keys.size(), 2u * kKeys);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kKeys; ++i) {
            std::string key = "KEY" + std::to_string(child) + "_" + std::to_string(i);
            const DeskKey* found = FindKey(*shared, key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(found->value, key + '\0');
        }
}

}  // namespace
