// The response-file lookup that start-up uses to confirm the response file can be read.
#pragma once
#include <cstdint>

// Opens g_state.szResponseFile for reading and writing with deny-write sharing (existing file
// only) and reads it through. 0 when that works, 27 when the file cannot be opened. The key
// and value field play no part in the result; the value field is left empty.
uint32_t LookupResponseKey(const char* keyName, char* value, uint32_t size);
