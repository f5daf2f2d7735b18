// The fault-test hook: counting mutating host calls and ending the program at one of them.
#include "platform/fault_point.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace kyr {

namespace {

constexpr size_t kRecordSize = 48;

struct FaultConfig {
    bool active = false;             // this process counts its points
    unsigned long long killAt = 0;   // 0: never
    std::string program;             // this program's name in upper case, without extension
    std::string countFile;
};

std::string ProgramName() {
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return "";
    std::string name(exe, static_cast<size_t>(length));
    name = name.substr(name.rfind('/') + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return ToUpperAscii(name);
}

FaultConfig ReadConfig() {
    FaultConfig config;
    const char* kill = std::getenv("KYR_FAULT_KILL");
    const char* count = std::getenv("KYR_FAULT_COUNT");
    if ((kill == nullptr || *kill == '\0') && (count == nullptr || *count == '\0')) return config;
    config.program = ProgramName();
    if (count != nullptr) config.countFile = count;
    config.active = true;
    if (kill != nullptr && *kill != '\0') {
        const char* colon = std::strrchr(kill, ':');
        std::string_view wanted(kill, colon == nullptr ? std::strlen(kill) : static_cast<size_t>(colon - kill));
        config.killAt = colon == nullptr ? 0 : std::strtoull(colon + 1, nullptr, 10);
        config.active = EqualNoCase(wanted, config.program);
    }
    return config;
}

const FaultConfig& Config() {
    static const FaultConfig config = ReadConfig();
    return config;
}

// The number of this point: its record's place in the shared file, else this copy's count.
unsigned long long NextNumber(const FaultConfig& config, const char* call) {
    static std::atomic<unsigned long long> counted{0};
    if (config.countFile.empty()) return ++counted;
    char record[kRecordSize + 1];
    std::snprintf(record, sizeof record, "%-15.15s %-31.31s", config.program.c_str(), call);
    record[kRecordSize - 1] = '\n';
    int fd = open(config.countFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return ++counted;
    unsigned long long number = 0;
    // An append lands whole at the end; where it ended numbers it.
    if (write(fd, record, kRecordSize) == static_cast<ssize_t>(kRecordSize)) {
        off_t end = lseek(fd, 0, SEEK_CUR);
        if (end > 0) number = static_cast<unsigned long long>(end) / kRecordSize;
    }
    close(fd);
    return number;
}

}  // namespace

void FaultPoint(const char* call) {
    const FaultConfig& config = Config();
    if (!config.active) return;
    int saved = errno;
    unsigned long long number = NextNumber(config, call);
    if (config.killAt != 0 && number == config.killAt) kill(getpid(), SIGKILL);
    errno = saved;
}

}  // namespace kyr
