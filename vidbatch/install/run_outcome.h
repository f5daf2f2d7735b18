// What a run left undone, so that a run that did only part of its work never ends with exit
// code 0, and the words with which a run ends: the closing log line and the note for the
// person at the terminal.
#pragma once
#include <cstdint>
#include <string>

// The exit code of a run that finished but left something undone.
constexpr uint32_t EXIT_INCOMPLETE = 23;
// The exit code of a run whose install log could not be written.
constexpr uint32_t EXIT_LOG_FAILED = 24;

// Notes one thing the run could not do (a short phrase naming it, such as "the disk DISK2
// (source directory D:\NOPE\DISK2 is not valid)"). The caller logs the details itself.
void NoteUndone(const char* what);

// True when something was noted since the start of the run.
bool RunLeftUndone();

// Writes the closing log line that names everything left undone; nothing when all was done.
void LogUndone();

// The outcome of a run in words, for its exit code.
const char* OutcomeText(uint32_t exitCode);

// What the installer writes on standard error as it ends (the process's exit note): when a
// log line was lost, which log and why, always; when standard error is a terminal, one line
// with the outcome in words, the exit code and the host path of the log.
std::string ExitNoteText(uint32_t exitCode, bool stderrIsTerminal);
