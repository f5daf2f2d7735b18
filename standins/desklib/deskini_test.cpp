// Tests of deskini, run as a program on profile files the library also uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/testing/test_machine.h"
#include "standins/desklib/desk_exports.h"
#include "standins/desklib/profile_file.h"

namespace {

namespace fs = std::filesystem;

// Runs the deskini program as a child process on a test machine and compares its exit code and
// output with what the DSK calls and the profile format functions say about the same files. SetUp
// installs the program and seeds the profile files, Run starts it and collects an Outcome, and Get
// asks the library for a value. Both sides meet on one file under two names: deskini receives the
// host path, the library the KYR path.
struct Outcome {
    // Stays 999 when the program could not be started, a number no test here expects.
    uint32_t exitCode = 999;
    std::string out, err;
};

// Collects the pipe in pieces of up to 512 bytes until a read fails or delivers nothing, then
// closes the handle, so the caller must not use it again.
std::string ReadToEnd(kyr::HFILE handle) {
    std::string text;
    char buffer[512];
    uint32_t actual = 0;
    while (kyr::ReadFile(handle, buffer, sizeof buffer, &actual) == kyr::NO_ERROR && actual > 0)
        text.append(buffer, actual);
    kyr::CloseFile(handle);
    return text;
}

class Deskini : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.MakeDir("C:\\KYR");
        // Copied anew for each test, because ExecProgram is given a KYR path on this test's own
        // machine.
        fs::copy_file(std::string(KYR_BIN_DIR) + "/deskini", machine_.HostPath("C:\\KYR\\DESKINI.EXE"));
        ASSERT_EQ(DSKSEEDINI(kUser, "C:\\KYR\\KYRSYS.INI"), 1u);
        userHost_ = machine_.HostPath(kUser);
    }

    // Runs deskini with the argument text (words separated by blanks).
    Outcome Run(const std::string& arguments) {
        Outcome outcome;
        kyr::HFILE outRead, outWrite, errRead, errWrite;
        EXPECT_EQ(kyr::CreatePipe(&outRead, &outWrite, 0), 0u);
        EXPECT_EQ(kyr::CreatePipe(&errRead, &errWrite, 0), 0u);
        // The block is the program name, a NUL, the argument text, a NUL and one more NUL to end
        // it. The NULs are added as characters because a literal would be cut at its first one.
        std::string block = std::string("C:\\KYR\\DESKINI.EXE") + '\0' + arguments + '\0' + '\0';
        kyr::StdHandles handles;
        handles.out = outWrite;
        handles.err = errWrite;
        kyr::PID pid = 0;
        kyr::ApiRet rc = kyr::ExecProgram(block.data(), handles, &pid);
        // The write ends held here must be closed before reading. While one stays open the pipe
        // has no end, and ReadToEnd would wait forever.
        kyr::CloseFile(outWrite);
        kyr::CloseFile(errWrite);
        // Reading comes before WaitChild, since a child blocked on a full output pipe would not
        // exit.
        outcome.out = ReadToEnd(outRead);
        outcome.err = ReadToEnd(errRead);
        EXPECT_EQ(rc, 0u);
        if (rc == 0) kyr::WaitChild(pid, &outcome.exitCode);
        return outcome;
    }

    std::string Get(const char* application, const char* key) {
        char buffer[260];
        uint32_t length = DSKGETSTRING(-1, application, key, nullptr, buffer, sizeof buffer);
        return length == 0 ? "<none>" : std::string(buffer, length - 1);
    }

    static constexpr const char* kUser = "C:\\KYR\\KYR.INI";
    kyr::testing::TestMachine machine_;
    std::string userHost_;
};

TEST_F(Deskini, ShowsWhatTheLibraryWrote) {
    ASSERT_EQ(DSKPUTSTRING(-1, "WINKYR", "WIN31INSTALLED", "NO"), 1u);
    ASSERT_EQ(DSKPUTSTRING(-1, "WINKYR", "DIR", "C:\\KYR\\MDOS\\WINKYR\\"), 1u);
    // The empty text must still be listed, as a line ending in the equals sign.
    ASSERT_EQ(DSKPUTSTRING(-1, "VIDMOUNT", "VIDMOUNT_SOURCE", ""), 1u);

    Outcome shown = Run(userHost_);
    EXPECT_EQ(shown.exitCode, 0u) << shown.err;
    EXPECT_EQ(shown.out,
              "[WINKYR]\nWIN31INSTALLED=NO\nDIR=C:\\KYR\\MDOS\\WINKYR\\\n[VIDMOUNT]\nVIDMOUNT_SOURCE=\n");
    // The lower-case names must find WINKYR and DIR, which were written in capitals.
    Outcome got = Run(userHost_ + " get winkyr dir");
    EXPECT_EQ(got.exitCode, 0u) << got.err;
    EXPECT_EQ(got.out, "C:\\KYR\\MDOS\\WINKYR\\\n");
}

TEST_F(Deskini, ItsChangesAreWhatTheLibraryReads) {
    ASSERT_EQ(DSKPUTSTRING(-1, "APP", "OLD", "1"), 1u);
    EXPECT_EQ(Run(userHost_ + " set APP NEW C:\\X").exitCode, 0u);
    EXPECT_EQ(Get("APP", "NEW"), "C:\\X");
    EXPECT_EQ(Run(userHost_ + " del APP OLD").exitCode, 0u);
    EXPECT_EQ(Get("APP", "OLD"), "<none>");
    // NEW is still in APP at this point, so this removes an application together with a remaining
    // key.
    EXPECT_EQ(Run(userHost_ + " del APP").exitCode, 0u);
    EXPECT_EQ(Get("APP", nullptr), "<none>");

    // deskini creates the file by its host path, and the library then opens it by its KYR path.
    std::string fresh = machine_.HostPath("C:\\KYR\\FRESH.INI");
    EXPECT_EQ(Run("--new " + fresh).exitCode, 0u);
    int32_t handle = DSKOPENPRF(0, "C:\\KYR\\FRESH.INI");
    EXPECT_GT(handle, 0) << "the library opens the new file";
    DSKCLOSEPRF(handle);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\FRESH.INI"), EmptyProfileBytes());
}

// Every case expects a message on standard error and nothing on standard output. The expected
// codes are 2 for a wrongly formed request, 1 for a name that is not in the profile, 3 for a file
// that cannot be shown or searched, and 4 for a change or creation that failed.
TEST_F(Deskini, BadRequestsFailClearlyAndChangeNothing) {
    ASSERT_EQ(DSKPUTSTRING(-1, "APP", "KEY", "v"), 1u);
    const std::string valid = machine_.ReadFile(kUser);
    // Plain text lacks the magic bytes, so parsing stops with "not a desktop profile file" before
    // any checksum is compared.
    const std::string damaged = "[APP]\nKEY=v\n";
    machine_.WriteFile("C:\\KYR\\DAMAGED.INI", damaged);
    const std::string damagedHost = machine_.HostPath("C:\\KYR\\DAMAGED.INI");
    const std::string missingHost = machine_.HostPath("C:\\KYR\\MISSING.INI");
    struct Case {
        std::string arguments;
        uint32_t exitCode;
        const char* message;   // part of the text on standard error
    } cases[] = {
        {"", 2, "usage: deskini FILE"},
        {userHost_ + " get APP", 2, "usage"},
        {userHost_ + " frob APP KEY", 2, "usage"},
        {userHost_ + " get APP OTHER", 1, "no key OTHER in application APP"},
        {userHost_ + " del APP OTHER", 1, "no key OTHER in application APP"},
        {userHost_ + " del OTHER", 1, "no application OTHER"},
        {missingHost, 3, "no such file"},
        {missingHost + " get APP KEY", 3, "no such file"},
        {damagedHost, 3, "not a valid profile file (not a desktop profile file); left unchanged"},
        {damagedHost + " set APP KEY w", 4, "not a valid profile file"},
        {damagedHost + " del APP", 4, "not a valid profile file"},
        {"--new " + userHost_, 4, "exists already; not replaced"},
        {"--new " + damagedHost, 4, "exists already; not replaced"},
        {machine_.HostPath("C:\\NODIR\\X.INI") + " set APP KEY v", 4, "no such directory"},
        {machine_.HostPath("C:\\KYR\\A*B.INI"), 2, "the file name must be"},
    };
    for (const Case& c : cases) {
        Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.arguments;
    }
    // Compared once after the whole loop, so a change made by any one of the cases shows up here.
    // MISSING.INI must not appear merely because it was asked for.
    EXPECT_EQ(machine_.ReadFile(kUser), valid);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\DAMAGED.INI"), damaged);
    EXPECT_FALSE(machine_.Exists("C:\\KYR\\MISSING.INI"));
}

}  // namespace
