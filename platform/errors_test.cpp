// Tests of the mapping of host errors to the system's numbers.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks that errno mapping turns no failure into success, that common file errors get their exact
// numbers, and that the wording keeps the number with or without a known text. The tests call pure
// functions with constants, so they need no set-up and can run in any order.
TEST(MapHostError, EveryHostErrorBecomesAFailure) {
    EXPECT_EQ(kyr::MapHostError(0), kyr::NO_ERROR);
    // Linux errno values end well below 256, so the loop covers both table rows and numbers that
    // only the fallback answers.
    for (int hostErrno = 1; hostErrno < 256; ++hostErrno) {
        SCOPED_TRACE(std::to_string(hostErrno) + " " + std::strerror(hostErrno));
        EXPECT_NE(kyr::MapHostError(hostErrno), kyr::NO_ERROR);
    }
}

TEST(MapHostError, FileErrorsGetTheSystemsNumbers) {
    const std::pair<int, kyr::ApiRet> cases[] = {
        {ENOENT, kyr::ERROR_FILE_NOT_FOUND},      {ENOTDIR, kyr::ERROR_PATH_NOT_FOUND},
        {EACCES, kyr::ERROR_ACCESS_DENIED},       {EISDIR, kyr::ERROR_ACCESS_DENIED},
        {EBADF, kyr::ERROR_INVALID_HANDLE},       {EAGAIN, kyr::ERROR_SHARING_VIOLATION},
        {EEXIST, kyr::ERROR_FILE_EXISTS},         {ENOSPC, kyr::ERROR_DISK_FULL},
        {EDQUOT, kyr::ERROR_DISK_FULL},           {ENAMETOOLONG, kyr::ERROR_FILENAME_EXCED_RANGE},
        {EMFILE, kyr::ERROR_TOO_MANY_OPEN_FILES}, {ENOEXEC, kyr::ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& [hostErrno, error] : cases) {
        // Names the errno in a failure message, since the assertion alone shows only numbers.
        SCOPED_TRACE(std::strerror(hostErrno));
        EXPECT_EQ(kyr::MapHostError(hostErrno), error);
    }
}

TEST(ErrorWords, NamesTheCauseAndKeepsTheNumber) {
    EXPECT_EQ(kyr::ErrorWords(kyr::ERROR_FILE_NOT_FOUND), "the file was not found (error 2)");
    EXPECT_EQ(kyr::ErrorWords(kyr::ERROR_SHARING_VIOLATION), "the file is in use by another program (error 32)");
    EXPECT_EQ(kyr::ErrorWords(kyr::ERROR_DISK_FULL), "the disk is full (error 112)");
    // 4242 has no row, so this takes the path without words.
    EXPECT_EQ(kyr::ErrorWords(4242), "error 4242");
}

}  // namespace
