// What a run left undone: every subsystem notes here what it could not do, so that a run
// that did only part of its work never ends with exit code 0.
#pragma once
#include <string>
#include <vector>

// Notes one thing the run could not do: a short phrase naming it ("the disk DISK2") and its
// cause in words ("source directory D:\NOPE\DISK2 not valid"); the log's summary shows
// "what (cause)". The caller logs the details itself.
void NoteUndone(const char* what, const char* cause);

// True when something was noted since the start of the run.
bool RunLeftUndone();

// One thing left undone with its cause.
struct UndoneItem {
    std::string what;
    std::string cause;
};
// Everything noted, in the order it was noted.
const std::vector<UndoneItem>& UndoneDetails();

// An item as the log's summary shows it: "what (cause)".
std::string UndoneText(const UndoneItem& item);
