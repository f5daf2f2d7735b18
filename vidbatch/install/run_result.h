// The run's result document: a JSON file beside the install log that programs read to learn
// what a run detected, chose, changed and left undone, and how it ended.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The version of the document's layout, its "format" field.
constexpr int RUN_RESULT_FORMAT = 1;
// The installer's build, in the first log line and the document's "build" field.
constexpr const char* PROGRAM_BUILD = "1.0 (2026-12-20)";

// The document's KYR path: the log's path with its extension replaced by ".JSON" (added when
// the log's name has none, or when the log is named .JSON itself).
std::string RunResultPath(const char* logPath);

// The document of the run so far, ending with `exitCode` at `ended`, handed to `put` piece by
// piece in order; `cause` is empty for an install that ended with 0.
void PutRunResult(uint32_t exitCode, const std::string& cause, const std::string& ended,
                  const std::function<void(std::string_view)>& put);

// Writes the document to RunResultPath(g_state.szLogFile) as a whole or not at all: 0, or the
// system's error.
uint32_t WriteRunResult(uint32_t exitCode, const std::string& cause, const std::string& ended);

// "installed" (0), "incomplete" (some work left undone) or "failed" (every other code).
const char* OutcomeWord(uint32_t exitCode);

// The first log line of a run, written after "Vidmount Response File Startup": the start
// time, the build, the whole command line and the target drive.
void LogRunStart(int argc, char** argv, char targetDrive);

// How every run ends (the run's finisher): the result document and the last log line with
// the end time, the exit code and the outcome in words. Returns the exit code the process
// ends with: a 0 becomes EXIT_LOG_FAILED when the document cannot be written.
uint32_t FinishRun(uint32_t exitCode);
