// The trace: when KYR_TRACE names a host file, one line per event is appended to it.
#pragma once
#include <string_view>

namespace kyr {

bool TraceEnabled();
// Appends one line (a line feed is added).
void TraceLine(std::string_view line);
// Appends "screen COLSxROWS" and one "|"-prefixed line per row of the screen.
void TraceScreen();

}  // namespace kyr
