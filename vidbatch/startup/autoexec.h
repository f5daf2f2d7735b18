// AUTOEXEC.BAT additions: the profile's :AUTO_EXEC lines that the file does not have yet,
// added at its end, the file written whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vidbatch/common/file_edit.h"
#include "vidbatch/common/line_list.h"

// When `ok`, adds each line of the list that is not present to g_state.szAutoexecEdit, after
// the last line of its text and in front of its first end-of-file mark, and ends the text
// with a line end and one end-of-file mark; the file is written once, fully updated or left
// as it was, and a missing file is created only when a line is added. Each added line is
// logged (LogChange) once the file is written. 0 on success, 1 when the file cannot be opened,
// read or written. Always empties the list.
uint32_t ApplyAutoexecLines(LineList& lines, bool ok);

// One update of the file: its bytes with the lines added so far, the upper-case image of the
// file's text as it was at the start (what presence is tested against, without regard to
// case), and where the next line is inserted.
struct AutoexecEdit {
    std::string content;
    std::string image;
    size_t appendOffset = 0;
    std::vector<std::string> added;   // the lines added, in order
};

// Reads the open file into `edit`: content, image, and the append offset (the end of the
// text: the first end-of-file mark, or the end of the file). Returns the read's error number.
kyr::ApiRet ReadAutoexecImage(FileEdit& file, AutoexecEdit& edit);

// True when the line is not to be written: it begins with FILES, PATH or DEVICE, it is a SET
// line that does not parse or whose variable the image sets, or the image holds its text.
bool AutoexecLinePresent(const std::string& image, const char* line);

// The name and value of a SET line: after the first "SET", the name up to a blank or "=",
// the value after the blanks and "=" that follow. False when either is missing.
bool ParseSetLine(const char* line, std::string& name, std::string& value);

// Inserts the line, with CR LF unless it holds a line end, at the append offset.
void AppendAutoexecLine(AutoexecEdit& edit, const char* line);

// One line of the profile applied to the edit: appended unless the file has it already.
void ApplyAutoexecLine(AutoexecEdit& edit, const char* line);
