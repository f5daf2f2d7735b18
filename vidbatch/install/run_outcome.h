// The words with which a run ends: the closing log line that names what was left undone, the
// outcome of an exit code, and the note for the person at the terminal.
#pragma once
#include <cstdint>
#include <string>

// The exit code of a run that finished but left something undone.
constexpr uint32_t EXIT_INCOMPLETE = 23;
// The exit code of a run whose install log could not be written.
constexpr uint32_t EXIT_LOG_FAILED = 24;

// Writes the closing log line that names everything left undone; nothing when all was done.
void LogUndone();

// The outcome of a run in words, for its exit code.
const char* OutcomeText(uint32_t exitCode);

// What the installer writes on standard error as it ends (the process's exit note): when a
// log line was lost, which log and why, always; when standard error is a terminal, one line
// with the outcome in words, the exit code and the host path of the log.
std::string ExitNoteText(uint32_t exitCode, bool stderrIsTerminal);
