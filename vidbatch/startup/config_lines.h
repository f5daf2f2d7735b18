// The profile's configuration lines: the kind of CONFIG.SYS statement each one is, and the
// :DEL_CONFIG_LINE and :CONFIG lists applied through the CONFIG.SYS engine.
#pragma once
#include <cstdint>

#include "vidbatch/common/line_list.h"

enum ConfigLineKind : uint32_t {
    CFG_SET = 0,       // SET name=value
    CFG_KEYWORD = 1,   // keyword=value
    CFG_LOADER = 2,    // DEVICE, RUN, CALL, IFS, BASEDEV or DEVINFO = file and parameters
    CFG_REMARK = 3,    // first word REM
    CFG_IGNORED = 4,   // no "=" and no remark, or no word before "="
};

// Cuts `text` in place and points `keyword` (the variable name for CFG_SET), `value` (the
// first word after "=") and `parms` (the rest, none when nothing follows) into it.
ConfigLineKind ClassifyConfigLine(char* text, char** keyword, char** value, char** parms);

// When `ok`, applies the removals and then the :CONFIG lines below to one copy of CONFIG.SYS
// in memory (ConfigSysBatch) and writes the file once. A statement that cannot be applied is
// logged and noted as left undone as below, the others are still applied; a file that cannot
// be written is left as it was, with one log line naming it and the system's error, and is
// noted as left undone. Always empties both lists; returns 0.
uint32_t ApplyConfigSysLines(LineList& deletions, LineList& lines, bool ok);

// When `ok`, removes for each text the first statement line of CONFIG.SYS that contains it.
// A removal that could not be made is logged and noted as left undone (NoteUndone). Always
// empties the list; returns 0.
uint32_t ApplyDeleteConfigLines(LineList& lines, bool ok);

// When `ok`, sets, merges or adds each line's statement in CONFIG.SYS. A statement that could
// not be put in place (the file held by another program or read-only, a full disk, the size
// limit, an over-long loader line) is logged with the file and the reason and noted as left
// undone; the other lines are still applied. Always empties the list; returns 0.
uint32_t ApplyConfigLines(LineList& lines, bool ok);
