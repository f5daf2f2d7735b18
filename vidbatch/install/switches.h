// The installer's command-line switches and the two passes over them.
#pragma once
#include <cstdint>

// Switch numbers, in table order; SWITCH_NONE when no prefix matches.
enum SwitchNumber : uint32_t {
    SWITCH_SOURCE = 1,        // S:
    SWITCH_PRIMARY_KEY,       // PK:
    SWITCH_SECONDARY_KEY,     // SK:
    SWITCH_RESPONSE_FILE,     // R:
    SWITCH_TARGET,            // T:
    SWITCH_LOG_FILE,          // L:
    SWITCH_ORDAT_TIM,         // ORDAT_TIM: (not used)
    SWITCH_MANUFACTURER,      // MC:
    SWITCH_H,                 // H: (not used)
    SWITCH_NONE
};

// The number of the first switch whose prefix starts `text` (ignoring case); `value` then
// points after the prefix. SWITCH_NONE leaves `value` untouched.
uint32_t MatchSwitch(const char* text, const char** value);

// First pass: finds the first /T: and stores its letter, upper-cased, as the first character
// of g_state.szTargetDrive. Returns true when one was found.
bool ScanEarlySwitches(int argc, char** argv);

// Second pass: applies every switch to g_state. Returns true on a switch error; `refused`,
// when given, then points at the argument that was refused.
bool ParseSwitches(int argc, char** argv, const char** refused = nullptr);

// Logs a warning for each argument the second pass ignores (one that is no switch) and for a
// /MC: value that is not a whole decimal number, up to the first refused switch.
void LogSwitchWarnings(int argc, char** argv);
