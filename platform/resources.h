// Resources and messages: the program's own string-table bundles and the numbered messages
// of the system message file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/errors.h"

namespace kyr {

constexpr uint32_t RT_STRING = 6;

// One resource of the program file, as the build links it in.
struct ResourceEntry {
    uint32_t type;
    uint32_t id;
    const unsigned char* data;
    uint32_t size;
};

// The program registers its linked-in resources once at start-up.
void SetProgramResources(const ResourceEntry* entries, size_t count);

// A resource of the program; 1814 when it has none of that type and id.
ApiRet GetResource(uint32_t type, uint32_t id, const void** data, uint32_t* size);
ApiRet FreeResource(const void* data);

// Message `number` of the message file `file` (a KYR path) with `insertCount` insertions for
// %1..%9, copied into `buffer`; `length` gets the number of bytes placed (no terminator is
// added). A missing file or number yields a text of the host layer that says so and names the
// number (and the result 2 or 317).
ApiRet GetSystemMessage(const char* const* inserts, uint32_t insertCount, char* buffer,
                        uint32_t size, uint32_t number, const char* file, uint32_t* length);

}  // namespace kyr
