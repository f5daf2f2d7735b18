// The installer's string-table bundles, generated at build time from strings.txt.
#pragma once
#include <cstddef>

#include "platform/resources.h"

extern const kyr::ResourceEntry kStringTable[];
extern const size_t kStringTableCount;
