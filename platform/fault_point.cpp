// The fault-test hook: counting mutating host calls and ending the program at one of them.
#include "platform/fault_point.h"

#include <dirent.h>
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

// Appends one record to the count file; its number, or 0 when it could not be written.
unsigned long long AppendRecord(const FaultConfig& config, const char* call) {
    char record[kRecordSize + 1];
    std::snprintf(record, sizeof record, "%-15.15s %-31.31s", config.program.c_str(), call);
    record[kRecordSize - 1] = '\n';
    int fd = open(config.countFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    unsigned long long number = 0;
    // An append lands whole at the end; where it ended numbers it.
    if (write(fd, record, kRecordSize) == static_cast<ssize_t>(kRecordSize)) {
        off_t end = lseek(fd, 0, SEEK_CUR);
        if (end > 0) number = static_cast<unsigned long long>(end) / kRecordSize;
    }
    close(fd);
    return number;
}

// The number of this point when there is no count file: this copy's count.
unsigned long long NextNumber() {
    static std::atomic<unsigned long long> counted{0};
    return ++counted;
}

// Ends the programs this one started, as a machine that stops ends them all, so that what the
// test finds does not depend on how far they got after the kill. Returns how many there were.
int KillChildren() {
    int killed = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char stat[512];
        ssize_t length = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (length <= 0) continue;
        stat[length] = '\0';
        // "PID (NAME) STATE PPID ...": the name may hold anything, so look behind its last ')'.
        const char* end = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0;
        if (end == nullptr || std::sscanf(end + 1, " %c %d", &state, &parent) != 2 || parent != getpid()) continue;
        if (state == 'Z') continue;   // ended already, only not yet waited for
        if (kill(static_cast<pid_t>(std::atoi(entry->d_name)), SIGKILL) == 0) ++killed;
    }
    closedir(proc);
    return killed;
}

}  // namespace

void FaultPoint(const char* call) {
    const FaultConfig& config = Config();
    if (!config.active) return;
    int saved = errno;
    unsigned long long number = config.countFile.empty() ? NextNumber() : AppendRecord(config, call);
    if (config.killAt != 0 && number == config.killAt) {
        if (KillChildren() > 0 && !config.countFile.empty()) AppendRecord(config, "KilledWithChildren");
        kill(getpid(), SIGKILL);
    }
    errno = saved;
}

}  // namespace kyr
