// What a run changed on the machine: each change is written to the install log as it is
// committed and kept, in order, for the run's result.
#pragma once
#include <deque>
#include <string>
#include <vector>

enum class ChangeKind {
    FilePlaced,     // a driver file written to its target
    FileKeptBack,   // the machine's copy kept: oldText its version, newText the medium's
    FileRestored,   // a set-aside copy put back in place
    LineAdded,      // a start-up file, INI.RC or WINFILE.INS line; newText the line
    LineReplaced,   // oldText the line before, newText the line after
    LineRemoved,    // oldText the line removed
    KeySet,         // an INI key; where is "[section] key", oldText empty when it was new
    KeyRemoved,     // oldText the value it had
    EntrySet,       // a desktop profile entry; where is "application key"
    EntryRemoved,   // a desktop profile entry or (with an empty key) a whole application
};

struct Change {
    ChangeKind kind;
    std::string file;      // the KYR path of the file changed
    std::string where;     // inside the file: section and key, application and key
    std::string oldText;
    std::string newText;
};

// Writes the change's log line and keeps the change. Returns the log's result, as LogLine.
unsigned long LogChange(const Change& change);

// Writes the log lines of changes one step made real (one file's write-back) in one open of
// the log, as LogLines, and keeps the changes in order. Returns the log's result.
unsigned long LogChanges(const std::vector<Change>& stepChanges);

// Every change logged since the start of the run, in order.
const std::deque<Change>& RunChanges();

// True when a logged change altered a file (a driver file kept back alters none).
bool RunChangedFiles();

// The kind as one lower-case word for the run's result: "placed", "kept", "restored",
// "line-added", "line-replaced", "line-removed", "key-set", "key-removed", "entry-set",
// "entry-removed".
const char* ChangeKindName(ChangeKind kind);
