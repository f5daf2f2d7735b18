// Test support: a smaller set of processors for the test's thread, so that a test can show what
// a program does when its affinity mask allows it only a few.
#pragma once
#include <cstdint>
#include <vector>

namespace kyr::testing {

// While the object lives, the calling thread (and every thread or child it starts) may run only
// on the first `processors` of the processors it could use before; fewer when it had fewer.
class CpuLimit {
public:
    explicit CpuLimit(uint32_t processors);
    ~CpuLimit();
    CpuLimit(const CpuLimit&) = delete;
    CpuLimit& operator=(const CpuLimit&) = delete;

private:
    std::vector<unsigned char> oldMask_;   // the host's mask, as bytes
};

}  // namespace kyr::testing
