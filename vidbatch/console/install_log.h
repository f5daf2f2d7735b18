// The install log: one text line per call, appended to g_state.szLogFile.
#pragma once
#include <cstdint>
#include <string>

// Appends the text and CR LF; opens and closes the file each time. Returns 0 when the line
// was written, else the system's error of the open, write or close. A line that cannot be
// written is lost; the run goes on, and LostLogLine tells about it.
unsigned long LogLine(const char* text);

// True when a line of this run could not be written; `path` and `error` then name the log
// file and the system's error of the first such line.
bool LostLogLine(std::string* path, uint32_t* error);
