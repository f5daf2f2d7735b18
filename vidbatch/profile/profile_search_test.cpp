// Tests of the profile search of a source directory: first match, stops on a malformed
// profile, no key, long keys and the :APPEND stop rule.
#include "vidbatch/profile/display_profile.h"

#include <cstring>

#include "vidbatch/profile/profile_fixture.h"

namespace {

// Runs GetMatchingDsps over .DSP files written to the test machine and checks its return code, the
// list it builds and the log it writes. Search hands the fixture's head and tail over by
// reference, so a profile found stays linked here after the call, and a second search in the same
// test appends behind the first. The destructor frees whatever the searches linked.
class ProfileSearchTest : public ProfileTest {
protected:
    ~ProfileSearchTest() override {
        while (head != nullptr) {
            // The link is read before the node is freed, since it cannot be read afterwards.
            DisplayProfile* next = head->next;
            FreeDisplayProfile(head);
            head = next;
        }
    }

    int32_t Search(const char* directory, const char* key) {
        return GetMatchingDsps(head, tail, directory, key);
    }

    DisplayProfile* head = nullptr;
    DisplayProfile* tail = nullptr;
};

TEST_F(ProfileSearchTest, TakesTheFirstMatchInDirectoryOrder) {
    // B.DSP is written first and its key also matches, yet A.DSP has to win: the order comes from
    // the directory sweep, not from the writes.
    machine.WriteFile("C:\\SRC\\B.DSP", ":KEY\r\nvga\r\n:CONFIG\r\nFROM=B\r\n");
    machine.WriteFile("C:\\SRC\\A.DSP", ":KEY\r\nVGA\r\n:CONFIG\r\nFROM=A\r\n");
    machine.WriteFile("C:\\SRC\\0.DSP", ":KEY\r\nXGA\r\n");
    EXPECT_EQ(Search("C:\\SRC", "VGA"), 0);
    ASSERT_NE(head, nullptr);
    // One node only: had the sweep gone on after A.DSP, B.DSP would have been linked behind it.
    EXPECT_EQ(head, tail);
    EXPECT_STREQ(head->pszPath, "C:\\SRC\\A.DSP");
    // The profile passed over is named with its key, then the one chosen.
    EXPECT_EQ(Log(), "Start of GetMatchingDsps\r\nSweepOpen Name C:\\SRC\\*.DSP\r\n"
                     "Vidmount Profile passed over: C:\\SRC\\0.DSP with the key \"XGA\"\r\n"
                     "Vidmount Profile chosen: C:\\SRC\\A.DSP with the key \"VGA\"\r\n");
}

TEST_F(ProfileSearchTest, MatchesWithoutRegardToCaseOrQualifiers) {
    g_state.usAdapterPass = 2;
    // The key stands under :MODE PRIMARY while the adapter pass is 2, and it must still match. The
    // BIDI line is written ahead of the plain :RUN line so that the move to the end shows.
    machine.WriteFile("C:\\SRC\\S.DSP", ":KEY :MODE PRIMARY\r\nSvga\r\n:RUN :MODE BIDI\r\nA\r\n:RUN\r\nB\r\n");
    EXPECT_EQ(Search("C:\\SRC\\", "SVGA"), 0);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->pszPath, "C:\\SRC\\S.DSP");
    // The chosen profile has its BIDI lines moved last.
    EXPECT_EQ(DescribeLines(head), (std::vector<std::string>{"6/1/1/Svga", "5/0/1/B", "5/16/1/A"}));
    // The directory was given with a trailing backslash; the pattern must still have a single one
    // before the file mask.
    EXPECT_NE(Log().find("SweepOpen Name C:\\SRC\\*.DSP\r\n"), std::string::npos);
}

TEST_F(ProfileSearchTest, MalformedProfileStopsTheSearch) {
    // A.DSP is met first and cannot be read, so the search returns the reader's code at once and
    // never gets to the matching B.DSP.
    machine.WriteFile("C:\\SRC\\A.DSP", "no header\r\n");
    machine.WriteFile("C:\\SRC\\B.DSP", ":KEY\r\nVGA\r\n");
    EXPECT_EQ(Search("C:\\SRC", "VGA"), MSG_INVALID_PROFILE);
    EXPECT_EQ(head, nullptr);
    // The path of the failing profile is left as the message insert.
    EXPECT_STREQ(g_state.szMsgInsert, "C:\\SRC\\A.DSP");
    EXPECT_EQ(Log(),
              "Start of GetMatchingDsps\r\nSweepOpen Name C:\\SRC\\*.DSP\r\n"
              "FileAttach Failed 690,ulAction:1\r\nReadDsp Failed :690\r\n");
}

TEST_F(ProfileSearchTest, NoMatchingProfileGivesMinusOne) {
    struct NoMatchCase {
        const char* what;
        const char* key;
        const char* content;   // of A.DSP; none: the directory holds no profile
        // Only the end of the log is compared. Code 18 comes from the step after the last profile,
        // or from the open itself when no file fits the pattern; both end as PROFILE_NOT_FOUND.
        const char* lastLog;
    };
    const NoMatchCase cases[] = {
        {"other key", "VGA", ":KEY\r\nXGA\r\n",
         "SweepStep Failed:18\r\nVidmount Profile not found: no profile in C:\\other key has the key \"VGA\"; its "
         "profiles have: A.DSP the key \"XGA\"\r\n"},
        {"disk without key", nullptr, ":KEY\r\nVGA\r\n",
         "SweepStep Failed:18\r\nVidmount Profile not found: no profile in C:\\disk without key has the key \"\"; "
         "its profiles have: A.DSP the key \"VGA\"\r\n"},
        {"profile without key", "VGA", ":TITLE\r\nVGA\r\n",
         "SweepStep Failed:18\r\nVidmount Profile not found: no profile in C:\\profile without key has the key "
         "\"VGA\"; its profiles have: A.DSP no key\r\n"},
        {"no profile at all", "VGA", nullptr,
         "SweepOpen Failed:18\r\nVidmount Profile not found: no profile in C:\\no profile at all has the key "
         "\"VGA\"; the directory has no profile (.DSP)\r\n"},
    };
    for (const NoMatchCase& c : cases) {
        // A directory for each case keeps one case's files out of the next one's sweep.
        const std::string directory = std::string("C:\\") + c.what;
        if (c.content != nullptr) {
            machine.WriteFile(directory + "\\A.DSP", c.content);
        } else {
            // The file makes the directory exist, which otherwise gives code 3 instead of 18, and
            // its matching key must not count without the .DSP extension.
            machine.WriteFile(directory + "\\A.TXT", ":KEY\r\nVGA\r\n");
        }
        machine.WriteFile(g_state.szLogFile, "");
        EXPECT_EQ(Search(directory.c_str(), c.key), PROFILE_NOT_FOUND) << c.what;
        EXPECT_EQ(head, nullptr) << c.what;
        const std::string log = Log();
        EXPECT_TRUE(log.ends_with(c.lastLog)) << c.what << ": " << log;
    }
}

TEST_F(ProfileSearchTest, MissingDirectoryGivesTheSearchCode) {
    // Only code 18 is turned into PROFILE_NOT_FOUND; another code from opening the sweep is
    // returned unchanged.
    EXPECT_EQ(Search("C:\\NOWHERE", "VGA"), 3);
    EXPECT_NE(Log().find("SweepOpen Failed:3\r\n"), std::string::npos);
}

TEST_F(ProfileSearchTest, LongKeysAreComparedWhole) {
    const std::string key70(70, 'K');
    machine.WriteFile("C:\\SRC\\A.DSP", ":KEY\r\n" + key70 + "\r\n");
    // The first 63 of the 70 characters are no match; a comparison cut at that length would accept
    // them.
    EXPECT_EQ(Search("C:\\SRC", key70.substr(0, 63).c_str()), PROFILE_NOT_FOUND);
    EXPECT_EQ(Search("C:\\SRC", key70.c_str()), 0);
    EXPECT_NE(head, nullptr);
}

TEST_F(ProfileSearchTest, AppendSectionEndsTheRunWithWindowsSupportAndResponseKeys) {
    machine.WriteFile("C:\\SRC\\A.DSP", ":KEY\r\nVGA\r\n:APPEND :MODE SECONDARY\r\nX.DRV C:\\WIN\r\n");
    g_state.ulEnvFlags = ENV_WINSUPPORT;
    g_state.ulKeySource = KEYS_FROM_RESPONSE_FILE;
    // The search runs in a child process because EndRun ends the process it is called in; head in
    // this process therefore stays null.
    EXPECT_EXIT(Search("C:\\SRC", "VGA"), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(Log(), "Start of GetMatchingDsps\r\nSweepOpen Name C:\\SRC\\*.DSP\r\n"
                     "Vidmount Profile chosen: C:\\SRC\\A.DSP with the key \"VGA\"\r\n"
                     "The profile C:\\SRC\\A.DSP has an :APPEND section, which is not carried out while the keys "
                     "come from the response file and Windows support is on.\r\n");

    struct KeepCase {
        uint32_t flags;
        uint32_t keySource;
    };
    // Each case drops one of the two conditions, so the :APPEND section no longer ends the run and
    // the profile is kept. Both finds end up in the same list.
    for (const KeepCase& c : {KeepCase{ENV_WINSUPPORT, KEYS_FROM_COMMAND_LINE}, KeepCase{0, KEYS_FROM_RESPONSE_FILE}}) {
        g_state.ulEnvFlags = c.flags;
        g_state.ulKeySource = c.keySource;
        EXPECT_EQ(Search("C:\\SRC", "VGA"), 0);
    }
}

}  // namespace
