// Test support: calls made in a child process under a time limit.
#include "platform/testing/time_limit.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kyr::testing {

// Forks, runs the call in the child and brings its 32-bit result back through a pipe. The parent
// polls for the answer, kills the child if none came and reaps it either way. Changes the call
// makes to ordinary memory stay in the child.
std::optional<uint32_t> CallWithTimeLimit(const std::function<uint32_t()>& call, int seconds) {
    int answer[2];
    if (pipe(answer) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(answer[0]);
        uint32_t result = call();
        ssize_t ignored = write(answer[1], &result, sizeof result);
        (void)ignored;
        // Skips the exit handlers and static destructors inherited from the parent.
        _exit(0);
    }
    // With this end left open, a child that died without answering would cause no hang-up, and the
    // poll would use its full time.
    close(answer[1]);
    std::optional<uint32_t> result;
    struct pollfd wait = {answer[0], POLLIN, 0};
    uint32_t value = 0;
    if (poll(&wait, 1, seconds * 1000) == 1 && read(answer[0], &value, sizeof value) == sizeof value) result = value;
    close(answer[0]);
    if (!result) kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    return result;
}

}  // namespace kyr::testing
