// Stored names of packed files: which are safe, and where unpack places each one.
#pragma once
#include <string>
#include <string_view>

#include "platform/errors.h"

// Checks a stored name: a drive form "X:\DIR\FILE", a rooted form "\DIR\FILE" or a relative
// form "DIR\FILE", of printable ASCII, whose components are real names (not empty, not "."
// or "..", not beginning with "." and without ":", "/", "*", "?", '"', "<", ">" or "|").
// 5 for a name that would climb out of its place, 123 for any other bad name; `why` says why.
kyr::ApiRet CheckStoredName(std::string_view name, std::string& why);

// True when a target is a drive letter and colon alone: stored directories then stay below
// that drive's root.
bool IsDriveOnlyTarget(std::string_view target);

// The path of a (checked) stored name below the target. Below a drive-only target a name
// keeps its directories, without its drive or leading backslash; below any other target a
// drive-form or rooted name keeps its file name alone and a relative name its directories.
std::string PlacedName(std::string_view storedName, bool driveOnlyTarget);

// The directory that placed names go below: "X:\" for a drive-only target, else the target
// with a backslash at its end.
std::string PlacementBase(std::string_view target);
