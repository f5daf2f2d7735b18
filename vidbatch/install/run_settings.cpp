// The run's settings from the KYR environment, each checked before the run does anything.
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

constexpr const char* REVISION_VARIABLE = "VIDBATCH_REVISION";
// A week: longer waits are no limit an administrator means.
constexpr uint64_t kMaxSeconds = 7 * 24 * 3600;

// The log line and the run's cause of a value the run cannot use; `why` says which values the
// variable takes. Always false.
bool SettingRefused(const char* name, const char* value, const std::string& why) {
    std::string cause = std::string(name) + "=" + value + " " + why;
    LogLine(("Vidmount Setting Error: " + cause).c_str());
    NoteRunCause(cause);
    return false;
}

bool ReadRevision() {
    const char* value = nullptr;
    if (kyr::ScanEnv(REVISION_VARIABLE, &value) != kyr::NO_ERROR) return true;
    if (std::strcmp(value, "1") == 0) {
        g_state.ulRevision = REVISION_EARLIER;
    } else if (std::strcmp(value, "2") == 0) {
        g_state.ulRevision = REVISION_LATER;
    } else {
        return SettingRefused(REVISION_VARIABLE, value,
                              "names no revision of the installer: 1 is the earlier revision, 2 (or no "
                              "value at all) the later.");
    }
    return true;
}

// Reads one seconds setting into `seconds`; an unset variable leaves it. False, with a log
// line naming the variable and its value, when the value is no whole number of seconds from
// `least` to a week.
bool ReadSeconds(const char* name, uint64_t least, uint32_t* seconds) {
    const char* value = nullptr;
    if (kyr::ScanEnv(name, &value) != kyr::NO_ERROR) return true;
    uint64_t number = 0;
    bool valid = value[0] != '\0';
    for (const char* p = value; valid && *p != '\0'; ++p) {
        valid = std::isdigit(static_cast<unsigned char>(*p)) != 0;
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        if (number > kMaxSeconds) valid = false;
    }
    if (!valid || number < least)
        return SettingRefused(name, value, "is not a whole number of seconds from " + std::to_string(least) + " to " +
                                               std::to_string(kMaxSeconds) + ".");
    *seconds = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

bool ReadRunSettings() {
    g_state.ulDisketteWaitSeconds = kyr::KeysFromTerminal() ? SETTING_NO_LIMIT : DEFAULT_UNATTENDED_WAIT_SECONDS;
    g_state.ulRunTimeoutSeconds = DEFAULT_RUN_TIMEOUT_SECONDS;
    g_state.ulUnpackTimeoutSeconds = DEFAULT_UNPACK_TIMEOUT_SECONDS;
    return ReadRevision() && ReadSeconds("VIDMOUNT_WAIT", 0, &g_state.ulDisketteWaitSeconds) &&
           ReadSeconds("VIDMOUNT_RUN_TIMEOUT", 0, &g_state.ulRunTimeoutSeconds) &&
           ReadSeconds("KYR_UNPACK_TIMEOUT", 1, &g_state.ulUnpackTimeoutSeconds);
}
