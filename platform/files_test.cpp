// Tests of opens with sharing modes, attributes, directory search and whole-file operations.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/modules.h"
#include "platform/nls.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testing/test_machine.h"
#include "platform/testing/time_limit.h"

namespace fs = std::filesystem;

namespace {

using kyr::Access;
using kyr::OpenAction;
using kyr::Share;

// Runs the KYR file calls against the drives of a test machine and compares return codes, file
// content and host directory entries with what is expected. The fixture owns the machine and a
// list of the handles still open: Open adds to the list, Close takes from it, and the destructor
// closes the rest, so a test that an assertion ends early leaves no handle behind. The fixtures
// for links, special files and double-byte names derive from it and fill C:\KYR further in their
// constructors. Tables drive the larger tests, so a new sharing pair or path call is added as one
// row.
class FilesTest : public ::testing::Test {
protected:
    // The options let a derived fixture choose another machine, as DbcsFilesTest does for its code
    // page. The directory is made here, in the base, because the constructor bodies of the derived
    // fixtures already put files and links into it.
    explicit FilesTest(const kyr::testing::TestMachineOptions& options = {}) : machine_(options) {
        machine_.MakeDir("C:\\KYR");
    }
    // Members are destroyed after this body, so the handles are closed while the machine they
    // belong to still exists.
    ~FilesTest() override {
        for (kyr::HFILE handle : open_) kyr::CloseFile(handle);
    }

    // Opens and remembers the handle so that the fixture closes it.
    kyr::ApiRet Open(const std::string& path, Access access, Share share, OpenAction action = OpenAction::OpenOnly,
                     kyr::HFILE* handle = nullptr, uint32_t* done = nullptr, uint32_t attributes = kyr::FILE_NORMAL) {
        // The handle goes into a local first, so the caller's variable is written, and the handle
        // listed for closing, only after a success. The action goes straight into `done` when the
        // caller gives one, and into a throwaway otherwise.
        kyr::HFILE opened = 0;
        uint32_t ignored = 0;
        kyr::ApiRet rc = kyr::OpenFile(path.c_str(), &opened, done != nullptr ? done : &ignored, access, share, action,
                                       attributes);
        if (rc == kyr::NO_ERROR) {
            open_.push_back(opened);
            if (handle != nullptr) *handle = opened;
        }
        return rc;
    }

    // Takes the handle off the list before closing it. Left there, it would be closed a second
    // time by the destructor, when the same number may already stand for a later open.
    void Close(kyr::HFILE handle) {
        std::erase(open_, handle);
        EXPECT_EQ(kyr::CloseFile(handle), kyr::NO_ERROR);
    }

    uint32_t Attributes(const std::string& path) {
        // No combination of the attribute bits gives this value, so a query that fails without
        // writing also shows up in the caller's comparison.
        uint32_t attributes = 0xFFFF;
        EXPECT_EQ(kyr::QueryPathAttributes(path.c_str(), &attributes), kyr::NO_ERROR) << path;
        return attributes;
    }

    // The names of a directory search, in the order it gives them.
    std::vector<std::string> Find(const std::string& pattern, uint32_t filter) {
        std::vector<std::string> names;
        kyr::HDIR dir = 0;
        kyr::FindData found;
        kyr::ApiRet rc = kyr::FindFirst(pattern.c_str(), filter, &dir, &found);
        // An empty result stands for a search that ended at once with 18. Another error gives an
        // empty result too, but fails the test here.
        if (rc != kyr::NO_ERROR) {
            EXPECT_EQ(rc, kyr::ERROR_NO_MORE_FILES);
            return names;
        }
        // FindFirst already delivers the first entry, so it is stored before FindNext is asked for
        // another.
        do names.push_back(found.name);
        while (kyr::FindNext(dir, &found) == kyr::NO_ERROR);
        // The loop stops on whatever code is not success. Asking once more checks that it was the
        // end of the search and not an error, and that the end is reported again until the search
        // is closed.
        EXPECT_EQ(kyr::FindNext(dir, &found), kyr::ERROR_NO_MORE_FILES);
        EXPECT_EQ(kyr::FindClose(dir), kyr::NO_ERROR);
        return names;
    }

    kyr::testing::TestMachine machine_;
    // Holds what Open opened, and the copies from DupHandle that a test adds by hand.
    std::vector<kyr::HFILE> open_;
};

// Two opens of one file, the second made while the first is held. The first has to succeed in each
// row; `rc` is what the second one gets.
struct ShareCase {
    Access firstAccess;
    Share firstShare;
    Access secondAccess;
    Share secondShare;
    kyr::ApiRet rc;
};

// Two opens conflict when either one denies an access that the other has, so both directions are
// checked. Counting rows from 0 as the trace prints them: row 1 passes because both deny writing
// and neither writes; row 4 fails although the second open only reads, since its DenyWrite meets
// the first one's ReadWrite; row 5 passes because DenyRead meets an open that only writes.
const ShareCase kShareCases[] = {
    {Access::Read, Share::DenyNone, Access::ReadWrite, Share::DenyNone, kyr::NO_ERROR},
    {Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite, kyr::NO_ERROR},
    {Access::Read, Share::DenyWrite, Access::ReadWrite, Share::DenyNone, kyr::ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyWrite, Access::Write, Share::DenyNone, kyr::ERROR_SHARING_VIOLATION},
    {Access::ReadWrite, Share::DenyNone, Access::Read, Share::DenyWrite, kyr::ERROR_SHARING_VIOLATION},
    {Access::Write, Share::DenyNone, Access::Read, Share::DenyRead, kyr::NO_ERROR},
    {Access::Read, Share::DenyNone, Access::Write, Share::DenyRead, kyr::ERROR_SHARING_VIOLATION},
    {Access::Write, Share::DenyRead, Access::Write, Share::DenyNone, kyr::NO_ERROR},
    {Access::Write, Share::DenyRead, Access::Read, Share::DenyNone, kyr::ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyBoth, Access::Read, Share::DenyNone, kyr::ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyNone, Access::Read, Share::DenyBoth, kyr::ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyNone, Access::Write, Share::DenyWrite, kyr::NO_ERROR},
    {Access::Write, Share::DenyNone, Access::Read, Share::DenyBoth, kyr::ERROR_SHARING_VIOLATION},
};

// Both opens come from this one process, so the rules have to hold between handles and not just
// between processes. The second open spells the path in lower case: sharing follows the file, not
// the spelling.
TEST_F(FilesTest, SharingModesDecideWhetherASecondOpenSucceeds) {
    machine_.WriteFile("C:\\KYR\\SHARED.DAT", "data");
    for (const ShareCase& c : kShareCases) {
        // `c` refers to the element in the table itself, so the difference of the addresses is the
        // row number.
        SCOPED_TRACE(::testing::Message() << "case " << (&c - kShareCases));
        kyr::HFILE first, second;
        ASSERT_EQ(Open("C:\\KYR\\SHARED.DAT", c.firstAccess, c.firstShare, OpenAction::OpenOnly, &first), kyr::NO_ERROR);
        EXPECT_EQ(Open("c:\\kyr\\shared.dat", c.secondAccess, c.secondShare, OpenAction::OpenOnly, &second), c.rc);
        // `second` gets a value only from an open that succeeded, so it may be closed only then.
        if (c.rc == kyr::NO_ERROR) Close(second);
        Close(first);
        // Once the first is closed nothing stands in the way.
        ASSERT_EQ(Open("C:\\KYR\\SHARED.DAT", c.secondAccess, c.secondShare, OpenAction::OpenOnly, &second), kyr::NO_ERROR);
        Close(second);
    }
}

// A child process that opens a file and keeps it open until told to end.
class Holder {
public:
    // Returns only after the child has reported the result of its open, so a test cannot run ahead
    // of it. `ready` carries that one byte to the parent; `done` carries no data and tells the
    // child to end by being closed.
    Holder(const std::string& path, Access access, Share share) {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // The child must give up its copy of the write end of `done`. With that copy open, its
            // own read further down would not see the end of the pipe when the parent closes, and
            // the parent's waitpid would wait forever.
            close(ready[0]);
            close(done[1]);
            kyr::HFILE handle;
            uint32_t action;
            char result = kyr::OpenFile(path.c_str(), &handle, &action, access, share, OpenAction::OpenOnly) == kyr::NO_ERROR
                              ? 'y'
                              : 'n';
            ssize_t ignored = write(ready[1], &result, 1);
            // No byte is sent on this pipe. The read blocks until the last copy of the write end
            // is closed, then returns 0, and the child goes on to its exit.
            ignored = read(done[0], &result, 1);   // until the parent closes its end
            (void)ignored;
            // The child is a copy of the whole test process. Leaving through _exit keeps it from
            // running the fixture's destructors, the rest of the tests or the flushing of output
            // buffered before the fork. The file it holds is closed as the process ends.
            _exit(0);
        }
        // With the parent's own write end open, the read below would block instead of seeing the
        // end of the pipe if the child ended before writing.
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char result = 'n';
        // A child that ends without reporting gives 0 bytes, which counts as not opened, like an
        // answer of 'n'.
        opened_ = read(ready[0], &result, 1) == 1 && result == 'y';
        close(ready[0]);
    }
    ~Holder() { End(); }
    bool Opened() const { return opened_; }
    // Lets a test release the file early; the destructor then finds pid_ at -1 and does nothing.
    // The wait matters: when End returns, the child is gone and so is its hold on the file, and
    // the next open cannot meet it.
    void End() {
        if (pid_ <= 0) return;
        close(done_);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool opened_ = false;
};

// The same table with the first open in a child process, so a record of opens kept only in one
// process's memory would not pass. Each row gets a child of its own, ended before the last open of
// the row.
TEST_F(FilesTest, SharingModesHoldAcrossProcesses) {
    machine_.WriteFile("C:\\KYR\\SHARED.DAT", "data");
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - kShareCases));
        Holder holder("C:\\KYR\\SHARED.DAT", c.firstAccess, c.firstShare);
        ASSERT_TRUE(holder.Opened());
        kyr::HFILE second;
        EXPECT_EQ(Open("C:\\KYR\\SHARED.DAT", c.secondAccess, c.secondShare, OpenAction::OpenOnly, &second), c.rc);
        if (c.rc == kyr::NO_ERROR) Close(second);
        holder.End();
        ASSERT_EQ(Open("C:\\KYR\\SHARED.DAT", c.secondAccess, c.secondShare, OpenAction::OpenOnly, &second), kyr::NO_ERROR);
        Close(second);
    }
}

TEST_F(FilesTest, OpenActionsOnExistingAndMissingFiles) {
    // `done` and `content` are compared only for opens that are expected to succeed; in the other
    // rows the comparison stops at the return code.
    struct Case {
        const char* path;
        OpenAction action;
        kyr::ApiRet rc;
        uint32_t done;
        const char* content;   // afterwards; nullptr: no such file
    };
    // The part of the path that is missing decides the code. A missing last component gives 2
    // under OpenOnly, while a missing directory gives 3 whether or not the action may create, and
    // so does a file standing where a directory is needed, as in OLD.TXT\X. The last three rows
    // fail on the drive or share before there is any directory to look in.
    const Case cases[] = {
        {"C:\\KYR\\OLD.TXT", OpenAction::OpenOnly, kyr::NO_ERROR, kyr::FILE_EXISTED, "old"},
        {"C:\\KYR\\OLD.TXT", OpenAction::CreateOnly, kyr::ERROR_FILE_EXISTS, 0, "old"},
        {"C:\\KYR\\OLD.TXT", OpenAction::OpenOrCreate, kyr::NO_ERROR, kyr::FILE_EXISTED, "old"},
        {"C:\\KYR\\OLD.TXT", OpenAction::Replace, kyr::NO_ERROR, kyr::FILE_TRUNCATED, ""},
        {"C:\\KYR\\NEW.TXT", OpenAction::OpenOnly, kyr::ERROR_FILE_NOT_FOUND, 0, nullptr},
        {"C:\\KYR\\NEW.TXT", OpenAction::CreateOnly, kyr::NO_ERROR, kyr::FILE_CREATED, ""},
        {"C:\\KYR\\NEW.TXT", OpenAction::OpenOrCreate, kyr::NO_ERROR, kyr::FILE_CREATED, ""},
        {"C:\\KYR\\NEW.TXT", OpenAction::Replace, kyr::NO_ERROR, kyr::FILE_CREATED, ""},
        {"C:\\NODIR\\NEW.TXT", OpenAction::OpenOnly, kyr::ERROR_PATH_NOT_FOUND, 0, nullptr},
        {"C:\\NODIR\\NEW.TXT", OpenAction::OpenOrCreate, kyr::ERROR_PATH_NOT_FOUND, 0, nullptr},
        {"C:\\KYR\\OLD.TXT\\X", OpenAction::OpenOrCreate, kyr::ERROR_PATH_NOT_FOUND, 0, nullptr},
        {"C:\\KYR", OpenAction::OpenOnly, kyr::ERROR_ACCESS_DENIED, 0, nullptr},
        {"A:\\NEW.TXT", OpenAction::OpenOrCreate, kyr::ERROR_NOT_READY, 0, nullptr},
        {"E:\\NEW.TXT", OpenAction::OpenOrCreate, kyr::ERROR_INVALID_DRIVE, 0, nullptr},
        {"\\\\HOST\\SHARE\\NEW.TXT", OpenAction::OpenOrCreate, kyr::ERROR_BAD_NET_NAME, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " action " << static_cast<int>(c.action));
        // Rows change both files, so both are put back each time. Without that, the file made by
        // the CreateOnly row for NEW.TXT would turn the following OpenOrCreate row from
        // FILE_CREATED into FILE_EXISTED.
        machine_.WriteFile("C:\\KYR\\OLD.TXT", "old");
        std::error_code ignored;
        // NEW.TXT is usually not there at this point, which is no error; the error_code form keeps
        // other failures from throwing.
        fs::remove(machine_.HostPath("C:\\KYR\\NEW.TXT"), ignored);
        kyr::HFILE handle = 0;
        uint32_t done = 0;
        EXPECT_EQ(Open(c.path, Access::ReadWrite, Share::DenyNone, c.action, &handle, &done), c.rc);
        if (c.rc != kyr::NO_ERROR) continue;
        EXPECT_EQ(done, c.done);
        Close(handle);
        EXPECT_EQ(machine_.ReadFile(c.path), c.content);
    }
}

// The sharing check has to come before the truncation. Done the other way round, the call could
// still return 32, but the content would already be lost, which the last line would catch.
TEST_F(FilesTest, ReplaceOfAFileInUseLeavesItsContent) {
    machine_.WriteFile("C:\\KYR\\BUSY.TXT", "keep me");
    Holder holder("C:\\KYR\\BUSY.TXT", Access::Read, Share::DenyWrite);
    ASSERT_TRUE(holder.Opened());
    EXPECT_EQ(Open("C:\\KYR\\BUSY.TXT", Access::Write, Share::DenyNone, OpenAction::Replace), kyr::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\BUSY.TXT"), "keep me");
}

TEST_F(FilesTest, HandlesAllowOnlyTheAccessAskedFor) {
    machine_.WriteFile("C:\\KYR\\IO.TXT", "abcdef");
    kyr::HFILE reader, writer;
    char buffer[8];
    // No call here transfers 99 bytes, so the 0 checked after the refused write shows that the
    // call itself set the count.
    uint32_t actual = 99;
    ASSERT_EQ(Open("C:\\KYR\\IO.TXT", Access::Read, Share::DenyNone, OpenAction::OpenOnly, &reader), kyr::NO_ERROR);
    EXPECT_EQ(kyr::WriteFile(reader, "x", 1, &actual), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(actual, 0u);
    // Changing the size counts as writing, even though no bytes are passed.
    EXPECT_EQ(kyr::SetFileSize(reader, 0), kyr::ERROR_ACCESS_DENIED);

    ASSERT_EQ(Open("C:\\KYR\\IO.TXT", Access::Write, Share::DenyNone, OpenAction::OpenOnly, &writer), kyr::NO_ERROR);
    EXPECT_EQ(kyr::ReadFile(writer, buffer, sizeof buffer, &actual), kyr::ERROR_ACCESS_DENIED);
    uint64_t position = 0;
    // Two bytes before the end of the six-byte file is position 4. The three bytes written there
    // replace "ef" and add one more, so "abcdef" becomes "abcdXYZ" with a size of 7, as the reader
    // sees further down.
    ASSERT_EQ(kyr::SetFilePtr(writer, -2, kyr::SeekFrom::End, &position), kyr::NO_ERROR);
    EXPECT_EQ(position, 4u);
    ASSERT_EQ(kyr::WriteFile(writer, "XYZ", 3, &actual), kyr::NO_ERROR);
    EXPECT_EQ(actual, 3u);

    // A copy of a handle allows what the original allows, no more.
    kyr::HFILE writerCopy, readerCopy;
    ASSERT_EQ(kyr::DupHandle(writer, &writerCopy), kyr::NO_ERROR);
    // DupHandle goes round Open, so its copies are listed by hand for the destructor to close.
    open_.push_back(writerCopy);
    EXPECT_EQ(kyr::ReadFile(writerCopy, buffer, sizeof buffer, &actual), kyr::ERROR_ACCESS_DENIED);
    ASSERT_EQ(kyr::DupHandle(reader, &readerCopy), kyr::NO_ERROR);
    open_.push_back(readerCopy);
    EXPECT_EQ(kyr::WriteFile(readerCopy, "x", 1, &actual), kyr::ERROR_ACCESS_DENIED);

    // The reader still stands at position 0: the writer's seek and write moved only the writer's
    // own position, and the refused calls moved nothing. It sees the new bytes without being
    // opened again.
    ASSERT_EQ(kyr::ReadFile(reader, buffer, sizeof buffer, &actual), kyr::NO_ERROR);
    EXPECT_EQ(std::string(buffer, actual), "abcdXYZ");
    uint64_t size = 0;
    ASSERT_EQ(kyr::QueryFileSize(reader, &size), kyr::NO_ERROR);
    EXPECT_EQ(size, 7u);
    Close(writer);
    // The closed handle is refused for I/O and for a second close alike, although writerCopy, made
    // from it, is still open.
    EXPECT_EQ(kyr::ReadFile(writer, buffer, sizeof buffer, &actual), kyr::ERROR_INVALID_HANDLE);
    EXPECT_EQ(kyr::CloseFile(writer), kyr::ERROR_INVALID_HANDLE);
}

// Linux offers /dev/full as a device on which each write fails for lack of space, which tests the
// case without filling a disk. The host descriptor is passed directly as an HFILE, so the test
// relies on the two being the same number and on WriteFile accepting one that OpenFile did not
// make. It is not listed in open_; the plain close at the end releases it.
TEST_F(FilesTest, AFullDiskIsReportedAs112) {
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full on this host";
    uint32_t actual = 99;
    EXPECT_EQ(kyr::WriteFile(static_cast<kyr::HFILE>(fd), "data", 4, &actual), kyr::ERROR_DISK_FULL);
    EXPECT_EQ(actual, 0u);
    close(fd);
}

// Tries several ways of changing the file while the attribute is set, then clears it and deletes
// the file, which shows that the attribute alone stood in the way.
TEST_F(FilesTest, AReadOnlyFileCanBeReadButNotChanged) {
    machine_.WriteFile("C:\\KYR\\RO.TXT", "fixed");
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\RO.TXT", kyr::FILE_READONLY), kyr::NO_ERROR);
    EXPECT_EQ(Attributes("C:\\KYR\\RO.TXT"), kyr::FILE_READONLY);
    // The attribute shows on the host as a missing write permission of the owner, not only in what
    // the query returns.
    EXPECT_EQ(fs::status(machine_.HostPath("C:\\KYR\\RO.TXT")).permissions() & fs::perms::owner_write, fs::perms::none);

    EXPECT_EQ(Open("C:\\KYR\\RO.TXT", Access::Read, Share::DenyNone), kyr::NO_ERROR);
    EXPECT_EQ(Open("C:\\KYR\\RO.TXT", Access::Write, Share::DenyNone), kyr::ERROR_ACCESS_DENIED);
    // Replace would empty the file, so it is refused even though the handle asks only to read.
    EXPECT_EQ(Open("C:\\KYR\\RO.TXT", Access::Read, Share::DenyNone, OpenAction::Replace), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::DeleteFile("C:\\KYR\\RO.TXT"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::WriteFileAtomically("C:\\KYR\\RO.TXT", "x", 1), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::CopyFile("C:\\KYR\\RO.TXT", "C:\\KYR\\RO.TXT", true), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\RO.TXT"), "fixed");

    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\RO.TXT", kyr::FILE_NORMAL), kyr::NO_ERROR);
    EXPECT_EQ(kyr::DeleteFile("C:\\KYR\\RO.TXT"), kyr::NO_ERROR);
    EXPECT_FALSE(machine_.Exists("C:\\KYR\\RO.TXT"));
}

// The attributes of a new file bind later opens, not the one that creates it. Making the file
// read-only first and then opening it to write would shut the creator out; the last line shows
// that a fresh open for writing is refused.
TEST_F(FilesTest, AFileCreatedReadOnlyIsWritableThroughItsCreatingHandle) {
    kyr::HFILE handle;
    ASSERT_EQ(Open("C:\\KYR\\NEWRO.TXT", Access::Write, Share::DenyNone, OpenAction::CreateOnly, &handle, nullptr,
                   kyr::FILE_READONLY | kyr::FILE_HIDDEN),
              kyr::NO_ERROR);
    uint32_t actual = 0;
    EXPECT_EQ(kyr::WriteFile(handle, "new", 3, &actual), kyr::NO_ERROR);
    Close(handle);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\NEWRO.TXT"), "new");
    EXPECT_EQ(Attributes("C:\\KYR\\NEWRO.TXT"), kyr::FILE_READONLY | kyr::FILE_HIDDEN);
    EXPECT_EQ(Open("C:\\KYR\\NEWRO.TXT", Access::ReadWrite, Share::DenyNone), kyr::ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, HiddenSystemAndArchiveBitsAreKept) {
    machine_.WriteFile("C:\\KYR\\BITS.TXT", "x");
    // Each value replaces the whole set and is not merged into it: the final FILE_NORMAL has to
    // clear the four bits set by the value before it.
    const uint32_t values[] = {kyr::FILE_HIDDEN, kyr::FILE_SYSTEM | kyr::FILE_ARCHIVED,
                               kyr::FILE_READONLY | kyr::FILE_HIDDEN | kyr::FILE_SYSTEM | kyr::FILE_ARCHIVED,
                               kyr::FILE_NORMAL};
    for (uint32_t value : values) {
        SCOPED_TRACE(value);
        // The directory bit is added to each value to show that it neither makes the call fail nor
        // comes back from the query.
        ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\BITS.TXT", value | kyr::FILE_DIRECTORY), kyr::NO_ERROR);
        EXPECT_EQ(Attributes("c:\\kyr\\bits.txt"), value);
    }
    EXPECT_EQ(Attributes("C:\\KYR"), kyr::FILE_DIRECTORY);
    EXPECT_EQ(Attributes("C:\\"), kyr::FILE_DIRECTORY);
    uint32_t attributes;
    EXPECT_EQ(kyr::QueryPathAttributes("C:\\KYR\\NONE.TXT", &attributes), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(kyr::QueryPathAttributes("C:\\NODIR\\NONE.TXT", &attributes), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(kyr::SetPathAttributes("C:\\KYR\\NONE.TXT", kyr::FILE_HIDDEN), kyr::ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, DirectorySearchIsSortedAndFiltered) {
    for (const char* name : {"b.txt", "A.TXT", "c.dsp", "Hid.txt", "Sys.txt", ".invisible.txt", "Readme"})
        machine_.WriteFile(std::string("C:\\KYR\\") + name, "x");
    // Its name fits *.TXT, so nothing but the filter keeps it out of the first searches.
    machine_.MakeDir("C:\\KYR\\Dir.txt");
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\Hid.txt", kyr::FILE_HIDDEN), kyr::NO_ERROR);
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\Sys.txt", kyr::FILE_SYSTEM | kyr::FILE_READONLY), kyr::NO_ERROR);
    // These two bits need no counterpart in the filter: b.txt carries both and is still found with
    // FILE_NORMAL.
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\b.txt", kyr::FILE_READONLY | kyr::FILE_ARCHIVED), kyr::NO_ERROR);

    using Names = std::vector<std::string>;
    EXPECT_EQ(Find("C:\\KYR\\*.TXT", kyr::FILE_NORMAL), (Names{"A.TXT", "b.txt"}));
    // The filter adds to the normal files instead of selecting among all: FILE_HIDDEN gives
    // Hid.txt along with A.TXT and b.txt. The name .invisible.txt fits the pattern but stays out
    // even here, since a leading dot is not the hidden attribute.
    EXPECT_EQ(Find("C:\\KYR\\*.txt", kyr::FILE_HIDDEN), (Names{"A.TXT", "b.txt", "Hid.txt"}));
    EXPECT_EQ(Find("c:\\kyr\\*.TXT", kyr::FILE_SYSTEM | kyr::FILE_DIRECTORY), (Names{"A.TXT", "b.txt", "Dir.txt", "Sys.txt"}));
    // The dot in *.* asks for no dot in the name, so Readme is found as well.
    EXPECT_EQ(Find("C:\\KYR\\*.*", kyr::FILE_NORMAL), (Names{"A.TXT", "b.txt", "c.dsp", "Readme"}));
    EXPECT_EQ(Find("C:\\KYR\\?.DSP", kyr::FILE_NORMAL), (Names{"c.dsp"}));
    EXPECT_EQ(Find("C:\\KYR\\*.DSC", kyr::FILE_NORMAL), Names{});
    EXPECT_EQ(Find("C:\\*", kyr::FILE_DIRECTORY), (Names{"KYR"}));

    kyr::HDIR dir;
    kyr::FindData found;
    EXPECT_EQ(kyr::FindFirst("C:\\NODIR\\*", kyr::FILE_NORMAL, &dir, &found), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(kyr::FindFirst("A:\\*", kyr::FILE_NORMAL, &dir, &found), kyr::ERROR_NOT_READY);
    // A pattern without wildcards looks up one file without regard to case, and the name comes
    // back as it is stored, not as it was asked for.
    ASSERT_EQ(kyr::FindFirst("C:\\KYR\\B.TXT", kyr::FILE_NORMAL, &dir, &found), kyr::NO_ERROR);
    EXPECT_EQ(found.name, "b.txt");
    EXPECT_EQ(found.attributes, kyr::FILE_READONLY | kyr::FILE_ARCHIVED);
    EXPECT_EQ(found.size, 1u);
    EXPECT_EQ(kyr::FindClose(dir), kyr::NO_ERROR);
    // The first close ends the search handle for good; a second close and a further FindNext are
    // refused.
    EXPECT_EQ(kyr::FindClose(dir), kyr::ERROR_INVALID_HANDLE);
    EXPECT_EQ(kyr::FindNext(dir, &found), kyr::ERROR_INVALID_HANDLE);
}

// Needs no drive and so no fixture; the names are plain ASCII, and the double-byte cases have a
// test of their own at the end.
TEST(MatchName, MatchesAsTheSystemMatchesNames) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // '?' takes exactly one character, so A?C refuses both "ac" and "abbc". A trailing ".*" is
    // also met by a name without a dot, which is why README.* finds "readme". In A*C*E against
    // ABCDCXE, the first '*' can take "B" and the second "DCX", leaving the E for the end; ABCDX
    // has no E after its C and fails.
    const Case cases[] = {
        {"*.DSP", "vga.dsp", true},     {"*.DSP", "VGA.DSPX", false}, {"*.DSP", "DSP", false},
        {"*.*", "README", true},        {"*.*", "A.B.C", true},       {"README.*", "readme", true},
        {"A?C", "abc", true},           {"A?C", "ac", false},         {"A?C", "abbc", false},
        {"*", "anything.at.all", true}, {"*B*", "aaBcc", true},       {"*B*", "aacc", false},
        {"A*C*E", "ABCDCXE", true},     {"A*C*E", "ABCDX", false},    {"VGA.DSP", "vga.dsp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pattern << " / " << c.name);
        EXPECT_EQ(kyr::MatchName(c.pattern, c.name), c.matches);
    }
}

TEST_F(FilesTest, WriteFileAtomicallyReplacesTheContentAndKeepsAttributes) {
    machine_.WriteFile("C:\\KYR\\KYR.INI", "old content");
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\KYR.INI", kyr::FILE_HIDDEN | kyr::FILE_ARCHIVED), kyr::NO_ERROR);
    // Gives the file mode 0600 on the host. The replacement is a new file, so it has this mode
    // only if it was copied over; a file left with the usual mode 0644 would fail the check below.
    fs::permissions(machine_.HostPath("C:\\KYR\\KYR.INI"), fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(kyr::WriteFileAtomically("c:\\kyr\\kyr.ini", "new", 3), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\KYR.INI"), "new");
    EXPECT_EQ(Attributes("C:\\KYR\\KYR.INI"), kyr::FILE_HIDDEN | kyr::FILE_ARCHIVED);
    EXPECT_EQ(fs::status(machine_.HostPath("C:\\KYR\\KYR.INI")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A missing target and a length of 0 are both allowed: together they create an empty file.
    ASSERT_EQ(kyr::WriteFileAtomically("C:\\KYR\\FRESH.INI", "", 0), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\FRESH.INI"), "");
    EXPECT_EQ(kyr::WriteFileAtomically("C:\\NODIR\\X.INI", "x", 1), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(kyr::WriteFileAtomically("C:\\KYR", "x", 1), kyr::ERROR_ACCESS_DENIED);

    // Nothing is left beside the files, not even invisibly.
    std::vector<std::string> hostNames;
    // Reads the host directory itself, because a KYR search does not show names with a leading
    // dot. A temporary file left by the successful writes would appear here. The name KYR.INI also
    // shows that writing through the lower-case path kept the stored spelling.
    for (const auto& entry : fs::directory_iterator(machine_.HostPath("C:\\KYR")))
        hostNames.push_back(entry.path().filename().string());
    // The iterator promises no order, so the names are sorted before they are compared.
    std::sort(hostNames.begin(), hostNames.end());
    EXPECT_EQ(hostNames, (std::vector<std::string>{"FRESH.INI", "KYR.INI"}));
}

TEST_F(FilesTest, ReadWholeFileHonoursSharing) {
    machine_.WriteFile("C:\\KYR\\WHOLE.TXT", std::string(100000, 'w'));
    std::string content;
    ASSERT_EQ(kyr::ReadWholeFile("C:\\KYR\\WHOLE.TXT", content), kyr::NO_ERROR);
    EXPECT_EQ(content, std::string(100000, 'w'));
    EXPECT_EQ(kyr::ReadWholeFile("C:\\KYR\\NONE.TXT", content), kyr::ERROR_FILE_NOT_FOUND);
    // This writer denies nothing to others; the conflict comes from ReadWholeFile, which opens
    // deny-write and so cannot share the file with a writer. The handle is left for the
    // destructor.
    ASSERT_EQ(Open("C:\\KYR\\WHOLE.TXT", Access::Write, Share::DenyNone), kyr::NO_ERROR);
    EXPECT_EQ(kyr::ReadWholeFile("C:\\KYR\\WHOLE.TXT", content), kyr::ERROR_SHARING_VIOLATION);
}

TEST_F(FilesTest, CopyFileKeepsAttributesAndReleasesAHeldTarget) {
    machine_.WriteFile("C:\\KYR\\SRC.DLL", "new module");
    ASSERT_EQ(kyr::SetPathAttributes("C:\\KYR\\SRC.DLL", kyr::FILE_SYSTEM | kyr::FILE_READONLY), kyr::NO_ERROR);
    machine_.WriteFile("C:\\KYR\\DST.DLL", "old module");

    EXPECT_EQ(kyr::CopyFile("C:\\KYR\\SRC.DLL", "C:\\KYR\\DST.DLL", false), kyr::ERROR_FILE_EXISTS);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DST.DLL"), "old module");
    EXPECT_EQ(kyr::CopyFile("C:\\KYR\\NONE.DLL", "C:\\KYR\\DST.DLL", true), kyr::ERROR_FILE_NOT_FOUND);

    // A program holding the target keeps what it holds; the name gets the copy.
    kyr::HFILE held;
    // The holder denies writing, so opening DST.DLL to write into it would give 32. The copy
    // succeeds because it puts a new file under the name and leaves the old one to the handle.
    ASSERT_EQ(Open("C:\\KYR\\DST.DLL", Access::Read, Share::DenyWrite, OpenAction::OpenOnly, &held), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CopyFile("C:\\KYR\\SRC.DLL", "c:\\kyr\\dst.dll", true), kyr::NO_ERROR);
    char buffer[32];
    uint32_t actual = 0;
    ASSERT_EQ(kyr::ReadFile(held, buffer, sizeof buffer, &actual), kyr::NO_ERROR);
    EXPECT_EQ(std::string(buffer, actual), "old module");
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DST.DLL"), "new module");
    // DST.DLL had no attributes before, so both bits come from the source, as does the
    // modification time compared next.
    EXPECT_EQ(Attributes("C:\\KYR\\DST.DLL"), kyr::FILE_SYSTEM | kyr::FILE_READONLY);
    EXPECT_EQ(fs::last_write_time(machine_.HostPath("C:\\KYR\\DST.DLL")),
              fs::last_write_time(machine_.HostPath("C:\\KYR\\SRC.DLL")));

    ASSERT_EQ(kyr::CopyFile("C:\\KYR\\SRC.DLL", "C:\\KYR\\THIRD.DLL", false), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\THIRD.DLL"), "new module");
}

// A child process keeps the module open, as a running program would. The refused write open first
// shows that the module really is in use, so the success after the replacement means something.
TEST_F(FilesTest, ReplaceModuleKeepsTheOldModuleUnderTheBackupName) {
    machine_.WriteFile("C:\\KYR\\DISPLAY.DLL", "module in use");
    machine_.WriteFile("C:\\CONFIG.SYS", "REM config");
    Holder holder("C:\\KYR\\DISPLAY.DLL", Access::Read, Share::DenyWrite);
    ASSERT_TRUE(holder.Opened());
    EXPECT_EQ(Open("C:\\KYR\\DISPLAY.DLL", Access::ReadWrite, Share::DenyNone), kyr::ERROR_SHARING_VIOLATION);

    ASSERT_EQ(kyr::ReplaceModule("C:\\KYR\\DISPLAY.DLL", "C:\\CONFIG.SYS", "C:\\KYR\\DISPDW.TMP"), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DISPLAY.DLL"), "REM config");
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DISPDW.TMP"), "module in use");
    // The child is still running at this point. Its hold went with the old file to the name
    // DISPDW.TMP, so the file now called DISPLAY.DLL is free to be written.
    EXPECT_EQ(Open("C:\\KYR\\DISPLAY.DLL", Access::ReadWrite, Share::DenyNone), kyr::NO_ERROR);

    // A missing replacement leaves the module where it is.
    EXPECT_EQ(kyr::ReplaceModule("C:\\KYR\\DISPDW.TMP", "C:\\NONE.SYS", "C:\\KYR\\B.TMP"), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(machine_.Exists("C:\\KYR\\DISPDW.TMP"));

    // A backup name that holds a file already is not written over, and nothing moves.
    EXPECT_EQ(kyr::ReplaceModule("C:\\KYR\\DISPLAY.DLL", "C:\\CONFIG.SYS", "C:\\KYR\\DISPDW.TMP"),
              kyr::ERROR_ACCESS_DENIED);
    // Both files are as the first replacement left them, so the refusal came before anything was
    // renamed or copied.
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DISPDW.TMP"), "module in use");
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DISPLAY.DLL"), "REM config");
}

// The steps build on one another. The file that starts as a.txt ends as mixed.txt, and it is still
// there when the removal of C:\KYR is refused; it goes only near the end. Moving or removing a
// step changes what the later ones find.
TEST_F(FilesTest, DeleteRenameAndDirectories) {
    machine_.WriteFile("C:\\KYR\\a.txt", "a");
    machine_.WriteFile("C:\\KYR\\B.TXT", "b");
    EXPECT_EQ(kyr::MoveFile("C:\\KYR\\A.TXT", "C:\\KYR\\b.txt"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::MoveFile("C:\\KYR\\A.TXT", "C:\\KYR\\b.txt", true), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\B.TXT"), "a");
    // A change of case only renames to the case written.
    ASSERT_EQ(kyr::MoveFile("C:\\KYR\\B.TXT", "C:\\KYR\\Mixed.Txt"), kyr::NO_ERROR);
    // Looked up without regard to case, the new name already exists: it is the source itself. The
    // check for an existing target has to let this case through, or the call would fail with 5
    // like the first move above.
    ASSERT_EQ(kyr::MoveFile("C:\\KYR\\MIXED.TXT", "C:\\KYR\\mixed.txt"), kyr::NO_ERROR);
    // The pair works because Exists of the test machine tells names apart by case, unlike the KYR
    // calls.
    EXPECT_TRUE(machine_.Exists("C:\\KYR\\mixed.txt"));
    EXPECT_FALSE(machine_.Exists("C:\\KYR\\Mixed.Txt"));
    EXPECT_EQ(kyr::MoveFile("C:\\KYR\\NONE.TXT", "C:\\KYR\\X.TXT"), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(kyr::MoveFile("C:\\KYR\\mixed.txt", "C:\\NODIR\\X.TXT"), kyr::ERROR_PATH_NOT_FOUND);

    EXPECT_EQ(kyr::CreateDir("C:\\KYR\\SUB"), kyr::NO_ERROR);
    EXPECT_EQ(kyr::CreateDir("C:\\KYR\\SUB"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::CreateDir("C:\\NODIR\\SUB"), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Attributes("C:\\KYR\\SUB"), kyr::FILE_DIRECTORY);
    EXPECT_EQ(kyr::DeleteFile("C:\\KYR\\SUB"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::DeleteDir("C:\\KYR"), kyr::ERROR_ACCESS_DENIED);   // not empty
    EXPECT_EQ(kyr::DeleteDir("C:\\"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::MoveFile("C:\\", "C:\\OTHER"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kyr::DeleteDir("C:\\KYR\\SUB"), kyr::NO_ERROR);
    EXPECT_FALSE(machine_.Exists("C:\\KYR\\SUB"));
    EXPECT_EQ(kyr::DeleteFile("C:\\KYR\\mixed.txt"), kyr::NO_ERROR);
    EXPECT_EQ(kyr::DeleteFile("C:\\KYR\\mixed.txt"), kyr::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(kyr::ForceDeleteFile("C:\\NODIR\\X"), kyr::ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, AnExclusiveLockLivesInAnInvisibleFileBesideTheFile) {
    machine_.WriteFile("C:\\KYR\\KYR.INI", "x");
    kyr::FileLock lock;
    ASSERT_EQ(kyr::LockFileExclusive("c:\\kyr\\kyr.ini", &lock), kyr::NO_ERROR);
    // Another program's attempt meets the lock, whatever spelling it uses.
    int other = open(machine_.HostPath("C:\\KYR\\.KYR.INI.lock").c_str(), O_RDWR | O_CLOEXEC);
    // The open has no O_CREAT, so it succeeds only if the lock file exists under exactly this
    // name: a dot, the stored spelling and ".lock". The lock was asked for in lower case. A lock
    // file named after the caller's spelling would let two programs each hold a lock on the same
    // file.
    ASSERT_GE(other, 0);
    // flock belongs to the open file, not to the process, so a second descriptor in this process
    // conflicts just as another program's would. LOCK_NB makes it fail at once instead of waiting
    // for a lock that this very thread holds.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Find("C:\\KYR\\*", kyr::FILE_HIDDEN | kyr::FILE_SYSTEM | kyr::FILE_DIRECTORY),
              (std::vector<std::string>{"KYR.INI"}));
    kyr::UnlockFile(&lock);
    // The descriptor goes back to its unlocked value, so the same FileLock can be used for another
    // attempt below.
    EXPECT_EQ(lock.fd, -1);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    EXPECT_EQ(kyr::LockFileExclusive("C:\\NODIR\\KYR.INI", &lock), kyr::ERROR_PATH_NOT_FOUND);
}

// ---- Links and special files --------------------------------------------------------------

// Every call that takes a KYR path, for the tables below: what it returns for `path`.
struct PathCall {
    // Shown in the trace, and compared by the special-file test to pick out "load module" and
    // "start program", which return another code there. Renaming either row means changing that
    // test too.
    const char* name;
    std::function<kyr::ApiRet(const std::string& path)> call;
};

// Returns the code of the open alone. The handle is closed at once, because one left open could
// turn the next row's call into a sharing conflict.
kyr::ApiRet OpenAndClose(const std::string& path, Access access, OpenAction action) {
    kyr::HFILE handle = 0;
    uint32_t done = 0;
    kyr::ApiRet rc = kyr::OpenFile(path.c_str(), &handle, &done, access, Share::DenyNone, action);
    if (rc == kyr::NO_ERROR) kyr::CloseFile(handle);
    return rc;
}

// Appends a line the way a log is written: open or create for writing, to the end, write.
kyr::ApiRet Append(const std::string& path) {
    kyr::HFILE handle = 0;
    uint32_t done = 0;
    kyr::ApiRet rc = kyr::OpenFile(path.c_str(), &handle, &done, Access::Write, Share::DenyWrite, OpenAction::OpenOrCreate);
    if (rc != kyr::NO_ERROR) return rc;
    uint32_t written = 0;
    // A failed seek skips the write, and its code is the one returned; the file is closed either
    // way.
    rc = kyr::SetFilePtr(handle, 0, kyr::SeekFrom::End, nullptr);
    if (rc == kyr::NO_ERROR) rc = kyr::WriteFile(handle, "line\r\n", 6, &written);
    kyr::CloseFile(handle);
    return rc;
}

// A fixture that runs kPathCalls has to create this file first. Otherwise "rename onto" and "copy
// onto" could fail for a missing source and say nothing about the path under test.
const char kSource[] = "C:\\KYR\\SOURCE.TXT";   // a plain file for the calls that take two paths

// Calls with two paths appear twice, with the tested path once as source and once as target. The
// rows are meant for paths that each call refuses: a delete or rename that went through would
// change what the following rows find.
const PathCall kPathCalls[] = {
    {"open to read", [](const std::string& p) { return OpenAndClose(p, Access::Read, OpenAction::OpenOnly); }},
    {"open to write", [](const std::string& p) { return OpenAndClose(p, Access::ReadWrite, OpenAction::OpenOrCreate); }},
    {"replace", [](const std::string& p) { return OpenAndClose(p, Access::Write, OpenAction::Replace); }},
    {"append", Append},
    {"read whole", [](const std::string& p) { std::string content; return kyr::ReadWholeFile(p.c_str(), content); }},
    {"write whole", [](const std::string& p) { return kyr::WriteFileAtomically(p.c_str(), "new", 3); }},
    {"query attributes", [](const std::string& p) { uint32_t a; return kyr::QueryPathAttributes(p.c_str(), &a); }},
    {"set attributes", [](const std::string& p) { return kyr::SetPathAttributes(p.c_str(), kyr::FILE_HIDDEN); }},
    {"delete", [](const std::string& p) { return kyr::DeleteFile(p.c_str()); }},
    {"rename from", [](const std::string& p) { return kyr::MoveFile(p.c_str(), "C:\\KYR\\MOVED.TXT"); }},
    {"rename onto", [](const std::string& p) { return kyr::MoveFile(kSource, p.c_str(), true); }},
    {"copy from", [](const std::string& p) { return kyr::CopyFile(p.c_str(), "C:\\KYR\\COPY.TXT", true); }},
    {"copy onto", [](const std::string& p) { return kyr::CopyFile(kSource, p.c_str(), true); }},
    {"load module", [](const std::string& p) {
         kyr::HMODULE module = nullptr;
         char failName[16];
         return kyr::LoadModule(failName, sizeof failName, p.c_str(), &module);
     }},
    {"start program", [](const std::string& p) {
         kyr::PID pid = 0;
         // The length is given because a string built from the literal alone would stop at its
         // first null and add nothing. With the terminator of c_str(), the path is followed by
         // four nulls.
         return kyr::ExecProgram((p + std::string("\0\0\0", 3)).c_str(), kyr::StdHandles{}, &pid);
     }},
};

// The calls that make sense on a directory.
const PathCall kDirCalls[] = {
    {"set current directory", [](const std::string& p) { return kyr::SetCurrentDir(p.c_str()); }},
    {"create directory in", [](const std::string& p) { return kyr::CreateDir((p + "\\NEW").c_str()); }},
    {"search in", [](const std::string& p) {
         kyr::HDIR dir = 0;
         kyr::FindData found;
         kyr::ApiRet rc = kyr::FindFirst((p + "\\*").c_str(), kyr::FILE_DIRECTORY, &dir, &found);
         // There is a search to close only after a success; the code returned stays that of
         // FindFirst.
         if (rc == kyr::NO_ERROR) kyr::FindClose(dir);
         return rc;
     }},
    {"lock a file in", [](const std::string& p) {
         kyr::FileLock lock;
         kyr::ApiRet rc = kyr::LockFileExclusive((p + "\\X.INI").c_str(), &lock);
         // Also runs when the lock was refused, so UnlockFile has to accept a FileLock that holds
         // nothing.
         kyr::UnlockFile(&lock);
         return rc;
     }},
    {"search path list", [](const std::string& p) {
         char out[kyr::KYR_MAX_PATH];
         // SECRET.TXT does exist where OUTDIR leads, so a search that followed the link would
         // succeed, and a refusal cannot be mistaken for a file that is simply missing.
         return kyr::SearchPathList(p.c_str(), "SECRET.TXT", out, sizeof out);
     }},
};

// A drive whose C:\KYR holds links that leave the drive, next to a directory outside every drive
// (the machine directory itself lies outside its drives).
class LinksTest : public FilesTest {
protected:
    // Makes the links on the host. ABSOLUTE.TXT and RELATIVE.TXT reach the same outside file by
    // the two ways of writing a link, OUTDIR reaches a whole directory, and ZERO.SYS a device
    // whose data never ends. GONE.LOG has no target yet, so a call that creates through it would
    // leave a new file outside.
    LinksTest() {
        fs::create_directories(outside_);
        std::ofstream(outside_ + "/SECRET.TXT") << "secret";
        machine_.WriteFile(kSource, "source");
        const std::string kyr = machine_.HostPath("C:\\KYR");
        fs::create_symlink(outside_ + "/SECRET.TXT", kyr + "/ABSOLUTE.TXT");
        // A relative link starts from the directory that holds it: one step up from KYR is the
        // drive's root, the second is the machine directory, where "outside" lies.
        fs::create_symlink("../../outside/SECRET.TXT", kyr + "/RELATIVE.TXT");
        fs::create_symlink(outside_ + "/GONE.LOG", kyr + "/GONE.LOG");   // leads nowhere yet
        fs::create_symlink("/dev/zero", kyr + "/ZERO.SYS");
        fs::create_symlink(outside_, kyr + "/OUTDIR");
    }

    // What lies outside, name by name with content: no call may change it.
    std::map<std::string, std::string> Outside() const {
        // Two of these maps are equal only if no file outside was added, removed, renamed or given
        // other content.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(outside_))
            files[entry.path().filename().string()] = ReadHost(entry.path().string());
        return files;
    }
    static std::string ReadHost(const std::string& path) {
        // Reads through the host and not through the calls under test. A file that cannot be
        // opened gives an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // machine_ belongs to the base class and is already built here, and members are initialised
    // before the constructor body, which uses this path.
    const std::string outside_ = machine_.Dir() + "/outside";
};

TEST_F(LinksTest, ALinkOutOfTheDriveIsRefusedByEveryCall) {
    // The last two paths meet the link in the middle. One names a file that exists outside and the
    // other a missing one in lower case, so the answer may not depend on what lies behind the
    // link.
    const std::string kFiles[] = {"C:\\KYR\\ABSOLUTE.TXT", "C:\\KYR\\RELATIVE.TXT", "C:\\KYR\\GONE.LOG",
                                  "C:\\KYR\\ZERO.SYS", "C:\\KYR\\OUTDIR\\SECRET.TXT", "c:\\kyr\\outdir\\new.txt"};
    const std::map<std::string, std::string> before = Outside();
    for (const std::string& path : kFiles) {
        for (const PathCall& c : kPathCalls) {
            SCOPED_TRACE(path + ": " + c.name);
            // A call that read ZERO.SYS to its end would not come back, so each one runs under a
            // time limit; an empty result means that the limit ran out.
            std::optional<uint32_t> rc = kyr::testing::CallWithTimeLimit([&] { return c.call(path); });
            ASSERT_TRUE(rc.has_value()) << "the call did not return";
            EXPECT_EQ(*rc, kyr::ERROR_ACCESS_DENIED);
        }
    }
    // On the host, a trailing slash makes even calls that act on a link itself follow it, so both
    // spellings are tried.
    for (const char* dir : {"C:\\KYR\\OUTDIR", "C:\\KYR\\OUTDIR\\"}) {
        for (const PathCall& c : kDirCalls) {
            SCOPED_TRACE(std::string(dir) + ": " + c.name);
            EXPECT_EQ(c.call(dir), kyr::ERROR_ACCESS_DENIED);
        }
    }
    // A search of the program or module by name stops at the link, too.
    char out[kyr::KYR_MAX_PATH];
    EXPECT_EQ(kyr::SearchPathList("C:\\KYR", "absolute.txt", out, sizeof out), kyr::ERROR_ACCESS_DENIED);

    // The return codes do not rule out that a call did something before it refused. So the outside
    // files are compared, the links must still be links and not files put in their place, the
    // source must be whole, and neither target of a rename or copy may exist.
    EXPECT_EQ(Outside(), before);
    for (const char* name : {"ABSOLUTE.TXT", "RELATIVE.TXT", "GONE.LOG", "ZERO.SYS", "OUTDIR"})
        EXPECT_TRUE(fs::is_symlink(machine_.HostPath("C:\\KYR") + "/" + name)) << name;
    EXPECT_EQ(machine_.ReadFile(kSource), "source");
    for (const char* left : {"MOVED.TXT", "COPY.TXT"}) EXPECT_FALSE(machine_.Exists(std::string("C:\\KYR\\") + left));
}

TEST_F(LinksTest, ASearchDoesNotListALinkOutOfTheDrive) {
    machine_.WriteFile("C:\\KYR\\PLAIN.TXT", "x");
    // The filter asks for every kind of entry, so the links are missing because of where they lead
    // and not because of their attributes. Naming one exactly does not find it either.
    EXPECT_EQ(Find("C:\\KYR\\*", kyr::FILE_DIRECTORY | kyr::FILE_HIDDEN | kyr::FILE_SYSTEM),
              (std::vector<std::string>{"PLAIN.TXT", "SOURCE.TXT"}));
    EXPECT_EQ(Find("C:\\KYR\\ABSOLUTE.TXT", kyr::FILE_NORMAL), std::vector<std::string>{});
}

// A link that stays on its drive is followed: opens, reads, writes and attributes reach what it
// leads to; delete and rename act on the link itself; a whole-file write puts the new file in
// the link's place and leaves what it led to as it was.
TEST_F(LinksTest, ALinkThatStaysOnTheDriveIsFollowed) {
    machine_.WriteFile("C:\\KYR\\DATA\\TARGET.TXT", "inside");
    // A local of this name does not disturb the calls below: before "::" the language ignores
    // variables, so kyr:: still means the namespace.
    const std::string kyr = machine_.HostPath("C:\\KYR");
    fs::create_symlink("DATA/TARGET.TXT", kyr + "/NEAR.TXT");
    // An absolute host path is accepted here, so what counts is where a link ends up and not how
    // it is written.
    fs::create_symlink(kyr + "/DATA/TARGET.TXT", kyr + "/FAR.TXT");
    fs::create_symlink("DATA", kyr + "/ALIAS");
    // From DATA, two steps up lead to the drive's root, which still counts as on the drive. The
    // longest path below climbs to it through this link and comes down again to the same file.
    fs::create_symlink("../..", kyr + "/DATA/ROOT");   // the drive's root itself

    std::string content;
    for (const char* path : {"C:\\KYR\\NEAR.TXT", "c:\\kyr\\far.txt", "C:\\KYR\\ALIAS\\TARGET.TXT",
                             "C:\\KYR\\DATA\\ROOT\\KYR\\DATA\\TARGET.TXT"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(kyr::ReadWholeFile(path, content), kyr::NO_ERROR);
        EXPECT_EQ(content, "inside");
        kyr::PathInfo info;
        ASSERT_EQ(kyr::QueryPathInfo(path, &info), kyr::NO_ERROR);
        // 6 is the length of "inside", the size of the target. The size of the link itself would
        // be the length of its text on the host, 15 for DATA/TARGET.TXT.
        EXPECT_EQ(info.size, 6u);
    }
    EXPECT_EQ(Find("C:\\KYR\\*", kyr::FILE_DIRECTORY),
              (std::vector<std::string>{"ALIAS", "DATA", "FAR.TXT", "NEAR.TXT", "SOURCE.TXT"}));

    ASSERT_EQ(Append("C:\\KYR\\NEAR.TXT"), kyr::NO_ERROR);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DATA\\TARGET.TXT"), "insideline\r\n");
    ASSERT_EQ(kyr::CreateDir("C:\\KYR\\ALIAS\\SUB"), kyr::NO_ERROR);
    EXPECT_TRUE(fs::is_directory(kyr + "/DATA/SUB"));

    ASSERT_EQ(kyr::WriteFileAtomically("C:\\KYR\\FAR.TXT", "new", 3), kyr::NO_ERROR);
    ASSERT_EQ(kyr::ReadWholeFile("C:\\KYR\\FAR.TXT", content), kyr::NO_ERROR);
    EXPECT_EQ(content, "new");
    EXPECT_FALSE(fs::is_symlink(kyr + "/FAR.TXT"));
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DATA\\TARGET.TXT"), "insideline\r\n");

    ASSERT_EQ(kyr::DeleteFile("C:\\KYR\\NEAR.TXT"), kyr::NO_ERROR);
    EXPECT_FALSE(fs::is_symlink(kyr + "/NEAR.TXT"));
    EXPECT_TRUE(machine_.Exists("C:\\KYR\\DATA\\TARGET.TXT"));
    // A link to a directory is no directory to remove: what it leads to stays whole.
    ASSERT_EQ(kyr::DeleteDir("C:\\KYR\\ALIAS\\SUB"), kyr::NO_ERROR);
    EXPECT_EQ(kyr::DeleteDir("C:\\KYR\\ALIAS"), kyr::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_symlink(kyr + "/ALIAS"));
}

// The host layer's own invisible files are never reached through a link: a lock file that is
// one refuses the lock, a label file that is one is not read.
TEST_F(LinksTest, TheHostLayersOwnFilesAreNotReadOrWrittenThroughALink) {
    const std::string kyr = machine_.HostPath("C:\\KYR");
    // The lock below is asked for in lower case and is expected to meet this upper-case name.
    // Opened through the link, the lock would fall on the outside file.
    fs::create_symlink(outside_ + "/SECRET.TXT", kyr + "/.PROFILE.INI.lock");
    fs::create_symlink(outside_ + "/SECRET.TXT", machine_.HostPath("C:\\") + "/.label");
    const std::map<std::string, std::string> before = Outside();
    kyr::FileLock lock;
    EXPECT_EQ(kyr::LockFileExclusive("C:\\KYR\\profile.ini", &lock), kyr::ERROR_ACCESS_DENIED);
    kyr::VolumeLabelInfo label;
    // Drive 3 is C:, counting A: as 1. The query still succeeds, but the label comes back empty
    // and not as the "secret" that the link leads to.
    ASSERT_EQ(kyr::QueryVolumeLabel(3, &label), kyr::NO_ERROR);
    EXPECT_EQ(std::string(label.label, label.length), "");
    EXPECT_EQ(Outside(), before);
}

// A FIFO, a device and a socket on a drive are no files: every call on one is refused at once
// (an open of the FIFO would wait for a writer, the device never ends), and a search does not
// list them.
class SpecialFilesTest : public FilesTest {
protected:
    SpecialFilesTest() {
        const std::string kyr = machine_.HostPath("C:\\KYR");
        machine_.WriteFile(kSource, "source");
        // Failures in this constructor throw, because the ASSERT macros return from the function
        // and cannot be used in a constructor.
        if (mkfifo((kyr + "/FIFO.DSP").c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string socketPath = kyr + "/SOCKET.DSP";
        // sun_path is a short array, and copy() adds no terminator. The structure was zeroed, so a
        // path shorter than the array ends in a null; the >= keeps that last byte free.
        if (socket_ < 0 || socketPath.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
        socketPath.copy(address.sun_path, socketPath.size());
        // Binding is what creates the socket's entry in the directory; no connection is needed.
        if (bind(socket_, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind failed");
        // A device node takes a privilege that not every test machine grants.
        haveDevice_ = mknod((kyr + "/ZERO.DSP").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    }
    ~SpecialFilesTest() override { close(socket_); }

    int socket_ = -1;
    bool haveDevice_ = false;
};

TEST_F(SpecialFilesTest, EveryCallIsRefusedAtOnceAndASearchDoesNotListThem) {
    std::vector<std::string> paths = {"C:\\KYR\\FIFO.DSP", "C:\\KYR\\SOCKET.DSP"};
    if (haveDevice_) paths.push_back("C:\\KYR\\ZERO.DSP");
    else std::cerr << "note: no device node could be made here; the device case is left out\n";
    for (const std::string& path : paths) {
        for (const PathCall& c : kPathCalls) {
            SCOPED_TRACE(path + ": " + c.name);
            // Opening a FIFO for reading waits for a writer, and none comes here. A call that
            // tried it would hang, which the time limit turns into a failure.
            std::optional<uint32_t> rc = kyr::testing::CallWithTimeLimit([&] { return c.call(path); });
            ASSERT_TRUE(rc.has_value()) << "the call did not return";
            // Neither a module nor a program: the loader and the program start say so.
            bool loads = std::string(c.name) == "load module" || std::string(c.name) == "start program";
            EXPECT_EQ(*rc, loads ? kyr::ERROR_BAD_EXE_FORMAT : kyr::ERROR_ACCESS_DENIED);
        }
    }
    // The names fit the pattern and the filter admits every attribute, so only the kind of file
    // keeps them out.
    EXPECT_EQ(Find("C:\\KYR\\*.DSP", kyr::FILE_DIRECTORY | kyr::FILE_HIDDEN | kyr::FILE_SYSTEM),
              std::vector<std::string>{});
    char out[kyr::KYR_MAX_PATH];
    EXPECT_EQ(kyr::SearchPathList("C:\\KYR", "FIFO.DSP", out, sizeof out), kyr::ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine_.ReadFile(kSource), "source");
}

// ---- Double-byte code pages ---------------------------------------------------------------

kyr::testing::TestMachineOptions Japanese() {
    kyr::testing::TestMachineOptions options;
    // 932 is the Japanese double-byte code page; the other options keep their defaults.
    options.codepage = 932;
    return options;
}

// Code page 932: 0x95 0x5C is 表 (host "表"), 0x95 0x41 is 柊 and 0x95 0x61 is 病; 0x85 leads no
// character, so a name with it is kept on the host as its bytes.
class DbcsFilesTest : public FilesTest {
protected:
    // The code page is an option the machine is built with, so it has to go through the base
    // constructor.
    DbcsFilesTest() : FilesTest(Japanese()) {}

    // The second byte is also the code of the backslash. A path scanned byte by byte would be cut
    // inside this character, leaving a lone 0x95 as a name.
    const std::string kHyo = "\x95\x5C";
    const std::string kHostKyr = machine_.HostPath("C:\\KYR");
};

TEST_F(DbcsFilesTest, ANameWithABackslashSecondByteIsCreatedAndFoundAgain) {
    const std::string dir = "C:\\KYR\\" + kHyo;
    ASSERT_EQ(kyr::CreateDir(dir.c_str()), kyr::NO_ERROR);
    kyr::HFILE handle = 0;
    uint32_t done = 0;
    ASSERT_EQ(Open(dir + "\\" + kHyo + "a.TXT", Access::Write, Share::DenyNone, OpenAction::CreateOnly, &handle, &done),
              kyr::NO_ERROR);
    EXPECT_EQ(done, kyr::FILE_CREATED);
    uint32_t written = 0;
    ASSERT_EQ(kyr::WriteFile(handle, "data", 4, &written), kyr::NO_ERROR);
    Close(handle);
    // The host directory holds the converted name, not the two code-page bytes. Searches below
    // give the name back in code-page bytes.
    EXPECT_TRUE(fs::exists(kHostKyr + "/表/表a.TXT"));

    // Found again with its single-byte letters in another case.
    std::string content;
    ASSERT_EQ(kyr::ReadWholeFile(("c:\\kyr\\" + kHyo + "\\" + kHyo + "A.txt").c_str(), content), kyr::NO_ERROR);
    EXPECT_EQ(content, "data");
    using Names = std::vector<std::string>;
    EXPECT_EQ(Find("C:\\KYR\\*", kyr::FILE_DIRECTORY), Names{kHyo});
    EXPECT_EQ(Find(dir + "\\*", kyr::FILE_NORMAL), Names{kHyo + "a.TXT"});
    EXPECT_EQ(Attributes(dir + "\\" + kHyo + "a.TXT"), kyr::FILE_NORMAL);

    // A change of case renames to the name as written, its double-byte character kept.
    ASSERT_EQ(kyr::MoveFile((dir + "\\" + kHyo + "a.TXT").c_str(), (dir + "\\" + kHyo + "A.TXT").c_str()), kyr::NO_ERROR);
    EXPECT_TRUE(fs::exists(kHostKyr + "/表/表A.TXT"));
    EXPECT_FALSE(fs::exists(kHostKyr + "/表/表a.TXT"));
    EXPECT_EQ(kyr::DeleteFile((dir + "\\" + kHyo + "A.TXT").c_str()), kyr::NO_ERROR);
    EXPECT_EQ(kyr::DeleteDir(dir.c_str()), kyr::NO_ERROR);
    EXPECT_FALSE(fs::exists(kHostKyr + "/表"));
}

TEST_F(DbcsFilesTest, DirectorySearchTakesADoubleByteCharacterAsOne) {
    // The files are made under their host names, while patterns and results below are in code-page
    // bytes, so the search has to convert between the two.
    for (const char* name : {"表.TXT", "表A.TXT", "柊.TXT", "病.TXT", "B.TXT"})
        machine_.WriteFile(std::string("C:\\KYR\\") + name, "x");
    const std::string kHiiragi = "\x95\x41", kByou = "\x95\x61";
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {kHyo + "*", {kHyo + ".TXT", kHyo + "A.TXT"}},
        {kHyo + "A.TXT", {kHyo + "A.TXT"}},
        // Sorted with double-byte characters by their bytes: 病 (0x61) after 表 (0x5C).
        {"?.TXT", {"B.TXT", kHiiragi + ".TXT", kHyo + ".TXT", kByou + ".TXT"}},
        {"??.TXT", {kHyo + "A.TXT"}},
        // The second byte 0x41 of 柊 is no letter A, and 0x61 does not fold to it.
        {"*A.TXT", {kHyo + "A.TXT"}},
        {kByou + "*", {kByou + ".TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Find("C:\\KYR\\" + c.pattern, kyr::FILE_NORMAL), c.names);
    }
}

TEST_F(DbcsFilesTest, NamesThatDifferOnlyInASecondByteAreDifferentFiles) {
    // 病 and 柊 convert to host names; the pair after 0x85 is kept as bytes.
    const std::pair<std::string, std::string> cases[] = {{"\x95\x61", "\x95\x41"}, {"\x85\x61", "\x85\x41"}};
    for (const auto& [lower, upper] : cases) {
        SCOPED_TRACE(kyr::HostName(upper));
        for (const std::string& name : {lower, upper}) {
            kyr::HFILE handle = 0;
            uint32_t done = 0;
            // Taken as single bytes, 0x61 and 0x41 are the letters a and A. A lookup that folded
            // them would find the first file when the second is created, and CreateOnly would give
            // 80.
            ASSERT_EQ(Open("C:\\KYR\\" + name + ".TXT", Access::Write, Share::DenyNone, OpenAction::CreateOnly, &handle, &done),
                      kyr::NO_ERROR);
            EXPECT_EQ(done, kyr::FILE_CREATED);
            uint32_t written = 0;
            ASSERT_EQ(kyr::WriteFile(handle, name.data(), static_cast<uint32_t>(name.size()), &written), kyr::NO_ERROR);
            Close(handle);
        }
        // Reads only after both files exist. Each one holds its own name as content, so a lookup
        // that lands on the wrong one is noticed.
        for (const std::string& name : {lower, upper}) {
            std::string content;
            ASSERT_EQ(kyr::ReadWholeFile(("C:\\KYR\\" + name + ".TXT").c_str(), content), kyr::NO_ERROR);
            EXPECT_EQ(content, name);
            EXPECT_EQ(Find("C:\\KYR\\" + name + ".TXT", kyr::FILE_NORMAL), std::vector<std::string>{name + ".TXT"});
        }
    }
}

TEST_F(DbcsFilesTest, NamesThatDifferOnlyInASecondByteHaveTheirOwnLocks) {
    // Each lock is released before the next is taken, so a shared lock file would not be noticed
    // here; the count below is what tells. The .INI files themselves need not exist.
    for (const char* name : {"C:\\KYR\\\x85\x61.INI", "C:\\KYR\\\x85\x41.INI"}) {
        kyr::FileLock lock;
        ASSERT_EQ(kyr::LockFileExclusive(name, &lock), kyr::NO_ERROR);
        kyr::UnlockFile(&lock);
    }
    // The lock files stay beside the files, one per name.
    size_t lockFiles = 0;
    for (const auto& entry : fs::directory_iterator(kHostKyr))
        if (entry.path().filename().string()[0] == '.') ++lockFiles;
    EXPECT_EQ(lockFiles, 2u);
}

TEST(MatchName, ADoubleByteCharacterIsOneCharacterAndNeverFolds) {
    struct Case {
        const char* pattern;
        const char* name;
        bool in437;   // 0x95 is a character of its own
        bool in932;   // 0x95 leads a double-byte character
    };
    // For "*A" and the bytes 95 41, page 437 lets '*' take 0x95 and matches the A, while 932 sees
    // one character and no A. The pair 95 61 and 95 41 folds to equal names only where the second
    // bytes are letters. The literal "A\x95\x5C" "C" is split because a hex escape takes every hex
    // digit that follows, and the C would become part of it.
    const Case cases[] = {
        {"?", "\x95\x5C", false, true},
        {"??", "\x95\x5C", true, false},
        {"A?C", "A\x95\x5C" "C", false, true},
        {"*A", "\x95\x41", true, false},
        {"*\\", "\x95\x5C", true, false},
        {"\x95\x61", "\x95\x41", true, false},
        {"\x95\x5C*", "\x95\x5C.txt", true, true},
        {"*.*", "\x95\x5C", true, true},
        {"a*", "A\x95\x5C", true, true},
    };
    // MatchName takes no code page argument; the machine built for each pass sets the one it uses.
    // That machine is gone before the next is built, so the passes do not mix.
    for (unsigned codepage : {437u, 932u}) {
        kyr::testing::TestMachineOptions options;
        options.codepage = codepage;
        kyr::testing::TestMachine machine(options);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << codepage << ": " << kyr::HostName(c.pattern) << " / " << kyr::HostName(c.name));
            EXPECT_EQ(kyr::MatchName(c.pattern, c.name), codepage == 932 ? c.in932 : c.in437);
        }
    }
}

}  // namespace
