// Tests of the host layer's own opens: they never wait and take regular files only.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/time_limit.h"

namespace fs = std::filesystem;

namespace {

// Checks OpenRegularHostFile() against real entries of the host: a FIFO, a character device, a
// directory and regular files. The fixture makes a temporary directory before each test and
// removes it with its content afterwards. Opens that might hang run under a time limit, so that a
// wait shows up as a failed test.
class HostFileTest : public ::testing::Test {
protected:
    HostFileTest() {
        std::string pattern = (fs::temp_directory_path() / "kyrhostfile.XXXXXX").string();
        // mkdtemp() replaces the X characters in the string's own buffer, so `pattern` then holds
        // the real name.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~HostFileTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string dir_;
};

TEST_F(HostFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0666), 0);
    fs::create_directory(dir_ + "/dir");
    for (const std::string& path : {dir_ + "/fifo", std::string("/dev/zero"), dir_ + "/dir"}) {
        for (int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
            SCOPED_TRACE(path + " flags " + std::to_string(flags));
            std::optional<uint32_t> error = kyr::testing::CallWithTimeLimit([&]() -> uint32_t {
                // On the FIFO, O_WRONLY already fails in open() with ENXIO, while O_RDONLY
                // succeeds and is refused after fstat(); both must come out as EACCES.
                return kyr::OpenRegularHostFile(path, flags) < 0 ? errno : 0;
            });
            // Has to stop the test here: `*error` below needs a value.
            ASSERT_TRUE(error.has_value()) << "the open waited";
            // A directory opened for writing is refused by the host itself.
            EXPECT_EQ(*error, flags != O_RDONLY && path == dir_ + "/dir" ? EISDIR : EACCES);
        }
    }
}

TEST_F(HostFileTest, ARegularFileOpensInBlockingModeAndClosedOnExec) {
    std::ofstream(dir_ + "/file") << "data";
    int fd = kyr::OpenRegularHostFile(dir_ + "/file", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    fd = kyr::OpenRegularHostFile(dir_ + "/new", O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/new"));
}

}  // namespace
