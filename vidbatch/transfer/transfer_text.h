// The texts that file transfers hand back or log: messages of the string table, filled in.
#pragma once
#include <cstdint>

// A message as an owned text (the caller frees it), its one "%s" filled with `insert`.
char* MessageText(uint32_t id, const char* insert = nullptr);

// Message 710 ("An error occurred (%d) while updating %s.") for a system code and the path it
// failed on, cut to a path's length.
char* UpdateFailedText(uint32_t code, const char* path);
