// The unpack program's protocol: the listing of what a source file produces, the unpack run
// into a target directory, and the output lines both read.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "vidbatch/common/install_state.h"

// One file that a :FILES line places on the target drive.
struct TargetFile {
    TargetFile* next = nullptr;
    char* pszSetAsidePath = nullptr;   // where the file that stood there waits; none when none did
    char* pszTargetPath = nullptr;     // full path, drive letter included, in upper case
};

// Where the unpack run puts the files of a :FILES line: the target directory, on the target
// drive when it names no drive of its own.
std::string UnpackTarget(const char* targetDir);

// Frees the list; head and tail are empty afterwards.
void FreeTargetFiles(TargetFile*& head, TargetFile*& tail);

// The file named by the last progress line of any unpack run; never cleared between runs.
extern char szUnpackCurrentFile[CCHMAXPATH];

// How long the unpack program may stay silent before it is ended: the run's setting
// (KYR_UNPACK_TIMEOUT seconds, else 300 seconds).
uint32_t UnpackTimeoutMs();

// What ReadPipeLine gives at the end of the output, and when nothing came within the time-out.
constexpr int32_t PIPE_LINE_END = -1;
constexpr int32_t PIPE_LINE_TIMED_OUT = -2;

// Reads one output line a byte at a time: CR or 0x1A ends it, LF is skipped, at most size - 1
// characters are kept and the rest of a longer line comes as the next line. The number of
// characters kept (0 for an empty line), PIPE_LINE_END when the output ended or the read
// failed before any character, PIPE_LINE_TIMED_OUT when no byte came within `timeoutMs`.
int32_t ReadPipeLine(kyr::HFILE pipe, char* buffer, uint32_t size, uint32_t timeoutMs);

// Reads the unpack run's status lines: progress lines ("-" and the file from the third
// character) are logged and kept in szUnpackCurrentFile; a line that begins with a space is
// success (0); a "SYS" line gives its number (1 for number 0) with the last file, CR LF and
// the line as error text; any other line, the end of the output or silence past the
// time-out give 1 with "UNPACK: ..." as error text. `*timedOut` tells the last case.
uint32_t ReadUnpackStatus(kyr::HFILE pipe, uint32_t timeoutMs, char** errorText, bool* timedOut);

// Asks "UNPACK.EXE SOURCE /SHOW" which files the source produces below the target directory
// and appends them to the empty list. 0 on success; 2 with message 709 when the source is
// missing; the start's code with message 708; a "SYS" line's number (1003: message 707) with
// the line; 1 with an "UNPACK: ..." text when the program gives no listing, names a file
// outside the target or stays silent; 206 with message 710 for a path past 259 characters;
// 123 with a text naming the path, and nothing started, for a source or target that the
// argument block would not hand over as it stands (a tab, blanks in a row, a blank at an end,
// a last word "/SHOW").
uint32_t ListPackedFile(const char* sourcePath, const char* targetDir, TargetFile*& head, TargetFile*& tail,
                        char** errorText);

// Starts the listing of a source file that the next ListPackedFile will ask for, so that the
// program runs while the caller still works on the line before. Nothing is logged: a listing
// that cannot start ahead is started again in its turn, and ListPackedFile still checks the
// source first. The caller must know that nothing it does before then can change the source.
void ListPackedFileAhead(const char* sourcePath);

// Ends a listing started ahead that was not asked for; nothing when there is none.
void DropListingAhead();

// The result when the unpack program cannot be started.
constexpr uint32_t MSG_UNPACK_NOT_RUN = 708;

// The message, and the profile's result, for a source file that is not there.
constexpr uint32_t MSG_FILE_MISSING = 709;

// Runs "unpack SOURCE TARGET" and reads its status. 0 on success; 708 (the system's message
// logged) when it cannot be started; else ReadUnpackStatus's result, or 1 when the program
// ended through a signal after reporting success.
uint32_t UnpackFile(const char* sourcePath, const char* targetDir, char** errorText);
