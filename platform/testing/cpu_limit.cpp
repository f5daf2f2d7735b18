// A processor limit for tests, set with the host's affinity mask of the calling thread.
#include "platform/testing/cpu_limit.h"

#include <sched.h>

#include <cstring>
#include <stdexcept>

namespace kyr::testing {

// Narrows the calling thread's affinity mask to its lowest-numbered allowed processors and puts
// the saved mask back on destruction. Both calls act on the current thread, so the object must be
// destroyed on the thread that made it.
CpuLimit::CpuLimit(uint32_t processors) {
    cpu_set_t old;
    if (sched_getaffinity(0, sizeof old, &old) != 0) throw std::runtime_error("sched_getaffinity failed");
    oldMask_.resize(sizeof old);
    std::memcpy(oldMask_.data(), &old, sizeof old);
    cpu_set_t limited;
    CPU_ZERO(&limited);
    uint32_t kept = 0;
    // With processors 1, 3 and 5 allowed and a limit of 2, this keeps 1 and 3.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < processors; ++cpu) {
        if (!CPU_ISSET(cpu, &old)) continue;
        CPU_SET(cpu, &limited);
        ++kept;
    }
    // A limit of 0 leaves the mask empty, which the host refuses, so the constructor throws.
    if (sched_setaffinity(0, sizeof limited, &limited) != 0) throw std::runtime_error("sched_setaffinity failed");
}

CpuLimit::~CpuLimit() {
    cpu_set_t old;
    std::memcpy(&old, oldMask_.data(), sizeof old);
    sched_setaffinity(0, sizeof old, &old);
}

}  // namespace kyr::testing
