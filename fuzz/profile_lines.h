// Profile lines for the start-up file targets, made from any text as the profile line reader
// would give them: one per line, without CR, form feed or end-of-file mark, trimmed, and
// neither empty nor a comment; exact repeats dropped as the executor drops them.
#pragma once
#include <string>

#include "vidbatch/common/line_list.h"
#include "vidbatch/profile/line_reader.h"

namespace fuzz {

inline LineList ProfileLines(const std::string& text) {
    LineList list;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line;
        for (size_t i = start; i < end && line.size() < PROFILE_LINE_SIZE - 1; ++i)
            if (text[i] != '\r' && text[i] != '\f' && text[i] != '\x1A') line += text[i];
        size_t first = line.find_first_not_of(" \t");
        size_t last = line.find_last_not_of(" \t");
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        if (!line.empty() && line[0] != '*') AddUniqueLine(list, line.c_str());
        start = end + 1;
    }
    return list;
}

}  // namespace fuzz
