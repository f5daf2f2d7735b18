// Tests of environment lookup without regard to case.
#include "platform/environment.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace {

TEST(ScanEnv, FindsVariablesWithoutRegardToCase) {
    setenv("KYRTEST_Mixed", "one", 1);
    const char* value = nullptr;
    ASSERT_EQ(kyr::ScanEnv("kyrtest_MIXED", &value), kyr::NO_ERROR);
    EXPECT_STREQ(value, "one");

    // The exact spelling wins when the host holds two casings.
    setenv("KYRTEST_MIXED", "two", 1);
    ASSERT_EQ(kyr::ScanEnv("KYRTEST_MIXED", &value), kyr::NO_ERROR);
    EXPECT_STREQ(value, "two");
    ASSERT_EQ(kyr::ScanEnv("KYRTEST_Mixed", &value), kyr::NO_ERROR);
    EXPECT_STREQ(value, "one");

    unsetenv("KYRTEST_Mixed");
    unsetenv("KYRTEST_MIXED");
    EXPECT_EQ(kyr::ScanEnv("KYRTEST_MIXED", &value), kyr::ERROR_ENVVAR_NOT_FOUND);
    // A prefix of a variable's name is not that variable.
    setenv("KYRTEST_MIXEDX", "three", 1);
    EXPECT_EQ(kyr::ScanEnv("KYRTEST_MIXED", &value), kyr::ERROR_ENVVAR_NOT_FOUND);
    unsetenv("KYRTEST_MIXEDX");
}

TEST(ScanEnv, EmptyValueIsSet) {
    setenv("KYRTEST_EMPTY", "", 1);
    const char* value = nullptr;
    ASSERT_EQ(kyr::ScanEnv("KYRTEST_EMPTY", &value), kyr::NO_ERROR);
    EXPECT_STREQ(value, "");
    unsetenv("KYRTEST_EMPTY");
}

// In code page 932 0x95 0x61 and 0x95 0x41 are two characters; only single-byte letters fold.
TEST(ScanEnv, DoubleByteCharactersOfANameNeverFold) {
    kyr::testing::TestMachineOptions options;
    options.codepage = 932;
    kyr::testing::TestMachine machine(options);
    setenv("KYRTEST_\x95\x61", "lower", 1);
    const char* value = nullptr;
    EXPECT_EQ(kyr::ScanEnv("KYRTEST_\x95\x41", &value), kyr::ERROR_ENVVAR_NOT_FOUND);
    ASSERT_EQ(kyr::ScanEnv("kyrtest_\x95\x61", &value), kyr::NO_ERROR);
    EXPECT_STREQ(value, "lower");
    unsetenv("KYRTEST_\x95\x61");
}

}  // namespace
