// What a run left undone: steps that failed without ending the run, so that a run that did
// only part of its work never ends with exit code 0.
#pragma once
#include <cstdint>

// The exit code of a run that finished but left something undone.
constexpr uint32_t EXIT_INCOMPLETE = 23;

// Notes one thing the run could not do (a short phrase naming it, such as "disk DISK2:
// source directory D:\NOPE\DISK2 is not valid"). The caller logs the details itself.
void NoteUndone(const char* what);

// True when something was noted since the start of the run.
bool RunLeftUndone();

// Writes the closing log line that names everything left undone; nothing when all was done.
void LogUndone();
