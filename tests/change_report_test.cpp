// Scenario tests of the change report: kyrmachine snapshot, then a change of every kind on
// the machine, then kyrmachine diff; and the snapshot directory's own rules and faults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace fs = std::filesystem;

namespace {

using scenario::Machine;
using scenario::RunResult;

// 137, the shell's form of the exit status of a process ended by signal 9 (SIGKILL). A run that
// finished by itself gives another code, so comparing with this proves that the kill point was
// reached.
constexpr int kKilledExit = 128 + 9;
// The number of kill points a run passed is the size of the KYR_FAULT_COUNT file divided by this:
// 144 bytes are 3 points.
constexpr size_t kRecordSize = 48;   // one record of KYR_FAULT_COUNT

// The other helpers and the tests start the tool through here. It asserts nothing, so that a test
// can expect a failing exit code; env carries the KYR_FAULT_ variables of the kill test.
RunResult Kyrmachine(const Machine& machine, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
    return machine.Run(scenario::BinPath("kyrmachine"), args, "", env);
}

RunResult Snapshot(const Machine& machine, const std::string& out) {
    return Kyrmachine(machine, {"snapshot", machine.Dir(), out});
}

RunResult Diff(const Machine& machine, const std::string& out) {
    return Kyrmachine(machine, {"diff", machine.Dir(), out});
}

// Changes a key of KYRSYS.INI through the machine's own tool. ASSERT_EQ needs a function that
// returns void, and on failure it leaves only this helper: the failure is recorded, but the
// calling test runs on.
void Deskini(const Machine& machine, const std::vector<std::string>& args) {
    RunResult run = machine.Deskini("C:\\KYR\\KYRSYS.INI", args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
}

// Names in a directory, hidden ones included.
std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // A directory iterator gives names in no set order, so they are sorted before a test compares
    // them with a fixed list. A leading dot sorts before the letters, which puts ".io" first.
    std::sort(names.begin(), names.end());
    return names;
}

// The changes come in two batches around one snapshot, and the whole output is compared at once,
// so that an extra line fails the test as surely as a lost one. The byte counts in the expected
// text follow from the strings written here; whoever edits one must change the other.
TEST(ChangeReport, ShowsAChangeOfEveryKind) {
    Machine machine;
    machine.Write("C:\\CONFIG.SYS", "REM first line\r\nFILES=20\r\n");
    // The closing 0x1A is the DOS end-of-file mark. It counts in the size (11 + 13 + 1 = 25 bytes)
    // but is expected to show up nowhere in the text diff.
    machine.Write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\KYR\r\n\x1A");
    machine.Write("C:\\KYR\\INI.RC", "C:\\KYR\\KYR.INI C:\\KYR\\OLD.RC\r\n");
    machine.Write("C:\\KYR\\INSTALL\\WINFILE.INS", "[files]\r\nA=1\r\n");
    machine.Write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nshell=progman.exe\r\n");
    machine.Write("C:\\KYR\\OLD.TXT", "old content\r\n");
    machine.Write("C:\\KYR\\DLL\\VGA.DLL", "VGA1");
    Deskini(machine, {"set", "PM_DISPLAYDRIVERS", "CURRENTDRIVER", "VGA"});
    Deskini(machine, {"set", "APP", "KEY", "OLDVALUE"});
    // The snapshot lies on drive C itself: it is no part of what it records.
    std::string out = machine.Host("C:\\SNAP");
    RunResult snapshot = Snapshot(machine, out);
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.err;

    machine.Write("C:\\KYR\\DLL\\VDEMO.DLL", std::string(168, 'v'));
    machine.Write("C:\\KYR\\CAF\xC3\x89.TXT", "x");   // on the host in UTF-8, on KYR in code page 437
    // The size stays at 4 bytes, so only a comparison of contents can find this change. The same
    // holds for WINFILE.INS below, which has 14 bytes before and after.
    machine.Write("C:\\KYR\\DLL\\VGA.DLL", "VGA2");
    fs::remove(machine.Host("C:\\KYR\\OLD.TXT"));
    machine.Write("C:\\CONFIG.SYS", "REM first line\r\nDEVICE=C:\\KYR\\DEMO\\VDEMO.SYS\r\nFILES=20\r\n");
    machine.Write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\KYR;C:\\KYR\\DEMO\r\n\x1A");
    machine.Write("C:\\KYR\\INI.RC", "C:\\KYR\\KYR.INI C:\\KYR\\OLD.RC\r\nC:\\KYR\\KYR.INI C:\\KYR\\DEMO\\VDEMO.RC\r\n");
    machine.Write("C:\\KYR\\INSTALL\\WINFILE.INS", "[files]\r\nA=2\r\n");
    machine.Write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nshell=progman.exe\r\n[display]\r\ndriver=vdemo\r\n");
    // One key is set that was not there, one gets another value and one is deleted, so that the
    // profile part of the report has an added, a changed and a removed line.
    Deskini(machine, {"set", "DISPLAY", "DEMODRIVER", "VDEMO"});
    Deskini(machine, {"set", "PM_DISPLAYDRIVERS", "CURRENTDRIVER", "SVGA"});
    Deskini(machine, {"del", "APP", "KEY"});
    // The host layer's own entries, and a diskette inserted meanwhile, are no change.
    machine.Write("C:\\.CONFIG.SYS.lock", "");
    // Only half of a file under a temporary name, as if a write of KYR.INI were still under way.
    // Were it counted, an added line for it would turn up in the exact comparison below.
    machine.Write("C:\\KYR\\.KYR.INI.newAb12Cd", "half");
    machine.Write("A:\\SETUP.EXE", "setup");

    RunResult diff = Diff(machine, out);
    // Exit code 0 means that the report was made, not that nothing changed; here it comes with a
    // long list of changes.
    EXPECT_EQ(diff.exitCode, 0) << diff.err;
    // The list of files comes first, grouped as added, replaced and removed and sorted by path
    // within each group; then the text diffs, also by path; then the desktop profile. DLL and TXT
    // files get only their line in the list. KYRSYS.INI gets its line too, but its contents are
    // shown by section and key instead of as text. The accented letter is expected as the single
    // byte 0x90, its code in code page 437, not as the two UTF-8 bytes of the host name.
    EXPECT_EQ(diff.out,
              "added    C:\\KYR\\CAF\x90.TXT (1 bytes)\n"
              "added    C:\\KYR\\DLL\\VDEMO.DLL (168 bytes)\n"
              "replaced C:\\AUTOEXEC.BAT (25 -> 37 bytes)\n"
              "replaced C:\\CONFIG.SYS (26 -> 56 bytes)\n"
              "replaced C:\\KYR\\DLL\\VGA.DLL (4 -> 4 bytes)\n"
              "replaced C:\\KYR\\INI.RC (30 -> 67 bytes)\n"
              "replaced C:\\KYR\\INSTALL\\WINFILE.INS (14 -> 14 bytes)\n"
              "replaced C:\\KYR\\KYRSYS.INI (93 -> 102 bytes)\n"
              "replaced C:\\WINDOWS\\SYSTEM.INI (27 -> 52 bytes)\n"
              "removed  C:\\KYR\\OLD.TXT (13 bytes)\n"
              "--- C:\\AUTOEXEC.BAT (before)\n"
              "+++ C:\\AUTOEXEC.BAT (after)\n"
              "@@ -1,2 +1,2 @@\n"
              " @ECHO OFF\n"
              "-PATH C:\\KYR\n"
              "+PATH C:\\KYR;C:\\KYR\\DEMO\n"
              "--- C:\\CONFIG.SYS (before)\n"
              "+++ C:\\CONFIG.SYS (after)\n"
              "@@ -1,2 +1,3 @@\n"
              " REM first line\n"
              "+DEVICE=C:\\KYR\\DEMO\\VDEMO.SYS\n"
              " FILES=20\n"
              "--- C:\\KYR\\INI.RC (before)\n"
              "+++ C:\\KYR\\INI.RC (after)\n"
              "@@ -1,1 +1,2 @@\n"
              " C:\\KYR\\KYR.INI C:\\KYR\\OLD.RC\n"
              "+C:\\KYR\\KYR.INI C:\\KYR\\DEMO\\VDEMO.RC\n"
              "--- C:\\KYR\\INSTALL\\WINFILE.INS (before)\n"
              "+++ C:\\KYR\\INSTALL\\WINFILE.INS (after)\n"
              "@@ -1,2 +1,2 @@\n"
              " [files]\n"
              "-A=1\n"
              "+A=2\n"
              "--- C:\\WINDOWS\\SYSTEM.INI (before)\n"
              "+++ C:\\WINDOWS\\SYSTEM.INI (after)\n"
              "@@ -1,2 +1,4 @@\n"
              " [boot]\n"
              " shell=progman.exe\n"
              "+[display]\n"
              "+driver=vdemo\n"
              "desktop profile C:\\KYR\\KYRSYS.INI\n"
              "added   [DISPLAY] DEMODRIVER=VDEMO\n"
              "changed [PM_DISPLAYDRIVERS] CURRENTDRIVER=VGA -> SVGA\n"
              "removed [APP] KEY=OLDVALUE\n");
    // The inserted diskette is mentioned on the error stream, which leaves the report itself free
    // of it.
    EXPECT_NE(diff.err.find("drive A"), std::string::npos) << diff.err;
}

TEST(ChangeReport, AddedAndRemovedConfigurationFilesShowWhole) {
    Machine machine;
    machine.Write("C:\\KYR\\OLD.INI", "[old]\r\nkey=1\r\n");
    std::string out = machine.Dir() + "/snap";
    ASSERT_EQ(Snapshot(machine, out).exitCode, 0);
    fs::remove(machine.Host("C:\\KYR\\OLD.INI"));
    // This file is not written by the test: it comes with the new machine. Its removal is expected
    // as a line in the list with no text diff, unlike that of OLD.INI.
    fs::remove(machine.Host("C:\\KYR\\KYR.INI"));
    machine.Write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\n");

    RunResult diff = Diff(machine, out);
    EXPECT_EQ(diff.exitCode, 0) << diff.err;
    // A side that does not exist counts as empty and is written 0,0 in the hunk header: "-0,0
    // +1,1" for the one line of the new AUTOEXEC.BAT, "-1,2 +0,0" for the two lines of the removed
    // OLD.INI.
    EXPECT_EQ(diff.out,
              "added    C:\\AUTOEXEC.BAT (11 bytes)\n"
              "removed  C:\\KYR\\KYR.INI (20 bytes)\n"
              "removed  C:\\KYR\\OLD.INI (14 bytes)\n"
              "--- C:\\AUTOEXEC.BAT (before)\n"
              "+++ C:\\AUTOEXEC.BAT (after)\n"
              "@@ -0,0 +1,1 @@\n"
              "+@ECHO OFF\n"
              "--- C:\\KYR\\OLD.INI (before)\n"
              "+++ C:\\KYR\\OLD.INI (after)\n"
              "@@ -1,2 +0,0 @@\n"
              "-[old]\n"
              "-key=1\n");
}

// Bytes that differ from place to place, so that a change anywhere changes the hash.
std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The product with the large odd number spreads the position over the higher bits; the shift
    // and the cast then keep bits 13 to 20 of the sum as the byte.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return bytes;
}

// Every byte of every file counts, however many files there are and however large: many
// small files in many directories (read on several threads), files at and beyond the size
// that is read in pieces, and a large text INI file whose last line changed.
TEST(ChangeReport, SeesAChangeAnywhereInManyOrLargeFiles) {
    Machine machine;
    // Makes 800 files: directories D10 to D49 with F10 to F29 in each. The size is 100 plus the
    // file's index, so F10.DLL has 100 bytes and F29.DLL has 119, the sizes that the last two
    // cases repeat.
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 20; ++f)
            machine.Write("C:\\DRV\\D" + std::to_string(10 + d) + "\\F" + std::to_string(10 + f) + ".DLL",
                          Bytes(100 + f, d * 20 + f));
    struct Case {
        std::string path;
        size_t size;
        size_t changedByte;
    };
    // The changed byte sits where a reader working in pieces of 256 KiB could lose it: the last
    // byte of a file of exactly one piece, the single byte after a full piece (offset 262144), and
    // the end of a file of two full pieces and a rest of 88 KiB. The last two cases are in the
    // first and the last of the many directories. The rows must stay sorted by path, because the
    // expected list is built in this order.
    const std::vector<Case> cases = {
        {"C:\\BIG\\ONE.DAT", 1, 0},
        {"C:\\BIG\\PIECE.DAT", 256 * 1024, 256 * 1024 - 1},
        {"C:\\BIG\\PIECE1.DAT", 256 * 1024 + 1, 256 * 1024},
        {"C:\\BIG\\PIECES.DAT", 600 * 1024, 600 * 1024 - 1},
        {"C:\\DRV\\D10\\F10.DLL", 100, 50},
        {"C:\\DRV\\D49\\F29.DLL", 119, 118},
    };
    // The two DRV files exist already and are overwritten here with seed 7. This must happen
    // before the snapshot, since the loop below rebuilds the old bytes from that seed.
    for (const Case& c : cases) machine.Write(c.path, Bytes(c.size, 7));
    std::string ini;
    // Adds lines until the text has at least 300 KiB, which takes the INI file past the 256 KiB of
    // the PIECE case as well.
    for (int i = 0; ini.size() < 300 * 1024; ++i) ini += "key" + std::to_string(i) + "=value\r\n";
    machine.Write("C:\\BIG\\LARGE.INI", "[big]\r\n" + ini + "last=old\r\n");
    std::string out = machine.Dir() + "/snap";
    RunResult snapshot = Snapshot(machine, out);
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.err;
    // Shows that the snapshot and the diff agree on all these files before one is touched; without
    // it, a line in the later report could come from a misread file and not from a change.
    ASSERT_EQ(Diff(machine, out).out, "no changes\n");

    std::string expected;
    for (const Case& c : cases) {
        std::string bytes = Bytes(c.size, 7);
        // Flipping one bit is sure to give another byte and keeps the size, so the size cannot
        // give the change away.
        bytes[c.changedByte] ^= 1;
        machine.Write(c.path, bytes);
        expected += "replaced " + c.path + " (" + std::to_string(c.size) + " -> " + std::to_string(c.size) + " bytes)\n";
    }
    std::string changedIni = "[big]\r\n" + ini + "last=new\r\n";
    machine.Write("C:\\BIG\\LARGE.INI", changedIni);
    // One number serves for before and after, because "old" and "new" are equally long.
    size_t iniSize = changedIni.size();
    // LARGE.INI sorts before ONE.DAT, so its line goes in front of that one. It is not among the
    // cases because its change is a line of text, not a flipped bit.
    expected.insert(expected.find("replaced C:\\BIG\\ONE"), "replaced C:\\BIG\\LARGE.INI (" + std::to_string(iniSize) +
                                                                " -> " + std::to_string(iniSize) + " bytes)\n");
    RunResult diff = Diff(machine, out);
    ASSERT_EQ(diff.exitCode, 0) << diff.err;
    // The text diff of LARGE.INI begins with "---"; what stands before it is the list of files,
    // which is compared whole.
    EXPECT_EQ(diff.out.substr(0, diff.out.find("---")), expected);
    // The two lines must follow each other directly at the end of a text of more than 300 KiB, so
    // the diff has to reach the last line and pair it correctly.
    EXPECT_NE(diff.out.find("\n-last=old\n+last=new\n"), std::string::npos);
}

// Links and special files count as KYR programs see them: a link to a file on the drive is
// that file; a link off the drive, a link to a directory and a FIFO are nothing.
TEST(ChangeReport, LinksAndSpecialFilesCountAsKyrProgramsSeeThem) {
    Machine machine;
    std::string out = machine.Dir() + "/snap";
    machine.Write("C:\\KYR\\DLL\\VGA.DLL", "VGA1");
    ASSERT_EQ(Snapshot(machine, out).exitCode, 0);
    // The target is relative to the link's own directory. The link is expected to count with the 4
    // bytes of VGA.DLL, not with the length of the link itself.
    fs::create_symlink("VGA.DLL", machine.Host("C:\\KYR\\DLL\\ALSO.DLL"));
    // machine.conf lies in the machine's directory beside drive_c, so this link leads to a real
    // file, but one outside the drive.
    fs::create_symlink(machine.Dir() + "/machine.conf", machine.Host("C:\\KYR\\OFF.DLL"));
    // If this link were followed, the DLLs would be listed a second time under C:\DLLS.
    fs::create_directory_symlink(machine.Host("C:\\KYR\\DLL"), machine.Host("C:\\DLLS"));
    // Opening a FIFO to read normally waits for a writer, and there is none: a diff that tried to
    // read it like a file would hang here rather than fail.
    ASSERT_EQ(mkfifo(machine.Host("C:\\KYR\\PIPE.DLL").c_str(), 0600), 0);

    RunResult diff = Diff(machine, out);
    EXPECT_EQ(diff.exitCode, 0) << diff.err;
    EXPECT_EQ(diff.out, "added    C:\\KYR\\DLL\\ALSO.DLL (4 bytes)\n");
}

TEST(ChangeReport, NothingChangedRightAfterASnapshot) {
    Machine machine;
    std::string out = machine.Dir() + "/snap";
    RunResult snapshot = Snapshot(machine, out);
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.err;
    EXPECT_EQ(snapshot.out, "");
    RunResult diff = Diff(machine, out);
    EXPECT_EQ(diff.exitCode, 0) << diff.err;
    EXPECT_EQ(diff.out, "no changes\n");
    // With no changes the error stream must be empty too, so a notice such as the one about drive
    // A needs a cause.
    EXPECT_EQ(diff.err, "");
}

TEST(ChangeReport, ASecondSnapshotReplacesTheFirst) {
    Machine machine;
    std::string out = machine.Dir() + "/snap";
    ASSERT_EQ(Snapshot(machine, out).exitCode, 0);
    machine.Write("C:\\CONFIG.SYS", "FILES=20\r\n");
    RunResult again = Snapshot(machine, out);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The empty report proves that the second snapshot took effect: against the first one,
    // CONFIG.SYS would show as added.
    EXPECT_EQ(Diff(machine, out).out, "no changes\n");
    // Nothing is left beside it: the new one was written beside it and renamed into place.
    EXPECT_EQ(NamesIn(machine.Dir()), (std::vector<std::string>{".io", "drive_c", "machine.conf", "snap"}));
}

// A second snapshot takes over the earlier one's copy of an unchanged file (the same host
// file, not written again) only when that copy is a regular file of the same bytes that
// nothing else names; any other copy is written anew and what lies outside is left as it was.
TEST(ChangeReport, ASecondSnapshotTakesOverOnlySoundEarlierCopies) {
    Machine machine;
    const std::string bytes = "FILES=20\r\n";
    machine.Write("C:\\CONFIG.SYS", bytes);
    const std::string elsewhere = machine.Dir() + "/elsewhere";
    // One way to tamper with the earlier copy, and whether the next snapshot may still use it.
    struct Case {
        const char* name;
        // Changes the earlier snapshot's copy COPY in OUT; returns the host file whose inode the
        // new copy takes over when it is kept.
        std::function<std::string(const std::string& out, const std::string& copy)> make;
        bool kept;
    };
    // Whether a copy was taken over is read from its inode number. The cases that change bytes
    // therefore write into the existing file instead of making a new one, so that taking the
    // tampered copy over would show as the same inode.
    const Case cases[] = {
        {"unchanged", [](const std::string&, const std::string& copy) { return copy; }, true},
        {"other bytes of the same size",
         [](const std::string&, const std::string& copy) {
             // FILES=99 is as long as FILES=20, 10 bytes with the line end, so neither the size
             // nor the unchanged host file shows that this copy is bad; its bytes have to be read.
             std::ofstream(copy, std::ios::binary | std::ios::trunc) << "FILES=99\r\n";
             return copy;
         },
         false},
        {"longer",
         [](const std::string&, const std::string& copy) {
             std::ofstream(copy, std::ios::binary | std::ios::app) << "more";
             return copy;
         },
         false},
        {"also named outside",
         [&](const std::string&, const std::string& copy) {
             // With a second name outside, a later write through that name would change the
             // snapshot as well, so the bytes being right is not enough.
             fs::create_hard_link(copy, elsewhere + "/shared");
             return copy;
         },
         false},
        {"a link to a file of the same bytes",
         [&](const std::string&, const std::string& copy) {
             std::ofstream(elsewhere + "/same", std::ios::binary) << bytes;
             fs::remove(copy);
             fs::create_symlink(elsewhere + "/same", copy);
             // The inode to compare is that of the link's target, since the link has replaced the
             // copy itself.
             return elsewhere + "/same";
         },
         false},
        {"copies a link to another directory",
         [&](const std::string& out, const std::string& copy) {
             // The whole directory moves outside and a link takes its place, so the copy looks
             // like a regular file with one name; only its directory gives it away.
             fs::rename(out + "/copies", elsewhere + "/copies");
             fs::create_directory_symlink(elsewhere + "/copies", out + "/copies");
             return elsewhere + "/copies/" + fs::path(copy).filename().string();
         },
         false},
    };
    for (const Case& c : cases) {
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        // Each case has its own snapshot directory, numbered by its place in the array, so that
        // one case's tampering cannot reach the next.
        std::string out = machine.Dir() + "/case-" + std::to_string(&c - cases);
        ASSERT_EQ(Snapshot(machine, out).exitCode, 0) << c.name;
        std::string copy;
        // The names inside copies are not assumed: the copy of CONFIG.SYS is found by its
        // contents, before the case changes them.
        for (const fs::directory_entry& entry : fs::directory_iterator(out + "/copies"))
            if (scenario::ReadHostFile(entry.path()) == bytes) copy = entry.path();
        ASSERT_NE(copy, "") << c.name << ": no copy of CONFIG.SYS";
        std::string taken = c.make(out, copy);
        struct stat before;
        // stat follows links and so gives the inode of the file that really holds the bytes. It
        // must run after make and before the second snapshot.
        ASSERT_EQ(stat(taken.c_str(), &before), 0) << c.name;

        RunResult again = Snapshot(machine, out);
        ASSERT_EQ(again.exitCode, 0) << c.name << ": " << again.err;
        struct stat now;
        // lstat does not follow a link at the end of the path, so a link left in place of the copy
        // would fail the check for a regular file. The path found earlier is used again, so the
        // new snapshot must give this file the same name.
        ASSERT_EQ(lstat(copy.c_str(), &now), 0) << c.name;
        EXPECT_TRUE(S_ISREG(now.st_mode)) << c.name;
        // One name means that the earlier snapshot's name for a copy taken over is gone, and that
        // no name outside shares it.
        EXPECT_EQ(now.st_nlink, 1u) << c.name;
        // The new snapshot is written while the earlier one still exists, so the old inode number
        // is still in use and a file written anew cannot get it by chance.
        EXPECT_EQ(now.st_ino == before.st_ino, c.kept) << c.name;
        EXPECT_EQ(scenario::ReadHostFile(copy), bytes) << c.name;
        EXPECT_EQ(Diff(machine, out).out, "no changes\n") << c.name;
        // True for the two cases that lead outside through a link. A snapshot that wrote or
        // deleted through the link would be caught here.
        if (taken.starts_with(elsewhere)) {
            EXPECT_EQ(scenario::ReadHostFile(taken), bytes) << c.name << ": what lies outside is kept";
        }
    }
}

// A snapshot ended at any of its file writes leaves the earlier one whole, and the next one
// clears what the ended one left.
TEST(ChangeReport, AKilledSnapshotLeavesTheEarlierOne) {
    Machine machine;
    std::string out = machine.Dir() + "/snap";
    machine.Write("C:\\CONFIG.SYS", "FILES=20\r\n");
    ASSERT_EQ(Snapshot(machine, out).exitCode, 0);
    machine.Write("C:\\CONFIG.SYS", "FILES=30\r\n");
    // The report against the earlier snapshot (FILES=20, now FILES=30) serves as its fingerprint.
    // A damaged snapshot would give an error and a replaced one "no changes", so an equal report
    // shows that the earlier one is still there and whole.
    std::string expected = Diff(machine, out).out;
    ASSERT_NE(expected, "no changes\n");

    std::string points = machine.Dir() + "/points";
    ASSERT_EQ(Kyrmachine(machine, {"diff", machine.Dir(), out}, {{"KYR_FAULT_COUNT", points}}).exitCode, 0);
    // The same file counts the next run, so it must still be empty here for the count to be that
    // of the snapshot alone.
    ASSERT_EQ(scenario::ReadHostFile(points), "") << "a diff changes nothing";
    // The counting run goes to another directory, because a finished snapshot into out would
    // replace the earlier one that the loop has to protect.
    ASSERT_EQ(Kyrmachine(machine, {"snapshot", machine.Dir(), machine.Dir() + "/counted"},
                         {{"KYR_FAULT_COUNT", points}})
                  .exitCode,
              0);
    size_t count = scenario::ReadHostFile(points).size() / kRecordSize;
    ASSERT_GE(count, 3u) << "the copies and the list of files";
    // Kills one run at each counted point, from 1 up. The kills build on each other: each run
    // starts with what the one before left behind. A snapshot over an existing one must pass at
    // least as many points as the counted one into a new directory, or the last runs would finish
    // and not give the kill status.
    for (size_t n = 1; n <= count; ++n) {
        RunResult killed =
            Kyrmachine(machine, {"snapshot", machine.Dir(), out}, {{"KYR_FAULT_KILL", "kyrmachine:" + std::to_string(n)}});
        EXPECT_EQ(killed.exitCode, kKilledExit) << "point " << n;
        EXPECT_EQ(Diff(machine, out).out, expected) << "point " << n;
    }
    ASSERT_EQ(Snapshot(machine, out).exitCode, 0);
    EXPECT_EQ(Diff(machine, out).out, "no changes\n");
    // Apart from the snapshot, only counted and points were added, both by this test. A leftover
    // of a killed run would appear as one more name.
    EXPECT_EQ(NamesIn(machine.Dir()),
              (std::vector<std::string>{".io", "counted", "drive_c", "machine.conf", "points", "snap"}));
}

TEST(ChangeReport, RefusesAnOutThatHoldsSomethingElse) {
    Machine machine;
    std::string out = machine.Dir() + "/other";
    fs::create_directories(out);
    std::string keep = out + "/notes.txt";
    std::ofstream(keep) << "mine";
    RunResult refused = Snapshot(machine, out);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("neither empty nor a snapshot"), std::string::npos) << refused.err;
    EXPECT_EQ(NamesIn(out), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(scenario::ReadHostFile(keep), "mine");

    // Here OUT is the file itself, not a directory that holds it. It must be refused with a
    // different message and keep its contents.
    RunResult onFile = Snapshot(machine, keep);
    EXPECT_EQ(onFile.exitCode, 1);
    EXPECT_NE(onFile.err.find("not a directory"), std::string::npos) << onFile.err;
    EXPECT_EQ(scenario::ReadHostFile(keep), "mine");
}

// Each way a snapshot directory can be missing, foreign or damaged, and what diff says.
TEST(ChangeReport, DiffRefusesAMissingForeignOrDamagedSnapshot) {
    Machine machine;
    machine.Write("C:\\KYR\\WIN.INI", "[windows]\r\n");
    std::string good = machine.Dir() + "/good";
    ASSERT_EQ(Snapshot(machine, good).exitCode, 0);
    std::string manifest = scenario::ReadHostFile(good + "/SNAPSHOT");
    ASSERT_FALSE(manifest.empty());

    // make builds the bad directory at the path it is given; says is a part of the message that
    // diff must write for it.
    struct Case {
        const char* name;
        std::function<void(const std::string& out)> make;
        const char* says;
    };
    auto writeManifest = [](const std::string& out, const std::string& text) {
        std::ofstream(out + "/SNAPSHOT", std::ios::binary | std::ios::trunc) << text;
    };
    // Works on a full copy of the good snapshot, so the cases can damage theirs without affecting
    // each other.
    auto copyOf = [&](const std::string& out) { fs::copy(good, out, fs::copy_options::recursive); };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, "does not exist"},
        {"a file", [](const std::string& out) { std::ofstream(out) << "x"; }, "not a directory"},
        {"foreign", [](const std::string& out) { fs::create_directories(out + "/sub"); }, "holds no readable SNAPSHOT"},
        {"other text", [&](const std::string& out) { copyOf(out); writeManifest(out, "hello\n"); },
         "no kyrmachine snapshot"},
        {"cut short", [&](const std::string& out) { copyOf(out); writeManifest(out, manifest.substr(0, manifest.size() / 2)); },
         "damaged"},
        {"a line changed",
         [&](const std::string& out) {
             copyOf(out);
             std::string changed = manifest;
             // Position 5 of "file 0 " is the digit, so the line becomes "file 7 " with the same
             // length and form. This is a finer test than the cut text: a single changed character
             // has to be noticed.
             changed[changed.find("file 0 ") + 5] = '7';
             writeManifest(out, changed);
         },
         "damaged"},
        {"a copy changed",
         [&](const std::string& out) {
             copyOf(out);
             // Adds to every copy, so it does not matter which one diff reads. Nothing on the
             // machine has changed since the snapshot, so diff has to check the copies even when
             // there is no text to compare.
             for (const fs::directory_entry& copy : fs::directory_iterator(out + "/copies"))
                 std::ofstream(copy.path(), std::ios::app) << "more";
         },
         "missing or damaged"},
        {"a copy gone", [&](const std::string& out) { copyOf(out); fs::remove_all(out + "/copies"); },
         "missing or damaged"},
    };
    for (const Case& c : cases) {
        std::string out = machine.Dir() + "/case-" + std::to_string(&c - cases);
        c.make(out);
        RunResult diff = Diff(machine, out);
        EXPECT_EQ(diff.exitCode, 1) << c.name;
        // No part of a report may come out before the snapshot has been checked, or a reader could
        // take the first lines for a result.
        EXPECT_EQ(diff.out, "") << c.name;
        EXPECT_NE(diff.err.find(c.says), std::string::npos) << c.name << ": " << diff.err;
    }
}

TEST(ChangeReport, MachineAndUsageErrors) {
    Machine machine;
    std::string nowhere = machine.Dir() + "/nowhere";
    std::string out = machine.Dir() + "/snap";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // A machine directory that does not exist gives 125; too few or too many arguments and an
    // unknown command give 2. Both differ from the 1 given for a refused snapshot directory.
    const Case cases[] = {
        {{"snapshot", nowhere, out}, 125},
        {{"diff", nowhere, out}, 125},
        {{"snapshot", machine.Dir()}, 2},
        {{"diff", machine.Dir(), out, "extra"}, 2},
        {{"report", machine.Dir(), out}, 2},
    };
    for (const Case& c : cases) {
        RunResult run = Kyrmachine(machine, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << " " << c.args.size();
        EXPECT_NE(run.err, "") << c.args[0];
        // These errors must be found before OUT is created. All cases share the one path, so a
        // directory left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(out)) << c.args[0];
    }
    RunResult help = Kyrmachine(machine, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The help must go to the standard output and name each command with its arguments, so a
    // renamed argument has to be changed here too.
    for (const char* command : {"create DIR", "refresh DIR", "hold DIR PATH", "snapshot DIR OUT", "diff DIR OUT"})
        EXPECT_NE(help.out.find(std::string("kyrmachine ") + command), std::string::npos) << command;
}

}  // namespace
