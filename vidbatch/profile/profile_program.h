// The programs of :RUN lines, whose printed output becomes further lines of the profile.
#pragma once

#include <cstdint>

#include "vidbatch/profile/display_profile.h"

// The most output a :RUN program may print: a real answer is a few profile lines, and a
// program past this is stopped rather than read on.
constexpr uint32_t RUN_OUTPUT_LIMIT = 1024 * 1024;

// Runs the program of a :RUN line (looked for in the profile directory, then along PATH, then
// as written) with the line's arguments, its standard output handed over as a pipe, and
// appends the profile lines it prints to the profile. A program that cannot be found or
// started, or whose output is no valid profile text, adds nothing. A program that does not
// end its output within g_state.ulRunTimeoutSeconds, or prints more than RUN_OUTPUT_LIMIT
// bytes, is stopped with the programs it started; none of its output is used, the log says
// which limit it met, and the run counts it as undone.
void RunProfileProgram(DisplayProfile* profile, const char* text);
