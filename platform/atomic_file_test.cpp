// Tests of whole-file writes in pieces: the leftovers of killed writers, writers at work,
// a full disk, positional writes and the kernel's copy, the finished file's attributes.
#include "platform/atomic_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"

namespace fs = std::filesystem;

namespace {

// Runs whole-file writes against one directory of a test machine and checks both the directory
// listing and the contents that a finished, killed or abandoned write leaves. A write runs from
// Begin through Write, WriteAt or CopyAt to Commit; until Commit the target name still gives the
// old contents, while the new ones gather in a hidden temporary file beside it. The listing
// includes hidden entries, so a leftover temporary file shows up as an extra name.
class AtomicFileTest : public ::testing::Test {
protected:
    AtomicFileTest() { machine_.MakeDir("C:\\KYR"); }

    // Every entry of the host directory of C:\KYR, hidden ones included.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(machine_.HostPath("C:\\KYR")))
            names.push_back(entry.path().filename());
        // Directory order is unspecified, while the tests compare whole lists and index into them.
        // Sorted, a name starting with a dot comes before the capital letters, so a temporary file
        // precedes its target.
        std::sort(names.begin(), names.end());
        return names;
    }

    kyr::testing::TestMachine machine_;
};

TEST_F(AtomicFileTest, AWriterKilledBeforeItsCommitLeavesAFileTheNextWriteOfThatFileRemoves) {
    machine_.WriteFile("C:\\KYR\\X.INI", "old");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kyr::AtomicFile file;
        // SIGKILL cannot be caught, so no destructor gets to tidy up and the temporary file stays
        // behind. If Begin or Write fails, the child exits with 1 instead and the WIFSIGNALED
        // check stops the test.
        if (file.Begin("C:\\KYR\\X.INI") == kyr::NO_ERROR && file.Write("half", 4) == kyr::NO_ERROR) kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> afterKill = Entries();
    // The leftover and X.INI itself, in that order after sorting.
    ASSERT_EQ(afterKill.size(), 2u);
    EXPECT_EQ(afterKill[0].rfind(".X.INI.new", 0), 0u);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\X.INI"), "old");

    // Leftovers of the same file in another case go too; those of other files, other names and
    // a writer still at work stay.
    machine_.WriteFile("C:\\KYR\\Y.INI", "y");
    // Begun but not committed until the end of the test, so its temporary file is in the directory
    // during both later writes.
    kyr::AtomicFile atWork;
    ASSERT_EQ(atWork.Begin("C:\\KYR\\Y.INI"), kyr::NO_ERROR);
    std::string dir = machine_.HostPath("C:\\KYR");
    // The first name differs from a leftover of X.INI only in case, the second belongs to Y.INI,
    // and the third has eight characters after "new" instead of six.
    for (const char* name : {".x.ini.newAbC123", ".Y.INI.newAbC123", ".X.INI.newTOOLONG1"}) std::ofstream(dir + "/" + name) << "x";
    std::vector<std::string> before = Entries();
    ASSERT_EQ(kyr::WriteFileAtomically("C:\\KYR\\X.INI", "new", 3), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\X.INI"), "new");
    std::vector<std::string> after = Entries();
    // Seven entries before: two targets, the killed writer's file, the file of the writer at work
    // and the three made above. Five remain, because the write's own temporary file has become
    // X.INI.
    EXPECT_EQ(after.size(), before.size() - 2);
    EXPECT_EQ(std::count(after.begin(), after.end(), afterKill[0]), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), ".x.ini.newAbC123"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), ".Y.INI.newAbC123"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), ".X.INI.newTOOLONG1"), 1);

    // The writer at work is not disturbed by a second writer of its file, and finishes.
    ASSERT_EQ(kyr::WriteFileAtomically("C:\\KYR\\Y.INI", "second", 6), kyr::NO_ERROR);
    ASSERT_EQ(atWork.Write("first", 5), kyr::NO_ERROR);
    ASSERT_EQ(atWork.Commit(), kyr::NO_ERROR);
    // The later commit wins: "second" was in place first and is replaced as a whole.
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\Y.INI"), "first");
}

TEST_F(AtomicFileTest, AFullDiskOrAnAbortLeavesTheOldFileAndNoTemporaryFile) {
    machine_.WriteFile("C:\\KYR\\DRV.DLL", "old");
    {
        // The block ends this writer without Commit or Abort, so its destructor has to remove the
        // temporary file before the listing below. The limit is declared last and therefore goes
        // first, before that clean-up runs.
        kyr::AtomicFile file;
        ASSERT_EQ(file.Begin("C:\\KYR\\DRV.DLL"), kyr::NO_ERROR);
        std::string data(1 << 20, 'd');
        kyr::testing::WriteLimit limit(4096);
        EXPECT_EQ(file.Write(data.data(), data.size()), kyr::ERROR_DISK_FULL);
    }
    {
        kyr::AtomicFile file;
        ASSERT_EQ(file.Begin("C:\\KYR\\DRV.DLL"), kyr::NO_ERROR);
        ASSERT_EQ(file.Write("new", 3), kyr::NO_ERROR);
        file.Abort();
        // After Abort there is nothing to commit, and the call must say so without touching the
        // old file.
        EXPECT_EQ(file.Commit(), kyr::ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"DRV.DLL"});
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DRV.DLL"), "old");
}

TEST_F(AtomicFileTest, PiecesWrittenAtTheirPlacesByThreadsAndCopiedRangesMakeTheFile) {
    machine_.WriteFile("C:\\KYR\\SOURCE.BIN", "0123456789");
    kyr::HFILE source = 0;
    ASSERT_EQ(kyr::OpenFile("C:\\KYR\\SOURCE.BIN", &source, nullptr, kyr::Access::Read, kyr::Share::DenyWrite,
                            kyr::OpenAction::OpenOnly),
              kyr::NO_ERROR);
    kyr::AtomicFile copy;
    ASSERT_EQ(copy.Begin("C:\\KYR\\COPY.BIN"), kyr::NO_ERROR);
    // The arguments are target offset, source, source offset and length. A length beyond the end
    // of the source copies what is there: "89" lands at 4, and the next call puts "3456" at 0,
    // giving "345689". The later range is written first to show that order does not matter.
    ASSERT_EQ(copy.CopyAt(4, source, 8, UINT64_MAX), kyr::NO_ERROR);
    ASSERT_EQ(copy.CopyAt(0, source, 3, 4), kyr::NO_ERROR);
    ASSERT_EQ(copy.Commit(), kyr::NO_ERROR);
    kyr::CloseFile(source);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\COPY.BIN"), "345689");

    kyr::AtomicFile pieces;
    ASSERT_EQ(pieces.Begin("C:\\KYR\\PIECES.BIN"), kyr::NO_ERROR);
    std::vector<std::thread> threads;
    // Pieces large enough that the file passes the size from which its data is sent to the
    // disk as it is written, while the threads write.
    constexpr size_t kPiece = 512 << 10;
    // Eight letters, 'a' to 'h', make 4 MiB. Each thread takes its letter by value, since the loop
    // variable moves on, and shares the one writer by reference.
    for (char c = 'a'; c < 'i'; ++c)
        threads.emplace_back([&pieces, c] {
            std::string piece(kPiece, c);
            // The ranges touch but do not overlap: 'c' starts at 2 * 524288 = 1048576.
            EXPECT_EQ(pieces.WriteAt(static_cast<uint64_t>(c - 'a') * kPiece, piece.data(), piece.size()), kyr::NO_ERROR);
        });
    // Commit may only follow once every piece is written, so all threads are joined first.
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(pieces.Commit(), kyr::NO_ERROR);
    std::string expected;
    for (char c = 'a'; c < 'i'; ++c) expected += std::string(kPiece, c);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\PIECES.BIN"), expected);
}

// A replaced file keeps its attributes and permissions; a new one is normal with the
// permissions the process gives new files; what the writer asks for wins over both.
TEST_F(AtomicFileTest, TheFinishedFileHasTheAttributesAndPermissionsItShould) {
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022, new
    // files get 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    const fs::perms created = static_cast<fs::perms>(0666 & ~mask);
    // A read-only file is expected to lose these bits, so 0644 becomes 0444.
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // Marks a case that makes no SetAttributes call, which must stay distinct from asking for
    // FILE_NORMAL.
    constexpr uint32_t kNone = UINT32_MAX;
    struct Case {
        bool exists;
        uint32_t attributes;   // of the file replaced
        fs::perms perms;
        uint32_t asked;        // SetAttributes, or kNone
        uint32_t expected;
        fs::perms expectedPerms;
    };
    // In the fourth case only the attributes are asked for, so the replaced file's 0644 must
    // survive the change from hidden to normal.
    const Case cases[] = {
        {true, kyr::FILE_HIDDEN | kyr::FILE_ARCHIVED, static_cast<fs::perms>(0600), kNone,
         kyr::FILE_HIDDEN | kyr::FILE_ARCHIVED, static_cast<fs::perms>(0600)},
        {true, kyr::FILE_SYSTEM, static_cast<fs::perms>(0640), kNone, kyr::FILE_SYSTEM, static_cast<fs::perms>(0640)},
        {true, kyr::FILE_NORMAL, static_cast<fs::perms>(0664), kNone, kyr::FILE_NORMAL, static_cast<fs::perms>(0664)},
        {true, kyr::FILE_HIDDEN, static_cast<fs::perms>(0644), kyr::FILE_NORMAL, kyr::FILE_NORMAL, static_cast<fs::perms>(0644)},
        {false, 0, fs::perms::none, kNone, kyr::FILE_NORMAL, created},
        {false, 0, fs::perms::none, kyr::FILE_READONLY | kyr::FILE_SYSTEM, kyr::FILE_READONLY | kyr::FILE_SYSTEM,
         created & ~writable},
        {false, 0, fs::perms::none, kyr::FILE_HIDDEN | kyr::FILE_SYSTEM | kyr::FILE_ARCHIVED,
         kyr::FILE_HIDDEN | kyr::FILE_SYSTEM | kyr::FILE_ARCHIVED, created},
    };
    const std::string path = "C:\\KYR\\ATTR.DLL";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "exists " << c.exists << ", attributes " << c.attributes << ", asked " << c.asked);
        // Removing a file that is not there is no error, so this also suits the first round.
        fs::remove(machine_.HostPath(path));
        if (c.exists) {
            machine_.WriteFile(path, "old");
            ASSERT_EQ(kyr::SetPathAttributes(path.c_str(), c.attributes), kyr::NO_ERROR);
            // Set after the attributes, so that the mode is exactly the case's own when the write
            // begins.
            fs::permissions(machine_.HostPath(path), c.perms);
        }
        kyr::AtomicFile file;
        ASSERT_EQ(file.Begin(path.c_str()), kyr::NO_ERROR);
        if (c.asked != kNone) file.SetAttributes(c.asked);
        ASSERT_EQ(file.Write("new", 3), kyr::NO_ERROR);
        ASSERT_EQ(file.Commit(kyr::AtomicFile::Durability::LeftToCaller), kyr::NO_ERROR);
        EXPECT_EQ(machine_.ReadFile(path), "new");
        uint32_t attributes = 0;
        ASSERT_EQ(kyr::QueryPathAttributes(path.c_str(), &attributes), kyr::NO_ERROR);
        EXPECT_EQ(attributes, c.expected);
        // Compares the nine read, write and execute bits only.
        EXPECT_EQ(fs::status(machine_.HostPath(path)).permissions() & fs::perms::all, c.expectedPerms);
        EXPECT_EQ(Entries(), std::vector<std::string>{"ATTR.DLL"});
        ASSERT_EQ(kyr::SetPathAttributes(path.c_str(), kyr::FILE_NORMAL), kyr::NO_ERROR);
    }
}

}  // namespace
