// Macro expansion of profile lines.
#include "vidbatch/profile/macros.h"

#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/environment.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/config_sys.h"

namespace {

// Replaces %NAME% references in a line of text with their values. ExpandMacros copies characters
// into a bounded buffer and hands the text between two percent signs to LookupMacro; a value goes
// straight to the output and is not scanned again. ComputePrimaryDevice fills the shared
// szPrimaryDevice that LookupMacro reads for PRI, so it has to run before a line using PRI is
// expanded, and again once VIDEO_DEVICES has changed.
constexpr uint32_t PRIMARY_DEVICE_SIZE = 32;

// The primary display device name; empty while it is not known.
char szPrimaryDevice[PRIMARY_DEVICE_SIZE] = "";

// Looks a macro name up in the order of the names; the first kind of name that knows it
// decides, even when its value will not fit. False when the name has no value.
bool LookupMacro(const std::string& name, bool allowEnvironment, std::string& value) {
    if (kyr::EqualNoCase(name, "BOOTDRIVE")) {
        value.assign(1, g_state.szTargetDrive[0]);
        return true;
    }
    if (kyr::EqualNoCase(name, "WINDRIVE")) {
        value.assign(g_state.szWinDir, g_state.szWinDir[0] != '\0' ? 1 : 0);
        return true;
    }
    if (kyr::EqualNoCase(name, "WINPATH")) {
        value = g_state.szWinDir;
        if (!value.empty() && value.back() == '\\') value.pop_back();
        return true;
    }
    if (kyr::EqualNoCase(name, "ANYSTRING")) {
        value = "=";
        return true;
    }
    const char* environmentValue = nullptr;
    // Two percent signs in a row give an empty name, which must not reach the environment search.
    if (allowEnvironment && !name.empty() && kyr::ScanEnv(name.c_str(), &environmentValue) == kyr::NO_ERROR) {
        value = environmentValue;
        return true;
    }
    if (kyr::EqualNoCase(name, "PRI") && szPrimaryDevice[0] != '\0') {
        value = szPrimaryDevice;
        return true;
    }
    return false;
}

}  // namespace

uint32_t ExpandMacros(const char* source, char* output, uint32_t size, bool allowEnvironment) {
    if (size == 0) return 0;
    const uint32_t room = size - 1;
    uint32_t length = 0;
    uint32_t expanded = 0;
    const char* p = source;
    while (*p != '\0' && length < room) {
        if (*p == '%') {
            const char* close = std::strchr(p + 1, '%');
            if (close != nullptr) {
                std::string name(p + 1, close);
                std::string value;
                // The loop keeps length below room, so the subtraction cannot wrap. With size 4
                // and "ab" already copied, room is 3 and one more character fits.
                if (LookupMacro(name, allowEnvironment, value) &&
                    value.size() <= room - length) {
                    std::memcpy(output + length, value.data(), value.size());
                    length += static_cast<uint32_t>(value.size());
                    ++expanded;
                    p = close + 1;
                    continue;
                }
            }
        }
        // Only the opening percent sign is copied, so the closing one can open the next reference:
        // with XYZ=1, "%ABC%XYZ%" becomes "%ABC1".
        output[length++] = *p++;
    }
    output[length] = '\0';
    return expanded;
}

void ComputePrimaryDevice() {
    // Cleared first, so that the early returns below leave PRI without a value instead of with an
    // earlier device.
    szPrimaryDevice[0] = '\0';
    uint32_t length = QuerySetValue("VIDEO_DEVICES");
    if (length == 0) return;
    std::string value(length + 1, '\0');
    QuerySetValue("VIDEO_DEVICES", value.data(), value.size());
    value.resize(std::strlen(value.c_str()));
    size_t underscore = value.rfind('_');
    if (underscore == std::string::npos) return;
    std::string device = value.substr(underscore + 1);
    if (device.size() > PRIMARY_DEVICE_SIZE - 1) device.resize(PRIMARY_DEVICE_SIZE - 1);
    std::memcpy(szPrimaryDevice, device.c_str(), device.size() + 1);
}
