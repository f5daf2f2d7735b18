// A file-size limit for tests, set with the host's resource limits.
#include "platform/testing/write_limit.h"

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace kyr::testing {

// Lowers the soft file-size limit of the process and ignores SIGXFSZ, so that an oversized write
// returns an error instead of ending the process. The destructor undoes both.
WriteLimit::WriteLimit(uint64_t bytes) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
    oldSoft_ = limit.rlim_cur;
    oldHard_ = limit.rlim_max;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, which lets the destructor raise the soft one again.
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

WriteLimit::~WriteLimit() {
    struct rlimit limit;
    limit.rlim_cur = oldSoft_;
    limit.rlim_max = oldHard_;
    // The limit goes back before the handler, so the low limit is never in force with the old
    // signal action.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace kyr::testing
