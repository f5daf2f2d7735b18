// Test support: a limit on the size of files the test process writes, so that a test can
// make a write fail the way a full disk does.
#pragma once
#include <cstdint>

namespace kyr::testing {

// While the object lives, every write that would take a file of this process beyond `bytes`
// fails (the host's file-size limit), without the signal the host would otherwise send.
class WriteLimit {
public:
    explicit WriteLimit(uint64_t bytes);
    ~WriteLimit();
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    uint64_t oldSoft_ = 0;
    uint64_t oldHard_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace kyr::testing
