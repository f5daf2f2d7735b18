// The install log: one text line per call, appended to g_state.szLogFile.
#pragma once
#include <cstdint>
#include <string>

// Appends the text and CR LF; opens and closes the file each time, denying others while it
// is open. An open that meets another program's open of the log is tried again for up to
// 2 seconds. Returns 0 when the line was written, else the system's error of the open
// (32 when the log stayed in use), write or close. A line that cannot be written is lost;
// the run goes on, and LostLogLine tells about it.
unsigned long LogLine(const char* text);

// True when a line of this run could not be written; `path` and `error` then name the log
// file and the system's error of the first such line.
bool LostLogLine(std::string* path, uint32_t* error);
