// The programs of :RUN lines, whose printed output becomes further lines of the profile.
#pragma once

#include "vidbatch/profile/display_profile.h"

// Runs the program of a :RUN line (looked for in the profile directory, then along PATH, then
// as written) with the line's arguments, its standard output handed over as a pipe, and
// appends the profile lines it prints to the profile. A program that cannot be found or
// started, or whose output is no valid profile text, adds nothing.
void RunProfileProgram(DisplayProfile* profile, const char* text);
