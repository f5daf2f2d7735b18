// A KYR program for the process tests: draws on its terminal, says so with one byte on
// standard output, waits for one byte on standard input and then ends in the way its
// arguments name: "signal N" raises signal N; "exit N" has a second thread end the process
// with exit code N while the first one waits for a keystroke.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace {

uint32_t exitCode = 0;

bool SayDrawnAndWaitForGo() {
    char byte = 'd';
    return write(STDOUT_FILENO, &byte, 1) == 1 && read(STDIN_FILENO, &byte, 1) == 1;
}

// Ends the process once the first thread waits for its keystroke, which the trace that
// KYR_TRACE names shows with its "wait-key" line.
void EndWhileTheKeyIsAwaited(void*) {
    const char* trace = std::getenv("KYR_TRACE");
    for (;;) {
        int fd = trace != nullptr ? open(trace, O_RDONLY | O_CLOEXEC) : -1;
        std::string content;
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
        if (fd >= 0) close(fd);
        if (content.find("wait-key\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!SayDrawnAndWaitForGo()) _exit(3);
    kyr::ExitProcess(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::string how = argv[1];
    int number = std::atoi(argv[2]);
    kyr::StartKyrProgram(argc, argv);
    kyr::WriteCharStrAtt("DRAWN", 5, 0, 0, 0x70);
    if (how == "signal") {
        if (!SayDrawnAndWaitForGo()) return 3;
        raise(number);
        return 4;
    }
    exitCode = static_cast<uint32_t>(number);
    kyr::TID tid = 0;
    if (kyr::CreateThread(EndWhileTheKeyIsAwaited, nullptr, 0, &tid) != kyr::NO_ERROR) return 5;
    uint8_t key = 0;
    kyr::ReadKey(&key);
    return 6;
}
