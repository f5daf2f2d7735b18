// The switch table and the two passes over the command line.
#include "vidbatch/install/switches.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/install_log.h"

namespace {

const char* const kSwitchTable[] = {"S:", "PK:", "SK:", "R:", "T:", "L:", "ORDAT_TIM:", "MC:", "H:"};

bool IsSwitch(const char* argument) {
    return argument[0] == '-' || argument[0] == '/';
}

bool StartsWithIgnoringCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Copies a switch value into a fixed field. A value that does not fit is refused whole:
// a cut path would name some other file.
bool CopyValue(char* field, size_t size, const char* value) {
    size_t length = std::strlen(value);
    if (length >= size) return false;
    std::memcpy(field, value, length + 1);
    return true;
}

// Decimal conversion: leading white space, optional sign, digits up to the first other
// character; no digits give 0. Values beyond 32 bits are held at the nearest limit.
int32_t DecimalValue(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Optional sign, then digits only (leading white space is passed over, as the conversion does).
bool IsDecimalNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' || *text == '-') ++text;
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

void ReplaceOwnedText(char*& field, const char* value) {
    FreeMem(field);
    field = DupString(value);
}

}  // namespace

uint32_t MatchSwitch(const char* text, const char** value) {
    for (uint32_t i = 0; i < sizeof kSwitchTable / sizeof kSwitchTable[0]; ++i) {
        if (StartsWithIgnoringCase(text, kSwitchTable[i])) {
            *value = text + std::strlen(kSwitchTable[i]);
            return i + 1;
        }
    }
    return SWITCH_NONE;
}

bool ScanEarlySwitches(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!IsSwitch(argv[i])) continue;
        const char* value = nullptr;
        if (MatchSwitch(argv[i] + 1, &value) != SWITCH_TARGET) continue;
        // An empty /T: names no drive; the boot drive stays the target and the second pass
        // reports the switch.
        if (value[0] == '\0') return false;
        g_state.szTargetDrive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        return true;
    }
    return false;
}

bool ParseSwitches(int argc, char** argv, const char** refused) {
    bool error = false;
    int i = 1;
    for (; i < argc && !error; ++i) {
        if (!IsSwitch(argv[i])) continue;
        const char* value = nullptr;
        switch (MatchSwitch(argv[i] + 1, &value)) {
        case SWITCH_SOURCE:
            error = !CopyValue(g_state.szSourceDir, sizeof g_state.szSourceDir, value);
            if (!error) UpperCaseText(g_state.szSourceDir);
            break;
        case SWITCH_PRIMARY_KEY:
            ReplaceOwnedText(g_state.pszPrimaryKey, value);
            break;
        case SWITCH_SECONDARY_KEY:
            ReplaceOwnedText(g_state.pszSecondaryKey, value);
            break;
        case SWITCH_RESPONSE_FILE:
            error = !CopyValue(g_state.szResponseFile, sizeof g_state.szResponseFile, value);
            break;
        case SWITCH_TARGET:
            error = value[0] == '\0';
            if (!error) g_state.szTargetDrive[0] = value[0];
            break;
        case SWITCH_LOG_FILE:
            error = !CopyValue(g_state.szLogFile, sizeof g_state.szLogFile, value);
            break;
        case SWITCH_MANUFACTURER:
            g_state.lManufacturerCode = DecimalValue(value);
            break;
        default:   // ORDAT_TIM:, H: and unknown switches
            error = true;
            break;
        }
    }
    if (error && refused != nullptr) *refused = argv[i - 1];
    if (g_state.pszPrimaryKey != nullptr) g_state.ulKeySource = KEYS_FROM_COMMAND_LINE;
    return error;
}

void LogSwitchWarnings(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string line;
        if (!IsSwitch(argv[i])) {
            line = std::string("Vidmount Warning: the argument ") + argv[i] +
                   " does not start with / or - and was ignored.";
            LogLine(line.c_str());
            continue;
        }
        const char* value = nullptr;
        uint32_t number = MatchSwitch(argv[i] + 1, &value);
        if (number == SWITCH_NONE || number == SWITCH_ORDAT_TIM || number == SWITCH_H) return;
        if (number != SWITCH_MANUFACTURER || IsDecimalNumber(value)) continue;
        line = std::string("Vidmount Warning: the manufacturer code of ") + argv[i] +
               " is not a whole number; " + std::to_string(DecimalValue(value)) + " is used.";
        LogLine(line.c_str());
    }
}
