// Tests of the profile library binding and of the library behind it, with the built library
// installed in a test machine.
#include "vidbatch/sysprofile/desk_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/sysprofile/desk_fixture.h"

namespace {

// The child's side of InOwnProcess: runs `body`, reports its failures on standard error
// (which the parent shows when the child fails) and ends with 0 only when there were none.
[[noreturn]] void RunAndExit(const std::function<void()>& body) {
    // Failures are gathered from the running test's own result, so EXPECT and ASSERT lines inside
    // the body need no special form. The count taken before the body keeps earlier parts out of
    // the tally.
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int before = result->total_part_count();
    body();
    int failures = 0;
    for (int i = before; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (!part.failed()) continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                     part.message());
    }
    // The body has returned by now, so its locals, such as a test machine, are already destroyed;
    // exit itself would not unwind them.
    std::exit(failures == 0 ? 0 : 1);
}

// Runs `body` in a process of its own: the process remembers every module it loaded by
// name, and a DESKLIB loaded by one case must not decide how a later case binds.
void InOwnProcess(const std::function<void()>& body) {
    // EXPECT_EXIT runs the statement in a child process and passes only if that child exits with
    // code 0, so one failed check in the body fails the calling test here.
    EXPECT_EXIT(RunAndExit(body), ::testing::ExitedWithCode(0), "");
}

// One row of the binding test: what is installed and loaded beforehand, the code the binding must
// return and the module that must then be present.
struct BindCase {
    const char* what;
    // Pairs of a KYR path and the build of the library copied there.
    std::vector<std::pair<std::string, Library>> files;
    std::string configSys;          // CONFIG.SYS of drive C (its LIBPATH), empty for none
    char currentDrive = 'C';
    // When set, the binding finds DESKLIB already loaded and goes straight to it, without trying
    // DESKSEED.
    const char* preloadDesklib = nullptr;   // loaded by the test before the binding
    kyr::ApiRet expected;
    // Null skips the check, as in the rows where the binding fails.
    const char* loadedName;         // a module name the binding must have loaded
};

// Where two libraries are installed, the one that must not be chosen lacks an export. Binding it
// would return ERROR_PROC_NOT_FOUND instead of 0, so the return code alone shows a wrong order.
TEST(BindDeskLibrary, LoadsTheLibrariesInTheirOrder) {
    const std::string otherPath = "LIBPATH=C:\\OTHER\r\n";
    const BindCase cases[] = {
        {"install library at \\KYR\\DLL on the current drive",
         {{"C:\\KYR\\DLL\\DESKSEED.DLL", Library::Real}}, "", 'C', nullptr, 0, "DESKSEED"},
        {"the path comes before the module name along LIBPATH",
         {{"C:\\KYR\\DLL\\DESKSEED.DLL", Library::Real}, {"C:\\OTHER\\DESKSEED.DLL", Library::LackingOneExport}},
         otherPath, 'C', nullptr, 0, "DESKSEED"},
        {"the path is on the current drive, not on the boot drive",
         {{"D:\\KYR\\DLL\\DESKSEED.DLL", Library::Real}, {"C:\\KYR\\DLL\\DESKSEED.DLL", Library::LackingOneExport}},
         "", 'D', nullptr, 0, "DESKSEED"},
        {"then DESKSEED along LIBPATH",
         {{"C:\\OTHER\\DESKSEED.DLL", Library::Real}, {"C:\\OTHER\\DESKLIB.DLL", Library::LackingOneExport}},
         otherPath, 'C', nullptr, 0, "DESKSEED"},
        {"last resort: DESKLIB by name",
         {{"C:\\KYR\\DLL\\DESKLIB.DLL", Library::Real}}, "", 'C', nullptr, 0, "DESKLIB"},
        {"an already loaded DESKLIB wins over the install library",
         {{"C:\\KYR\\DLL\\DESKLIB.DLL", Library::Real}, {"C:\\KYR\\DLL\\DESKSEED.DLL", Library::LackingOneExport}},
         "", 'C', "DESKLIB", 0, "DESKLIB"},
        {"no library anywhere", {}, "", 'C', nullptr, kyr::ERROR_FILE_NOT_FOUND, nullptr},
        {"a library lacking one export, even an unused one",
         {{"C:\\KYR\\DLL\\DESKSEED.DLL", Library::LackingOneExport}}, "", 'C', nullptr,
         kyr::ERROR_PROC_NOT_FOUND, nullptr},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine is built inside the child, so files, current drive and loaded modules all
        // start afresh for each row. An ASSERT that fails leaves only this lambda, and RunAndExit
        // still reports it.
        InOwnProcess([&] {
            kyr::testing::TestMachineOptions options;
            options.drives.push_back({'D', "fixed", true, ""});
            kyr::testing::TestMachine machine(options);
            for (const auto& [path, library] : c.files) InstallLibrary(machine, path, library);
            if (!c.configSys.empty()) machine.WriteFile("C:\\CONFIG.SYS", c.configSys);
            // Disks are numbered from 1 for A, so 'C' gives 3 and 'D' gives 4. This must come
            // before the binding, whose first load path has no drive letter and so depends on the
            // current drive.
            ASSERT_EQ(kyr::SetDefaultDisk(c.currentDrive - 'A' + 1), kyr::NO_ERROR);
            kyr::HMODULE module = nullptr;
            char failName[10];
            if (c.preloadDesklib != nullptr) {
                ASSERT_EQ(kyr::LoadModule(failName, sizeof failName, c.preloadDesklib, &module), kyr::NO_ERROR);
            }

            EXPECT_EQ(BindDeskLibrary("C:\\KYR\\KYR.INI", "C:\\KYR\\KYRSYS.INI"), c.expected);
            if (c.loadedName != nullptr) {
                // The query succeeds only for a module that is already loaded, so it tells which
                // name the binding ended up using.
                EXPECT_EQ(kyr::QueryModuleHandle(c.loadedName, &module), kyr::NO_ERROR);
            }
        });
    }
}

// A machine with the library installed and bound to its two desktop profiles.
class DeskProfiles : public ::testing::Test {
protected:
    // The library must be in place before it is bound. The INSTALL directory is made here because
    // opening a profile in a missing directory fails. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        InstallLibrary(machine_, "C:\\KYR\\DLL\\DESKSEED.DLL", Library::Real);
        machine_.MakeDir("C:\\KYR\\INSTALL");
        ASSERT_EQ(BindDeskLibrary(kUser, kSystem), 0u);
    }

    // The text GetDeskString places, or "<none>" for a result of 0.
    std::string Get(HPROFILE handle, const char* application, const char* key,
                    const char* defaultValue = nullptr) {
        char buffer[260];
        uint32_t length = GetDeskString(handle, application, key, defaultValue, buffer, sizeof buffer);
        // The length counts the terminator and is kept in the string, so expected values are built
        // with an explicit length: "user" compares as 5 characters. Lists keep their inner NULs
        // the same way.
        return length == 0 ? "<none>" : std::string(buffer, length);
    }

    static constexpr const char* kUser = "C:\\KYR\\KYR.INI";
    static constexpr const char* kSystem = "C:\\KYR\\KYRSYS.INI";
    // GoogleTest builds a new fixture for each test, so each one starts with its own machine and
    // profiles.
    kyr::testing::TestMachine machine_;
};

TEST_F(DeskProfiles, FixedHandlesNameTheUserTheSystemProfileAndBoth) {
    ASSERT_NE(PutDeskString(HPROFILE_USER, "WINKYR", "WHERE", "user"), 0u);
    ASSERT_NE(PutDeskString(HPROFILE_SYSTEM, "WINKYR", "WHERE", "system"), 0u);
    // Stored in the system profile only, so a query on both has to fall through the user profile
    // to find it.
    ASSERT_NE(PutDeskString(HPROFILE_SYSTEM, "VIDMOUNT", "VIDMOUNT_SOURCE", "D:\\DRV"), 0u);
    EXPECT_EQ(PutDeskString(HPROFILE_BOTH, "WINKYR", "WHERE", "both"), 0u) << "handle 0 is for queries";

    // A list ends each name with a NUL and closes with one more. "VIDMOUNT_SOURCE" is 15
    // characters, so its list is 17; "WINKYR" and "VIDMOUNT" give 6 + 1 + 8 + 1 + 1 = 17. WINKYR
    // is in both profiles but is listed once.
    struct Case {
        HPROFILE handle;
        const char* application;
        const char* key;
        std::string expected;
    } cases[] = {
        {HPROFILE_USER, "WINKYR", "WHERE", std::string("user", 5)},
        {HPROFILE_SYSTEM, "WINKYR", "WHERE", std::string("system", 7)},
        {HPROFILE_BOTH, "WINKYR", "WHERE", std::string("user", 5)},
        {HPROFILE_BOTH, "VIDMOUNT", "VIDMOUNT_SOURCE", std::string("D:\\DRV", 7)},
        {HPROFILE_USER, "VIDMOUNT", "VIDMOUNT_SOURCE", "<none>"},
        {HPROFILE_BOTH, "VIDMOUNT", nullptr, std::string("VIDMOUNT_SOURCE\0", 17)},
        {HPROFILE_BOTH, nullptr, nullptr, std::string("WINKYR\0VIDMOUNT\0\0", 17)},
        {HPROFILE_SYSTEM, nullptr, nullptr, std::string("WINKYR\0VIDMOUNT\0\0", 17)},
        {HPROFILE_USER, nullptr, nullptr, std::string("WINKYR\0\0", 8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.handle, c.application, c.key), c.expected)
            << c.handle << " " << (c.application ? c.application : "-") << " " << (c.key ? c.key : "-");
    // The changes made through the fixed handles must have reached the two paths handed over at
    // binding.
    EXPECT_TRUE(machine_.Exists(kUser));
    EXPECT_TRUE(machine_.Exists(kSystem));
}

TEST_F(DeskProfiles, LengthsCountTheTerminatorAndZeroMeansNothing) {
    ASSERT_NE(PutDeskString(HPROFILE_USER, "APP", "EMPTY", ""), 0u);
    // Longer than the 260-byte buffer, to show what happens to a value that does not fit.
    ASSERT_NE(PutDeskString(HPROFILE_USER, "APP", "LONG", std::string(400, 'x').c_str()), 0u);
    char buffer[260];
    EXPECT_EQ(GetDeskString(HPROFILE_BOTH, "APP", "EMPTY", nullptr, buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GetDeskString(HPROFILE_BOTH, "APP", "MISSING", nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetDeskString(HPROFILE_BOTH, "NOAPP", nullptr, nullptr, buffer, sizeof buffer), 0u);
    // The result is what was placed, not the full length of the value: 259 characters plus the
    // terminator make 260.
    EXPECT_EQ(GetDeskString(HPROFILE_BOTH, "APP", "LONG", nullptr, buffer, sizeof buffer), 260u);
    EXPECT_EQ(std::string(buffer), std::string(259, 'x'));
    EXPECT_EQ(Get(HPROFILE_BOTH, "APP", "MISSING", "A:\\"), std::string("A:\\", 4));
    EXPECT_EQ(Get(HPROFILE_BOTH, "APP", "EMPTY", "A:\\"), std::string("", 1)) << "a value beats the default";
}

TEST_F(DeskProfiles, AbsentValueRemovesTheKeyAndAbsentKeyTheApplication) {
    ASSERT_NE(PutDeskString(HPROFILE_USER, "APP", "ONE", "1"), 0u);
    ASSERT_NE(PutDeskString(HPROFILE_USER, "APP", "TWO", "2"), 0u);
    ASSERT_NE(PutDeskString(HPROFILE_USER, "OTHER", "KEEP", "k"), 0u);

    ASSERT_NE(PutDeskString(HPROFILE_USER, "APP", "ONE", nullptr), 0u);
    EXPECT_EQ(Get(HPROFILE_USER, "APP", nullptr), std::string("TWO\0\0", 5));
    EXPECT_EQ(PutDeskString(HPROFILE_USER, "APP", "ONE", nullptr), 0u) << "nothing left to remove";

    // TWO is still stored, so this removes an application that has a key left; OTHER must survive
    // it.
    ASSERT_NE(PutDeskString(HPROFILE_USER, "APP", nullptr, nullptr), 0u);
    EXPECT_EQ(Get(HPROFILE_USER, nullptr, nullptr), std::string("OTHER\0\0", 7));
    EXPECT_EQ(PutDeskString(HPROFILE_USER, "APP", nullptr, nullptr), 0u);
}

TEST_F(DeskProfiles, OpenedProfilesAreCreatedByTheirFirstChange) {
    const char* reinstall = "C:\\KYR\\INSTALL\\REINSTAL.INI";
    HPROFILE handle = OpenDeskProfile(0, reinstall);
    // Opened handles are positive, which keeps them apart from 0 and the fixed -1 and -2.
    ASSERT_GT(handle, 0);
    EXPECT_FALSE(machine_.Exists(reinstall));
    // With no file behind the handle yet, a query still works and yields the default.
    EXPECT_EQ(Get(handle, "WINKYR", "WIN31INSTALLED", "C:\\WIN"), std::string("C:\\WIN", 7));
    ASSERT_NE(PutDeskString(handle, "WINKYR", "WIN31INSTALLED", "NO"), 0u);
    EXPECT_NE(CloseDeskProfile(handle), 0u);

    // Reading through a second handle after the first was closed shows that the value was kept in
    // the file and not just in the handle.
    HPROFILE again = OpenDeskProfile(0, reinstall);
    ASSERT_GT(again, 0);
    EXPECT_EQ(Get(again, "WINKYR", "WIN31INSTALLED"), std::string("NO", 3));
    CloseDeskProfile(again);
    EXPECT_EQ(Get(handle, "WINKYR", "WIN31INSTALLED"), "<none>") << "a closed handle reads nothing";
    // The missing directory is reported by the open itself, not put off until the first change.
    EXPECT_EQ(OpenDeskProfile(0, "C:\\NODIR\\REINSTAL.INI"), 0);
}

TEST_F(DeskProfiles, DamagedFileDoesNotOpenAndStaysAsItWas) {
    // Readable INI text is not a form the library accepts, so it serves as the damaged content.
    const std::string damaged = "[WINKYR]\r\nWIN31INSTALLED=NO\r\n";
    machine_.WriteFile("C:\\KYR\\INSTALL\\REINSTAL.INI", damaged);
    // Written after SetUp has bound the library, so the damage is met by the calls below and not
    // by the binding.
    machine_.WriteFile(kSystem, damaged);
    EXPECT_EQ(OpenDeskProfile(0, "C:\\KYR\\INSTALL\\REINSTAL.INI"), 0);
    EXPECT_EQ(PutDeskString(HPROFILE_SYSTEM, "WINKYR", "WIN31INSTALLED", "YES"), 0u);
    EXPECT_EQ(PutDeskString(HPROFILE_SYSTEM, "WINKYR", nullptr, nullptr), 0u);
    // The default is not returned either: an unreadable system profile makes the query on both
    // fail, unlike a key that is merely missing.
    EXPECT_EQ(Get(HPROFILE_BOTH, "WINKYR", "WIN31INSTALLED", "dflt"), "<none>");
    // Refused opens and changes must leave both files byte for byte as they were, so whatever they
    // held is not lost.
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\INSTALL\\REINSTAL.INI"), damaged);
    EXPECT_EQ(machine_.ReadFile(kSystem), damaged);
}

}  // namespace
