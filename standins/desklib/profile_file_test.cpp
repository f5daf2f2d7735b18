// Tests of reading and changing profile files on a test machine.
#include "standins/desklib/profile_file.h"

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace {

// Exercises ReadProfileFile, ChangeProfileFile and CreateProfileFile on a test machine with one
// directory, C:\KYR. The tests compare results, the existed and changed flags, and the raw file
// bytes before and after a call. Flags are often preset to the opposite of the expected result, so
// a function that forgets to set one is noticed.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override { machine_.MakeDir("C:\\KYR"); }

    // Sets KEY=value in application APP; the `changed` result of the change.
    kyr::ApiRet Set(const char* path, const std::string& value, bool& changed) {
        std::string why;
        // The NUL is appended here because text values are stored with their terminator.
        // SetProfileValue returns true even when the value is the same as before, so a valid Set
        // always asks for a write.
        return ChangeProfileFile(path, [&](DeskProfile& profile) {
            return SetProfileValue(profile, "APP", "KEY", value + '\0');
        }, changed, why);
    }

    kyr::testing::TestMachine machine_;
};

TEST_F(ProfileFile, MissingFileReadsEmptyAndIsCreatedByTheFirstChange) {
    DeskProfile profile;
    bool existed = true, changed = false;
    std::string why;
    ASSERT_EQ(ReadProfileFile("C:\\KYR\\NEW.INI", profile, existed, why), 0u);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(profile.applications.empty());

    ASSERT_EQ(Set("C:\\KYR\\NEW.INI", "one", changed), 0u);
    EXPECT_TRUE(changed);
    ASSERT_EQ(ReadProfileFile("C:\\KYR\\NEW.INI", profile, existed, why), 0u);
    EXPECT_TRUE(existed);
    // The value is four bytes long, the three letters and the stored NUL; the explicit length
    // keeps the NUL in the expected string.
    EXPECT_EQ(FindKey(*FindApplication(profile, "APP"), "KEY")->value, std::string("one\0", 4));

    // Only a missing file counts as an empty profile. A missing directory is an error, so a
    // mistyped path is not taken for a new profile.
    EXPECT_EQ(ReadProfileFile("C:\\NODIR\\NEW.INI", profile, existed, why), kyr::ERROR_PATH_NOT_FOUND);
    EXPECT_NE(Set("C:\\NODIR\\NEW.INI", "one", changed), 0u);
    EXPECT_FALSE(changed);
}

TEST_F(ProfileFile, DamagedFileIsNeverChanged) {
    std::string bytes = SerializeProfile(DeskProfile{});
    // Byte 9 is the high byte of the little-endian version, so 1 becomes 0x0701. The checksum is
    // compared before the version, hence the expected "bad checksum".
    bytes[9] = 7;   // the format version, so that the checksum no longer matches
    machine_.WriteFile("C:\\KYR\\KYR.INI", bytes);
    bool changed = true, called = false;
    std::string why;
    // The callback would both record the call and, by returning true, ask for a write, so either
    // mistake would show below.
    EXPECT_EQ(ChangeProfileFile("C:\\KYR\\KYR.INI", [&](DeskProfile&) { return called = true; }, changed, why),
              PROFILE_DAMAGED);
    EXPECT_EQ(why, "bad checksum");
    EXPECT_FALSE(called);
    EXPECT_FALSE(changed);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\KYR.INI"), bytes);
}

TEST_F(ProfileFile, ChangeThatFindsNothingToDoWritesNothing) {
    bool changed = false;
    ASSERT_EQ(Set("C:\\KYR\\KYR.INI", "one", changed), 0u);
    std::string before = machine_.ReadFile("C:\\KYR\\KYR.INI");
    std::string why;
    ASSERT_EQ(ChangeProfileFile("C:\\KYR\\KYR.INI", [](DeskProfile& profile) {
        return RemoveProfileKey(profile, "APP", "OTHER");
    }, changed, why), 0u);
    // The earlier Set left this true, so the second call must have reset it.
    EXPECT_FALSE(changed);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\KYR.INI"), before);
}

TEST_F(ProfileFile, CreateWritesAnEmptyProfileOnlyWhereNoneIs) {
    ASSERT_EQ(CreateProfileFile("C:\\KYR\\KYR.INI"), 0u);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\KYR.INI"), EmptyProfileBytes());
    bool changed = false;
    // Puts a key into the file first, so that replacing it with an empty profile would alter the
    // bytes compared below.
    ASSERT_EQ(Set("C:\\KYR\\KYR.INI", "kept", changed), 0u);
    std::string before = machine_.ReadFile("C:\\KYR\\KYR.INI");
    EXPECT_EQ(CreateProfileFile("C:\\KYR\\KYR.INI"), kyr::ERROR_FILE_EXISTS);
    EXPECT_EQ(machine_.ReadFile("C:\\KYR\\KYR.INI"), before);
}

}  // namespace
