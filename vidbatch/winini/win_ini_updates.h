// What a profile asks of the Windows-compatibility environment: :WININI lines, the display
// driver and font key rewrite, and the :APPEND entries of the Windows file list WINFILE.INS.
#pragma once
#include <cstdint>

#include "vidbatch/common/line_list.h"
#include "vidbatch/sysprofile/profile_scripts.h"

// Applies one :WININI line to the in-memory INI files. Index 1 names the file (a name with a
// backslash lies on the target drive, a bare name in the Windows directory); it is loaded
// once per profile however often and in whatever letter case it is named. Any other line is
// "section [key [value]]": the section alone removes it, section and key remove the key, all
// three set the value. 0, or 1 when the line could not be applied (the file of a first line
// could not be loaded; no file is current; the change failed, such as removing a key that is
// not there). A file that cannot be loaded is logged and noted as left undone.
uint32_t ApplyWinIniLine(const char* text, uint32_t index);

// With Windows support on, a line that sets "display.drv" or "fonts.fon" (written so in the
// line) sets "fdisplay.drv" or "kyrfonts.fon" instead; a line of that key without a value is
// left as it stands (logged), since the key it names is not the profile's to remove. True
// when it handled the line; the caller passes every other line to ApplyWinIniLine.
bool RedirectWinDriverLine(const char* text, uint32_t index);

// With Windows support on: a pending desktop profile value "a b display.drv d" becomes
// "a b fdisplay.drv d", and "a b fonts.fon d" becomes "a b kyrfonts.fon d", the words a, b and
// d as they stand in the value (quotes and backslashes kept). Values of fewer words stay.
// Does nothing without `proceed`.
void RewriteKyrIniDriverValues(KyrIniEntry* head, bool proceed);

// Writes back the INI files changed by :WININI lines when `proceed` is set, drops the changes
// otherwise, and releases them all. 0, or 1 when a file could not be written back (logged with
// the file and the system error; that file keeps its previous content).
uint32_t FlushWinIniFiles(bool proceed);

// Adds the entry of an :APPEND line (file name, blanks, directory) to the list: the name
// joined into the directory without its own drive. 0, or 690 when the line has no blank.
uint32_t AddAppendLine(const char* text, LineList& list);

// Appends the entries to g_state.szWinFileIns, one per line, leaving out paths the file
// already lists (without regard to case), and logs each line added as a change once it is
// written; the list is empty afterwards. 0, 689 (cannot open),
// 692 (cannot write) or a system code.
uint32_t WriteWinFileList(LineList& list);
