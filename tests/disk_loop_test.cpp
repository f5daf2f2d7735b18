// Scenario tests of the disk loop: source subdirectories, diskette prompts, profile search
// failures and the one-installer-per-machine rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scenario.h"

namespace {

using scenario::Lines;
using scenario::StepLines;
using scenario::Joined;
using scenario::HasLine;

// Tests that run the installer more than once on one machine empty this file before each run, so
// their checks see only the lines of the latest run.
const char kLog[] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
// Each test writes the catalogue it needs. The number before the first key says how many disks
// follow, and each disk takes five fields: the key, an empty field, the name shown in the prompt,
// the subdirectory word and another empty field. So "VGA 0 2" is followed by two groups of five.
const std::string kCatalog = "C:\\KYR\\INSTALL\\TEST.DSC";

// The body goes in unchanged straight after the title line, so it has to bring its own section
// headers and CR LF line ends.
std::string Profile(const std::string& key, const std::string& body = "") {
    return ":KEY\r\n" + key + "\r\n:TITLE\r\nTest profile\r\n" + body;
}

// True when `expected` appear in `lines` in this order (other lines may stand between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // The search resumes behind the last match, so an entry that stands twice in `expected` needs
    // two separate log lines. Lines are compared whole, not by prefix.
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) return false;
        // Without this step one "After TransferNextDisk:0" in the log would satisfy two expected
        // ones, and a two-disk test would pass after a single disk.
        ++at;
    }
    return true;
}

// The rows of the last screen a trace shows, as code points per row (without the '|').
std::vector<std::u32string> LastScreen(const std::string& trace) {
    std::vector<std::u32string> rows;
    // A trace holds one screen after another, and the last heading gives the state at the time of
    // reading. With no screen yet the result is empty, so check the row count before indexing a
    // row.
    size_t at = trace.rfind("screen ");
    if (at == std::string::npos) return rows;
    std::vector<std::string> lines;
    for (size_t start = trace.find('\n', at) + 1; start < trace.size();) {
        size_t end = trace.find('\n', start);
        std::string line = trace.substr(start, end - start);
        // A screen's rows are the unbroken run of lines that start with '|'; the first other line
        // belongs to the next trace entry.
        if (line.empty() || line[0] != '|') break;
        std::u32string row;
        for (size_t i = 1; i < line.size();) {
            unsigned char c = line[i];
            // The lead byte of a UTF-8 sequence gives its length. The bytes E2 95 94 have length
            // 3: the lead keeps its low four bits, 2, and the two following bytes add six bits
            // each, 15 and 14 in hex, which makes U+2554, one frame corner. Decoding makes an
            // index into a row a screen column.
            int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = length == 1 ? c : c & (0x7F >> length);
            for (int k = 1; k < length; ++k) cp = cp << 6 | (line[i + k] & 0x3F);
            row += cp;
            i += length;
        }
        rows.push_back(row);
        // The last row may lack its line end. Going on would set `start` to npos + 1, which is 0,
        // and read the trace again from its beginning.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

// Widens each char to one code point, which is right for ASCII only. Frame characters in the
// expectations are therefore written as U"" literals.
std::u32string U(const std::string& ascii) {
    return std::u32string(ascii.begin(), ascii.end());
}

// Counts how often an event stands in the trace so far. Background tests poll this number to learn
// that the installer has reached a given prompt.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// GoogleTest builds a new fixture object for each test, so no test sees the drives, files or log
// of another.
class DiskLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sources on this drive are searched without a diskette prompt, so the tests that name it
        // can run the installer in the foreground to its end.
        machine.AddDrive('D', "fixed");
    }
    // Reads the log anew on each call. The step lines leave out the closing "Vidmount Run Ended"
    // line, so tests that check that line use Lines on the raw log instead.
    std::vector<std::string> Log() const { return StepLines(machine.Read(kLog)); }
    scenario::Machine machine;
};

TEST_F(DiskLoopTest, TwoDisksRunFromTheirSubdirectoriesInOrder) {
    machine.Write(kCatalog, "VGA2 \"\" VGA 0 2 KEY1 \"\" \"DISK 1\" DISK1 \"\" KEY2 \"\" \"DISK 2\" DISK2 \"\"\n");
    // Each key stands in one subdirectory only, so the run can succeed only if each disk is
    // searched for in its own place.
    machine.Write("D:\\DRV\\DISK1\\ONE.DSP", Profile("KEY1"));
    machine.Write("D:\\DRV\\DISK2\\TWO.DSP", Profile("KEY2"));

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});

    ASSERT_EQ(run.exitCode, 0) << run.err << Joined(Log());
    EXPECT_TRUE(InOrder(Log(), {"Vidmount Successful Init", "Source Drive->D:\\DRV", "Ready For TransferNextDisk",
                                "Start of TransferNextDisk", "Start of GetMatchingDsps",
                                "SweepOpen Name D:\\DRV\\DISK1\\*.DSP", "After TransferNextDisk:0",
                                "Ready For TransferNextDisk", "Start of TransferNextDisk", "Start of GetMatchingDsps",
                                "SweepOpen Name D:\\DRV\\DISK2\\*.DSP", "After TransferNextDisk:0",
                                "Vidmount After Child Application"}))
        << Joined(Log());
}

TEST_F(DiskLoopTest, SecondaryAdapterDisksFollowWithoutTheirOwnLoopLines) {
    // One disk comes from the primary adapter's entry and one from the secondary's, unlike the
    // test above, where a single entry lists both.
    machine.Write(kCatalog,
                  "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n"
                  "SVGA1 \"\" SVGA 0 1 KEY2 \"\" \"DISK 2\" DISK2 \"\"\n");
    machine.Write("D:\\DRV\\DISK1\\ONE.DSP", Profile("KEY1"));
    machine.Write("D:\\DRV\\DISK2\\TWO.DSP", Profile("KEY2"));

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:SVGA", "/S:D:\\DRV"});

    ASSERT_EQ(run.exitCode, 0) << run.err << Joined(Log());
    std::vector<std::string> log = Log();
    EXPECT_TRUE(InOrder(log, {"Ready For TransferNextDisk", "Start of TransferNextDisk",
                              "SweepOpen Name D:\\DRV\\DISK1\\*.DSP", "After TransferNextDisk:0",
                              "Start of TransferNextDisk", "SweepOpen Name D:\\DRV\\DISK2\\*.DSP",
                              "Vidmount After Child Application"}))
        << Joined(log);
    // Both disks log their start, but only the primary one is framed by the Ready and After lines.
    // The order check above would let extra lines through, so the counts pin this down.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Start of TransferNextDisk"), 2) << Joined(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Ready For TransferNextDisk"), 1) << Joined(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "After TransferNextDisk:0"), 1) << Joined(log);
}

TEST_F(DiskLoopTest, SubdirectoryWordWithBlankIsLookedForWithUnderscore) {
    // The quotes keep the blank inside one field. The directory written below carries the
    // underscore, and the log must show that name.
    machine.Write(kCatalog, "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" \"DISPLAY 1\" \"\"\n");
    machine.Write("D:\\DRV\\DISPLAY_1\\ONE.DSP", Profile("KEY1"));

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});

    ASSERT_EQ(run.exitCode, 0) << Joined(Log());
    EXPECT_TRUE(InOrder(Log(), {"SweepOpen Name D:\\DRV\\DISPLAY_1\\*.DSP", "After TransferNextDisk:0"}))
        << Joined(Log());
}

TEST_F(DiskLoopTest, SubdirectoryThatDoesNotFitAPathIsNotCutToAnotherOne) {
    // The source directory and the disk's subdirectory together exceed 259 characters; cut
    // at 259 they would name the directory PREFIXOFTHEDISK, which holds a wrong profile.
    const std::string source = "D:\\" + std::string(240, 'S');
    // The source has 3 + 240 = 243 characters, which leaves 259 - 243 - 1 = 15 after the
    // backslash, exactly the length of PREFIXOFTHEDISK. The full word has 19 characters and would
    // make 263. Changing the source length or the word shifts this cut.
    const std::string cut = std::string("PREFIXOFTHEDISK").substr(0, 259 - source.size() - 1);
    machine.Write(kCatalog, "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" PREFIXOFTHEDISKWORD \"\"\n");
    // The matching profile lies in the source directory itself, because a subdirectory that does
    // not fit is passed over and the search takes place there.
    machine.Write(source + "\\ONE.DSP", Profile("KEY1"));
    machine.Write(source + "\\" + cut + "\\TWO.DSP", Profile("OTHERKEY"));

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:" + source});

    EXPECT_EQ(run.exitCode, 0) << Joined(Log());
    EXPECT_TRUE(InOrder(Log(), {"SweepOpen Name " + source + "\\*.DSP", "After TransferNextDisk:0"}))
        << Joined(Log());
}

TEST_F(DiskLoopTest, InvalidSourcesAreLoggedAndTheLoopGoesOn) {
    // Drive B exists but is not ready, while drive Q in the last case is never added; the two must
    // give different messages.
    machine.AddDrive('B', "removable", false);
    machine.Write(kCatalog, "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n");
    struct Case {
        const char* source;
        const char* logged;
    } cases[] = {
        {"/S:D:\\DR*", "The source directory is not valid."},
        {"/S:\\\\SERVER\\SHARE", "The source directory is not valid."},
        {"/S:B:\\DRV", "The source drive is not ready."},
        {"/S:Q:\\DRV", "The drive specified does not exist."},
    };
    for (const Case& c : cases) {
        // Without this a later case could pass on the lines an earlier one left behind, since the
        // first two cases expect the same message.
        machine.Write(kLog, "");
        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", c.source});
        EXPECT_EQ(run.exitCode, 23) << c.source;   // finished, but the disk was not installed
        std::vector<std::string> log = Log();
        EXPECT_TRUE(InOrder(log, {"Start of TransferNextDisk", c.logged, "After TransferNextDisk:653",
                                  "Vidmount After Child Application"}))
            << c.source << "\n" << Joined(log);
        ASSERT_FALSE(log.empty());
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the rest of the line, with the source directory and the reason, open.
        EXPECT_EQ(log.back().rfind("Vidmount finished, but not everything was installed: the disk DISK1 (source "
                                   "directory ",
                                   0),
                  0u)
            << log.back();
        // The source is rejected before any profile search begins.
        EXPECT_EQ(std::count(log.begin(), log.end(), "Start of GetMatchingDsps"), 0) << c.source;
    }
}

TEST_F(DiskLoopTest, FirstDiskWithoutProfileEndsTheRunBeforeTheSecond) {
    machine.Write(kCatalog, "VGA2 \"\" VGA 0 2 KEY1 \"\" \"DISK 1\" DISK1 \"\" KEY2 \"\" \"DISK 2\" DISK2 \"\"\n");
    // The first disk's directory is readable but holds the wrong key, which ends the run with 12.
    // An invalid source, as in the test above, skips the disk and lets the run finish with 23.
    machine.Write("D:\\DRV\\DISK1\\ONE.DSP", Profile("OTHERKEY"));
    machine.Write("D:\\DRV\\DISK2\\TWO.DSP", Profile("KEY2"));

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});

    EXPECT_EQ(run.exitCode, 12);
    std::vector<std::string> log = Log();
    EXPECT_EQ(log.back(), "A display profile (.DSP) could not be found in the source directory.") << Joined(log);
    // The second disk has a matching profile, so a loop that went on would show up here as a
    // second start.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Start of TransferNextDisk"), 1) << Joined(log);
}

// A profile that is not valid, or a key that no profile carries, is reported with the line at
// fault: the file, its line number and the reason, or the key looked for and the keys there.
TEST_F(DiskLoopTest, ProfileFaultsNameTheirLine) {
    const std::string kNotValid = "The file, D:\\DRV\\DISK1\\ONE.DSP, is not a valid profile control file.";
    const std::string kAt = "The profile D:\\DRV\\DISK1\\ONE.DSP, line ";
    const std::string kNoKey =
        "no profile in D:\\DRV\\DISK1 has the key \"KEY1\"; its profiles have: ONE.DSP the key \"KYE1\"";
    struct Case {
        const char* name;
        std::string profile;
        std::vector<std::string> lines;   // the lines at the end of the log, before its last
        // Left empty when the cause is simply the first two log lines joined by a blank; the loop
        // then fills it in. The key typo case gives its own, because its log begins with the
        // profile that was passed over.
        std::string cause;                // of the run's last line and its result
        const char* diskResult;
    } cases[] = {
        {"unknown section keyword", ":KEY\r\nKEY1\r\n\r\n* files\r\n:FILEZ\r\nA.DLL C:\\\r\n",
         {kNotValid, kAt + "5: unknown section keyword \":FILEZ\"."}, "", "not valid"},
        {"unknown qualifier", ":KEY\r\nKEY1\r\n:CONFIG :MODE WINDOZE\r\nSET A=1\r\n",
         {kNotValid, kAt + "3: unknown qualifier \"WINDOZE\"."}, "", "not valid"},
        {"qualifier without :MODE", ":KEY\r\nKEY1\r\n:CONFIG WINDOWS\r\n",
         {kNotValid, kAt + "3: \"WINDOWS\" where :MODE and a qualifier were expected."}, "", "not valid"},
        {"line before the first header", "KEY1\r\n:KEY\r\nKEY1\r\n",
         {kNotValid, kAt + "1: a line before the first section header."}, "", "not valid"},
        {"over-long line", ":KEY\r\nKEY1\r\n:CONFIG\r\nSET A=" + std::string(1100, 'x') + "\r\n",
         {kNotValid, kAt + "4: the line is longer than 1023 characters."}, "", "not valid"},
        {"key typo", ":KEY\r\nKYE1\r\n",
         {"Vidmount Profile passed over: D:\\DRV\\DISK1\\ONE.DSP with the key \"KYE1\"", "SweepStep Failed:18",
          "Vidmount Profile not found: " + kNoKey, "Return code from GetMatchingdsps:-1",
          "A display profile (.DSP) could not be found in the source directory."},
         kNoKey, "no profile"},
    };
    machine.Write(kCatalog, "VGA1 \"\" VGA 0 1 KEY1 \"\" \"DISK 1\" DISK1 \"\"\n");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cause.empty()) c.cause = c.lines[0] + " " + c.lines[1];
        machine.Write(kLog, "");
        // Every case overwrites the same file, so the directory holds one profile at a time and
        // the list of keys found there has one entry.
        machine.Write("D:\\DRV\\DISK1\\ONE.DSP", c.profile);
        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\DRV"});
        EXPECT_EQ(run.exitCode, 12) << run.err;
        std::vector<std::string> log = Lines(machine.Read(kLog));
        // Guards the iterator arithmetic below: the expected lines plus the closing line must be
        // there. The key typo case has five lines and so needs at least six.
        ASSERT_GE(log.size(), c.lines.size() + 1);
        const std::string last = log.back();
        log.pop_back();
        // Compares the tail of the log exactly, without gaps, so that no other line may stand
        // between the fault and the end of the run.
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(c.lines.size()), log.end()), c.lines)
            << Joined(log);
        // The same cause must appear in the log's closing line and in the result file, so a change
        // to its wording has to reach both.
        EXPECT_NE(last.find(": exit code 12, failed: " + c.cause), std::string::npos) << last;
        const nlohmann::json result = nlohmann::json::parse(machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.JSON"));
        EXPECT_EQ(result["cause"], c.cause);
        EXPECT_EQ(result["disks"][0]["result"], c.diskResult);
    }
}

// Runs without a source argument, so the installer looks in drive A. The trace file is how a test
// follows an installer that is still running.
class DisketteTest : public DiskLoopTest {
protected:
    void SetUp() override {
        DiskLoopTest::SetUp();
        // The prompt shows "Display Disk 1", but the volume label is compared with the next field,
        // "DISPLAY 1".
        machine.Write(kCatalog, "VGA1 \"\" VGA 0 1 KEY1 \"\" \"Display Disk 1\" \"DISPLAY 1\" \"\"\n");
        trace = machine.Dir() + "/trace.txt";
    }
    std::string Trace() const { return scenario::ReadHostFile(trace); }
    // Puts a diskette with that volume label and the disk's profile into drive A. The label
    // comes last: the installer looks at the drive while it waits.
    void InsertDiskette(const std::string& label) {
        // The profile always has the right key, so a diskette put in with the wrong label can be
        // refused only for its label.
        machine.Write("A:\\ONE.DSP", Profile("KEY1"));
        machine.Write("A:\\.label", label + "\n");
    }
    std::string trace;
};

TEST_F(DisketteTest, PromptRepeatsUntilTheRightDisketteIsIn) {
    std::unique_ptr<scenario::Background> run =
        machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None"}, {{"KYR_TRACE", trace}});

    // The wait-key entry means that the prompt is up and the installer is waiting; before that the
    // screen could not be checked reliably.
    ASSERT_TRUE(scenario::WaitFor([&] { return Count(Trace(), "wait-key") == 1; })) << Trace();
    std::string first = Trace();
    EXPECT_NE(first.find("beep 1200 175"), std::string::npos);
    std::vector<std::u32string> screen = LastScreen(first);
    ASSERT_EQ(screen.size(), 25u) << first;
    // Text is centred on 80 columns: "Vidmount" has 8 characters, so it starts at (80 - 8) / 2 =
    // 36.
    EXPECT_EQ(screen[2].find(U("Vidmount")), 36u);
    // The frame spans columns 8 to 71: a corner, 62 bars and a corner make 64 characters.
    EXPECT_EQ(screen[5].substr(8, 64), U"\u2554" + std::u32string(62, U'\u2550') + U"\u2557");
    EXPECT_EQ(screen[13].substr(8, 64), U"\u255A" + std::u32string(62, U'\u2550') + U"\u255D");
    std::string prompt = "Insert the diskette with the following label into drive A:";
    EXPECT_EQ(screen[7].find(U(prompt)), (80 - prompt.size()) / 2);
    EXPECT_EQ(screen[9].find(U("Display Disk 1")), (80 - 14) / 2u);
    // An odd remainder rounds down: 80 - 17 = 63, and half of that gives column 31.
    EXPECT_EQ(screen[11].find(U("Then press Enter.")), (80 - 17) / 2u);
    EXPECT_EQ(screen[7][8], U'\u2551');
    EXPECT_EQ(screen[7][71], U'\u2551');

    InsertDiskette("WRONG DISK");
    run->Send("x");   // the wrong diskette: a beep and the prompt again
    ASSERT_TRUE(scenario::WaitFor([&] { return Count(Trace(), "wait-key") == 2; })) << Trace();
    EXPECT_EQ(Count(Trace(), "beep 1200 175"), 2u);

    // The right diskette goes on without a key: the drive is looked at again every second.
    // The volume label is compared without regard to case.
    InsertDiskette("display 1");
    scenario::RunResult result = run->Wait();
    EXPECT_EQ(result.exitCode, 0) << Joined(Log());
    // Still two: the right diskette was accepted without a third prompt.
    EXPECT_EQ(Count(Trace(), "wait-key"), 2u);
    EXPECT_TRUE(InOrder(Log(), {"SweepOpen Name A:\\*.DSP", "After TransferNextDisk:0"})) << Joined(Log());
    EXPECT_NE(Trace().find("exit 0"), std::string::npos);
}

TEST_F(DisketteTest, DisketteAfterASubdirectoryDiskIsPromptedFor) {
    machine.Write(kCatalog, "VGA2 \"\" VGA 0 2 KEY1 \"\" \"Disk One\" DISK1 \"\" KEY2 \"\" \"Disk Two\" \"DISPLAY 2\" \"\"\n");
    // This label fits neither disk. The first disk is accepted for its subdirectory alone, and the
    // second has to ask.
    InsertDiskette("FIRST");
    machine.Write("A:\\ONE.DSP", "");   // only the subdirectory holds the first disk's profile
    machine.Write("A:\\DISK1\\ONE.DSP", Profile("KEY1"));
    std::unique_ptr<scenario::Background> run =
        machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None"}, {{"KYR_TRACE", trace}});

    // The first disk runs from A:\DISK1; the second asks for its own diskette.
    ASSERT_TRUE(scenario::WaitFor([&] { return Count(Trace(), "wait-key") == 1; })) << Joined(Log()) << Trace();
    EXPECT_NE(LastScreen(Trace())[9].find(U("Disk Two")), std::u32string::npos);
    // Takes the whole first diskette out, so neither DISK1 nor the old label remains when the
    // second one is written.
    std::filesystem::remove_all(machine.Host("A:\\"));
    machine.Write("A:\\TWO.DSP", Profile("KEY2"));
    machine.Write("A:\\.label", "DISPLAY 2\n");   // no key: the drive is looked at again

    EXPECT_EQ(run->Wait().exitCode, 0) << Joined(Log());
    EXPECT_TRUE(InOrder(Log(), {"SweepOpen Name A:\\DISK1\\*.DSP", "After TransferNextDisk:0",
                                "SweepOpen Name A:\\*.DSP", "After TransferNextDisk:0"}))
        << Joined(Log());
}

TEST_F(DisketteTest, FixedDriveNeverPrompts) {
    // The text must match the machine's configuration exactly, comment included, or drive A would
    // not become a fixed drive.
    machine.ReplaceInConf("path = \"drive_a\"   # absent: no diskette in the drive\ntype = \"removable\"",
                          "path = \"drive_a\"\ntype = \"fixed\"");
    // No volume label is written: on a fixed drive the run succeeds without one.
    machine.Write("A:\\ONE.DSP", Profile("KEY1"));

    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None"}, "", {{"KYR_TRACE", trace}});

    EXPECT_EQ(run.exitCode, 0) << Joined(Log());
    EXPECT_EQ(Trace().find("wait-key"), std::string::npos) << Trace();
    EXPECT_EQ(Trace().find("beep"), std::string::npos) << Trace();
    EXPECT_TRUE(InOrder(Log(), {"SweepOpen Name A:\\*.DSP", "After TransferNextDisk:0"})) << Joined(Log());
    // The last screen is the please-wait panel: frame from column 8, "Please Wait" from 34.
    std::vector<std::u32string> screen = LastScreen(Trace());
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[5][8], U'\u2554');
    // "Please Wait" has 11 characters, so it starts at 69 / 2 = 34, rounded down; the 26
    // characters of the line above it start at 54 / 2 = 27.
    EXPECT_EQ(screen[11].find(U("Please Wait")), 34u);
    EXPECT_EQ(screen[9].find(U("Installing Display Drivers")), 27u);
}

TEST_F(DisketteTest, SecondInstallerOnTheMachineEndsWithExitCode8) {
    std::unique_ptr<scenario::Background> first =
        machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"), {"/PK:VGA", "/SK:None"}, {{"KYR_TRACE", trace}});
    // The first installer must be known to be running before the second starts, otherwise the two
    // would race and either could be the one turned away.
    ASSERT_TRUE(scenario::WaitFor([&] { return Count(Trace(), "wait-key") == 1; })) << Trace();

    scenario::RunResult second = machine.Vidbatch({"/PK:VGA", "/SK:None", "/S:D:\\NOWHERE"});

    EXPECT_EQ(second.exitCode, 8);
    // The refused second run must leave the first one waiting undisturbed. No diskette ever comes
    // in this test, so the first is then ended by force.
    EXPECT_FALSE(first->Finished());
    first->Kill();
}

// Nobody at a keyboard (standard input at its end): the wait ends at its limit, the disk is
// skipped as one that could not be read, and the run ends as an incomplete install whose log
// and result name the volume label the drive needs.
TEST_F(DisketteTest, WaitWithoutKeyboardEndsAtItsLimitAndSkipsTheDisk) {
    scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None"}, "", {{"VIDMOUNT_WAIT", "1"}});

    EXPECT_EQ(run.exitCode, 23) << run.err << machine.Read(kLog);
    const std::vector<std::string> log = Lines(machine.Read(kLog));
    // One text is expected in four places: the skip line, the summary line, the closing line and
    // the result file.
    const std::string cause = "the diskette with the volume label DISPLAY 1 did not come into drive A: within 1 seconds";
    EXPECT_TRUE(InOrder(log, {"waiting for the diskette Display Disk 1 (volume label DISPLAY 1) in drive A: (at most 1 "
                              "seconds)",
                              "Vidmount skipped the disk DISPLAY 1: " + cause + ".", "Vidmount After Child Application",
                              "Vidmount finished, but not everything was installed: the disk DISPLAY 1 (" + cause + ")"}))
        << Joined(log);
    EXPECT_EQ(log.back().rfind("Vidmount Run Ended ", 0), 0u);
    EXPECT_NE(log.back().find(": exit code 23, incomplete: the disk DISPLAY 1 (" + cause + ")"), std::string::npos)
        << log.back();
    // The skipped disk was never searched.
    EXPECT_FALSE(HasLine(log, "Start of TransferNextDisk")) << Joined(log);
    const nlohmann::json result = nlohmann::json::parse(machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.JSON"));
    EXPECT_EQ(result["outcome"], "incomplete");
    // The whole array is compared, so an extra disk or an extra field fails the test; the order of
    // the keys does not matter.
    EXPECT_EQ(result["disks"], nlohmann::json::parse(R"([{"pass": "primary", "disk": "DISPLAY 1", "source": "A:\\",
                                                          "profiles": [], "result": "skipped"}])"));
    // The inner braces become one object with two keys, and json::array keeps the outer level a
    // list with that single entry.
    EXPECT_EQ(result["undone"], nlohmann::json::array({{{"what", "the disk DISPLAY 1"}, {"cause", cause}}}));
}

// The diskette that comes before the limit is taken as ever.
TEST_F(DisketteTest, DisketteThatComesBeforeTheLimitIsTaken) {
    std::unique_ptr<scenario::Background> run = machine.Start(machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE"),
                                                              {"/PK:VGA", "/SK:None"},
                                                              {{"KYR_TRACE", trace}, {"VIDMOUNT_WAIT", "60"}});
    ASSERT_TRUE(scenario::WaitFor([&] { return Count(Trace(), "wait-key") == 1; })) << Trace();
    // The limit is logged when the wait begins, so the line can be read while the installer is
    // still waiting.
    EXPECT_TRUE(HasLine(Lines(machine.Read(kLog)),
                        "waiting for the diskette Display Disk 1 (volume label DISPLAY 1) in drive A: (at most 60 seconds)"))
        << machine.Read(kLog);
    // No key is sent: the installer finds the diskette by itself, well before its 60 seconds are
    // over.
    InsertDiskette("DISPLAY 1");

    EXPECT_EQ(run->Wait().exitCode, 0) << machine.Read(kLog);
    EXPECT_TRUE(InOrder(Log(), {"SweepOpen Name A:\\*.DSP", "After TransferNextDisk:0"})) << Joined(Log());
}

// A time setting that is no number of seconds it can take ends start-up before anything is
// changed.
TEST_F(DisketteTest, MalformedWaitSettingEndsStartUp) {
    // Each case sets one variable, and the values cover a word, a negative number, a trailing unit
    // and a number above the range. The lower bounds differ: 0 is allowed for VIDMOUNT_WAIT but
    // not for KYR_UNPACK_TIMEOUT.
    struct Case {
        const char* variable;
        const char* value;
        const char* range;
    } cases[] = {
        {"VIDMOUNT_WAIT", "soon", "0 to 604800"},
        {"VIDMOUNT_WAIT", "-5", "0 to 604800"},
        {"VIDMOUNT_WAIT", "10s", "0 to 604800"},
        {"VIDMOUNT_WAIT", "999999999", "0 to 604800"},
        {"KYR_UNPACK_TIMEOUT", "soon", "1 to 604800"},
        {"KYR_UNPACK_TIMEOUT", "0", "1 to 604800"},   // the unpack program would be ended at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        machine.Write(kLog, "");
        scenario::RunResult run = machine.Vidbatch({"/PK:VGA", "/SK:None"}, "", {{c.variable, c.value}});
        EXPECT_EQ(run.exitCode, 7);
        EXPECT_TRUE(InOrder(Lines(machine.Read(kLog)),
                            {std::string("Vidmount Setting Error: ") + c.variable + "=" + c.value +
                                 " is not a whole number of seconds from " + c.range + ".",
                             "Vidmount Init Error"}))
            << machine.Read(kLog);
        // The cases share one machine, so this also shows that none of the earlier ones left the
        // file behind.
        EXPECT_FALSE(machine.Exists("C:\\KYR\\INSTALL\\REINSTAL.INI"));
    }
}

}  // namespace
