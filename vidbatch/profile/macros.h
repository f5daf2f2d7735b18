// Macros of profile lines (%NAME%) and the primary display device name behind %PRI%.
#pragma once
#include <cstdint>

// Expands the %NAME% references of `source` once, left to right, into `output` (`size`
// bytes, at most size - 1 characters kept). Names, without regard to case: BOOTDRIVE,
// WINDRIVE, WINPATH, ANYSTRING, then (with `allowEnvironment`) an environment variable, then
// PRI. A reference without a value, or whose value does not fit, keeps its percent sign and
// scanning goes on after it. Returns the number of references expanded.
uint32_t ExpandMacros(const char* source, char* output, uint32_t size, bool allowEnvironment);

// Takes the PRI value from the SET VIDEO_DEVICES statement of CONFIG.SYS: the text after its
// last underscore. Without the statement or an underscore PRI has no value.
void ComputePrimaryDevice();
