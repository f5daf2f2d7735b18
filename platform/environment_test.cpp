// Tests of environment lookup without regard to case.
#include "platform/environment.h"

#include <cstdlib>

#include <gtest/gtest.h>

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

}  // namespace
