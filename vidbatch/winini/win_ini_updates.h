// What a profile asks of the Windows-compatibility environment: :WININI lines, the display
// driver and font key rewrite, and the :APPEND entries of the Windows file list WINFILE.INS.
#pragma once
#include <cstdint>

#include "vidbatch/profile/line_list.h"
#include "vidbatch/sysprofile/profile_scripts.h"

// Applies one :WININI line (index 1 names the INI file) to the in-memory INI files. 0, or 1
// when the line could not be applied.
//
// Not yet built in this installer: the line is only noted, for FlushWinIniFiles to refuse.
uint32_t ApplyWinIniLine(const char* text, uint32_t index);

// True when the line was handled as a display driver or font line moved to its Windows-support
// key; otherwise the caller passes it to ApplyWinIniLine.
//
// Not yet built in this installer: it handles no line.
bool RedirectWinDriverLine(const char* text, uint32_t index);

// With Windows support on: moves display driver and font values of pending desktop profile
// entries to their Windows-support keys. Does nothing without `proceed`.
//
// Not yet built in this installer: entries with work are logged as left unchanged.
void RewriteKyrIniDriverValues(KyrIniEntry* head, bool proceed);

// Writes back the INI files changed by :WININI lines when `proceed` is set, drops the changes
// otherwise, and releases them all. 0 on success.
//
// Not yet built in this installer: with noted lines and `proceed` it logs that they were not
// applied and returns 1.
uint32_t FlushWinIniFiles(bool proceed);

// Adds the entry of an :APPEND line (file name, blanks, directory) to the list: the name
// joined into the directory without its own drive. 0, or 690 when the line has no blank.
uint32_t AddAppendLine(const char* text, LineList& list);

// Appends the entries to g_state.szWinFileIns, one per line; the list is empty afterwards.
// 0, 689 (cannot open), 692 (cannot write) or a system code.
uint32_t WriteWinFileList(LineList& list);
