// Messages of the program's string table, the error report, notices and the beep.
#pragma once
#include <cstdint>
#include <string>

using MessageId = uint32_t;

// Flags of ReportError.
constexpr uint32_t REPORT_SYSMSG = 1;   // the number is a message of the system message file
constexpr uint32_t REPORT_EXIT = 2;     // end the process with the exit code afterwards
constexpr uint32_t REPORT_LOG = 4;      // write the report text as a log line

// Loads a text of the string table. With a buffer, copies at most size - 1 characters and
// terminates them; without one only measures. Returns the text length, 0 when the bundle
// cannot be found (the buffer is then untouched).
uint32_t LoadMessage(MessageId id, uint32_t size, char* buffer);

// Loads the 49 texts of MessageIds 640 to 688 into g_state.ppszMessages.
bool LoadMessageTable();

// Beeps, builds the report text (system message, the given text, or the string-table
// message of `number`, with g_state.szMsgInsert put in when it is not empty), logs it with
// REPORT_LOG and ends the process with `exitCode` with REPORT_EXIT.
void ReportError(uint32_t number, const char* text, uint32_t flags, uint32_t exitCode);

// Reports a step's result, a MessageId of the installer's own table (640 to 735) or else a
// system error number (a message of the system message file), logs it and ends the process
// with `exitCode`.
[[noreturn]] void ReportStepFailure(uint32_t result, uint32_t exitCode);

// The system's message for an error number ("SYS0032: The file C:\CONFIG.SYS is being used by
// another program."), `file` put in for its placeholder, without a line end.
std::string SystemErrorText(uint32_t error, const char* file);

// Stands where an interactive program would show a notice: writes the text as a log line.
void ShowNotice(const char* text, const char* title);

// The preloaded text of a MessageId from 640 to 688.
const char* PreloadedMessage(MessageId id);

// printf-style formatting into a fixed buffer; always terminated, cut at size - 1.
void FormatText(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
