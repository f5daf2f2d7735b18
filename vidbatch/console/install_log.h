// The install log: one text line per call, appended to g_state.szLogFile.
#pragma once

// Appends the text and CR LF; opens and closes the file each time. Returns the result of the
// close, which no caller uses; a line that cannot be written is lost without a report.
unsigned long LogLine(const char* text);
