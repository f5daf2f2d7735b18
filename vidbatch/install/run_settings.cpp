// The run's settings from the KYR environment.
#include "vidbatch/install/run_settings.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/environment.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/console/install_log.h"

namespace {

// A week: longer waits are no limit an administrator means.
constexpr uint64_t kMaxSeconds = 7 * 24 * 3600;

// Reads one seconds setting into `seconds`; an unset variable leaves it. False, with a log
// line naming the variable and its value, when the value is no whole number of seconds.
bool ReadSeconds(const char* name, uint32_t* seconds) {
    const char* value = nullptr;
    if (kyr::ScanEnv(name, &value) != kyr::NO_ERROR) return true;
    uint64_t number = 0;
    bool valid = value[0] != '\0';
    for (const char* p = value; valid && *p != '\0'; ++p) {
        valid = std::isdigit(static_cast<unsigned char>(*p)) != 0;
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        if (number > kMaxSeconds) valid = false;
    }
    if (!valid) {
        std::string line = std::string("Vidmount Setting Error: ") + name + "=" + value +
                           " is not a whole number of seconds from 0 to " + std::to_string(kMaxSeconds) + ".";
        LogLine(line.c_str());
        NoteRunCause(line.substr(std::strlen("Vidmount Setting Error: ")));
        return false;
    }
    *seconds = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

bool ReadRunSettings() {
    g_state.ulDisketteWaitSeconds = kyr::KeysFromTerminal() ? SETTING_NO_LIMIT : DEFAULT_UNATTENDED_WAIT_SECONDS;
    g_state.ulRunTimeoutSeconds = SETTING_NO_LIMIT;
    return ReadSeconds("VIDMOUNT_WAIT", &g_state.ulDisketteWaitSeconds) &&
           ReadSeconds("VIDMOUNT_RUN_TIMEOUT", &g_state.ulRunTimeoutSeconds);
}
