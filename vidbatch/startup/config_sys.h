// The CONFIG.SYS engine: queries and edits of the statements of the start-up configuration
// file g_state.szConfigSys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors.h"

// Edit results besides 0 and the system's error numbers that pass through.
constexpr uint32_t CONFIG_NOT_EDITED = 194;      // unreadable, too large, or no line matched
constexpr uint32_t CONFIG_LINE_TOO_LONG = 13;    // new loader parameters make the line too long
constexpr uint32_t CONFIG_NO_MEMORY = 8;         // also: no loader line accepted
constexpr uint32_t CONFIG_RANGE_FAILED = 1;      // range replacement could not open, read, write
constexpr uint32_t CONFIG_NO_LINE_REMOVED = 1;   // removal found nothing or could not read

// An edit is refused when the file it would write is larger than this.
constexpr uint64_t CONFIG_MAX_SIZE = 65536;

// The end-of-file mark that may close CONFIG.SYS and AUTOEXEC.BAT. The system reads a file
// up to its first mark; whatever follows one is no part of the text.
constexpr char EOF_MARK = 26;

// Why the last edit that did not succeed failed, for the caller's log line.
struct ConfigEditFailure {
    kyr::ApiRet systemError = 0;   // the failed open, read or write; 0 when the engine refused
    std::string reason;            // what the engine refused, when it did
};
const ConfigEditFailure& LastConfigEditFailure();

// A batch of edits of the file: while one is open, every query and edit works on one copy of
// the file in memory, the file held open with other writers denied, and Write puts the result
// in place in one step, so that the file is never seen with only some of the batch's edits.
// Each edit gives the result it gives on its own, a system error aside: a file that cannot be
// opened for writing, read or written fails at Write. Outside a batch each edit reads and
// writes the file by itself. One batch at a time, on the thread that edits.
class ConfigSysBatch {
public:
    // Opens the file for writing (creating it when missing) and reads it.
    ConfigSysBatch();
    // Ends the batch; edits Write has not written are dropped.
    ~ConfigSysBatch();
    ConfigSysBatch(const ConfigSysBatch&) = delete;
    ConfigSysBatch& operator=(const ConfigSysBatch&) = delete;

    // Writes the file in one step when the edits changed it, then logs each line added,
    // replaced or removed (LogChange). 0, or the system's error of the open, read or write that
    // failed: the file is then as it was and no change is logged.
    kyr::ApiRet Write();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The file's text up to its first end-of-file mark, upper-cased; empty when there is none or
// the file cannot be read. Creates an empty file when there is none. Positions in the image
// are positions in the file.
std::string ReadConfigImage();

// Where the text of `content` ends: at its first end-of-file mark, or at its end.
size_t TextEnd(std::string_view content);

// The normalized text of the line of `image` that holds `position`, and the count of its file
// characters from its first non-blank character to its end (CR excluded). Returns the
// normalized length; 0 (and an empty text) when the line is no statement.
uint32_t NormalizeConfigLine(std::string_view image, size_t position, std::string& normalized,
                             uint32_t* fileChars);

// Length of the value of the last SET statement (keyword statement) for `name`; 0 when there
// is none or its value is empty. With a buffer, the value (upper case, normalized) is copied
// into it, cut at size - 1 characters and terminated; a caller that measured first may give
// a buffer of the length plus one and leave out the size.
uint32_t QuerySetValue(const char* name, char* buffer = nullptr, size_t size = SIZE_MAX);
uint32_t QueryKeywordValue(const char* name, char* buffer = nullptr, size_t size = SIZE_MAX);

// True when a loader statement `keyword`=`file`... exists; both compared without regard to case.
bool FindLoaderLine(const char* keyword, const char* file);

// Append one statement line at the end of the file. `parms` may be none.
uint32_t AppendSetStatement(const char* name, const char* value);
uint32_t AppendKeywordStatement(const char* name, const char* value);
uint32_t AppendLoaderStatement(const char* keyword, const char* file, const char* parms);

// Replace the value of the last SET (keyword) statement for `name`.
uint32_t ReplaceSetValue(const char* name, const char* value);
uint32_t ReplaceKeywordValue(const char* name, const char* value);
// Replaces the parameters after `file` in the last loader statement for `keyword` and `file`;
// without `parms` the old ones are removed.
uint32_t ReplaceLoaderParms(const char* keyword, const char* file, const char* parms);

// Replaces the file's bytes from `start` up to `end` by `newText` (may be none). The file is
// either fully changed or left as it was; a change that makes it too large is refused (194).
uint32_t ReplaceConfigRange(size_t start, size_t end, const char* newText);

// Prepares file content for inserting lines after its text: gives the text's last line a line
// end (CR LF) when it lacks one (a lone CR or LF counts as one), drops an end-of-file mark that is
// the content's last byte, and returns the offset where the next line is to be inserted: the
// end of the text, in front of a mark that has bytes behind it. Empty text gets nothing.
size_t PrepareFileEnd(std::string& content);

// Remove the first matching statement line. Both upper-case their texts in place.
// RemoveLoaderLine: 0 removed; 1 none matched or unreadable; else the failure code.
uint32_t RemoveLoaderLine(char* keyword, char* file);
// RemoveLineContaining: 0, or the failure code of the edit.
uint32_t RemoveLineContaining(char* text);

// Set or merge a SET statement, a keyword statement, or add or re-parameterise a loader
// statement; what the profile's configuration lines call.
uint32_t UpdateSetStatement(const char* name, const char* value, bool merge);
uint32_t UpdateKeywordStatement(const char* name, const char* value, bool merge);
uint32_t UpdateLoaderStatement(const char* keyword, const char* file, const char* parms);
