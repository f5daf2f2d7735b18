// A desktop profile shown as text: "[APPLICATION]" lines, each followed by "KEY=VALUE" lines.
#pragma once
#include <string>
#include <string_view>

#include "standins/desklib/profile_format.h"

// A value as one line of text. A text value (ended by its terminator, no other NUL) shows
// its characters without the terminator, every byte outside the printable ASCII range as
// "\xHH" (backslashes, common in paths, stay as they are). Any other value shows every byte
// as "\xHH".
std::string ShowValue(std::string_view value);

// The whole profile, one line per application and per key, each ended by a line feed.
// Names are shown like text values; "=" in a key name and "]" in an application name are
// shown as "\xHH" too, so that every line reads back unambiguously.
std::string ShowProfile(const DeskProfile& profile);

// The parts of those lines: an application's "[APPLICATION]" and a key's "KEY=VALUE".
std::string ShowApplication(std::string_view name);
std::string ShowKey(const DeskKey& key);
