// The install log: text lines appended to g_state.szLogFile, one a call or several together.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Appends the text and CR LF; opens and closes the file each time, denying others while it
// is open. An open that meets another program's open of the log is tried again for up to
// 2 seconds. Returns 0 when the line was written, else the system's error of the open
// (32 when the log stayed in use), write or close. A line that cannot be written is lost;
// the run goes on, and LostLogLine tells about it.
unsigned long LogLine(const char* text);

// Appends the lines, each with CR LF, in one open and one write of the log, as LogLine does
// one: the lines of one step (the changes one write-back made real) cost one open, and a
// program waiting for the log gets it between two steps, never inside one. An open that fails
// loses all of them; a write cut short (a full disk) the ones it did not take.
unsigned long LogLines(const std::vector<std::string>& lines);

// True when a line of this run could not be written; `path` and `error` then name the log
// file and the system's error of the first such line.
bool LostLogLine(std::string* path, uint32_t* error);
