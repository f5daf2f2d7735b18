// The run's settings from the KYR environment, each checked before the run does anything.
#include "vidbatch/install/run_settings.h"

#include <cstring>
#include <string>

#include "platform/environment.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/install_log.h"

namespace {

constexpr const char* REVISION_VARIABLE = "VIDBATCH_REVISION";

// The log line of a value the run cannot use; `allowed` says which values it takes.
bool SettingRefused(const char* variable, const char* value, const char* allowed) {
    std::string line = std::string("Vidmount Setting Error: ") + variable + "=" + value + " " + allowed;
    LogLine(line.c_str());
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

}  // namespace

bool ReadRunSettings() {
    return ReadRevision();
}
