// The trace: events appended as lines to the host file that KYR_TRACE names.
#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace kyr {

namespace {

std::mutex traceMutex;

const char* TraceFile() {
    const char* file = std::getenv("KYR_TRACE");
    return (file != nullptr && *file != '\0') ? file : nullptr;
}

// Appends whole lines with one write on a file opened for appending, so that the lines of
// other threads and of other programs tracing to the same file never cut into them.
void AppendToTrace(const std::string& lines) {
    const char* file = TraceFile();
    if (file == nullptr) return;
    std::lock_guard lock(traceMutex);
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    size_t written = 0;
    while (written < lines.size()) {
        ssize_t n = write(fd, lines.data() + written, lines.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

bool TraceEnabled() {
    return TraceFile() != nullptr;
}

void TraceLine(std::string_view line) {
    if (!TraceEnabled()) return;
    std::string text(line);
    text += '\n';
    AppendToTrace(text);
}

void TraceScreen() {
    if (!TraceEnabled()) return;
    VideoMode mode;
    GetVideoMode(&mode);
    std::string text = "screen " + std::to_string(mode.cols) + "x" + std::to_string(mode.rows) + "\n";
    for (uint32_t row = 0; row < mode.rows; ++row) text += "|" + ScreenRowUtf8(row) + "\n";
    AppendToTrace(text);
}

}  // namespace kyr
