// The run's list of changes and their log lines.
#include "vidbatch/console/change_log.h"

#include "vidbatch/console/install_log.h"

namespace {

// The main thread and the worker never commit at the same time, so no lock is needed. A run
// may change tens of thousands of files: the list grows in blocks, never copied whole.
std::deque<Change> changes;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Key and entry changes name a place inside the file: "C:\W\SYSTEM.INI" and "[boot] display.drv"
// join as "C:\W\SYSTEM.INI [boot] display.drv". An empty `where` leaves no trailing space.
std::string Inside(const Change& change) {
    return change.where.empty() ? change.file : change.file + " " + change.where;
}

// Builds the text without a line end, because LogLines adds CR LF to each line it is given.
std::string ChangeLine(const Change& change) {
    std::string line = "Vidmount Change: ";
    switch (change.kind) {
    case ChangeKind::FilePlaced:
        return line + "placed " + change.file;
    case ChangeKind::FileKeptBack:
        return line + "kept back " + change.file + ": installed version " + change.oldText +
               ", medium version " + change.newText;
    case ChangeKind::FileRestored:
        return line + "restored " + change.file;
    case ChangeKind::LineAdded:
        return line + "line added to " + change.file + ": " + Quoted(change.newText);
    case ChangeKind::LineReplaced:
        return line + "line replaced in " + change.file + ": " + Quoted(change.oldText) + " by " +
               Quoted(change.newText);
    case ChangeKind::LineRemoved:
        return line + "line removed from " + change.file + ": " + Quoted(change.oldText);
    case ChangeKind::KeySet:
    case ChangeKind::EntrySet:
        // An empty old text means there is no former value to show, so the "from" part is left
        // out: an EntrySet with old "" and new "V" ends in `to "V"`.
        if (change.oldText.empty()) return line + "set " + Inside(change) + " to " + Quoted(change.newText);
        return line + "set " + Inside(change) + " from " + Quoted(change.oldText) + " to " +
               Quoted(change.newText);
    case ChangeKind::KeyRemoved:
    case ChangeKind::EntryRemoved:
        if (change.oldText.empty()) return line + "removed " + Inside(change);
        return line + "removed " + Inside(change) + " (was " + Quoted(change.oldText) + ")";
    }
    // Each kind listed above returns inside the switch. A new kind without a case of its own would
    // be logged as the bare prefix.
    return line;
}

}  // namespace

unsigned long LogChange(const Change& change) {
    return LogChanges({change});
}

// An empty list adds nothing and leaves the log unopened, since LogLines returns 0 for no lines.
unsigned long LogChanges(const std::vector<Change>& stepChanges) {
    std::vector<std::string> lines;
    lines.reserve(stepChanges.size());
    for (const Change& change : stepChanges) {
        // The change is kept before its line is written, so RunChanges still has it when the log
        // write fails and an error is returned.
        changes.push_back(change);
        lines.push_back(ChangeLine(change));
    }
    return LogLines(lines);
}

// This is the live list, not a snapshot: later LogChange calls append to it and invalidate
// iterators held over it, though references to its elements stay valid.
const std::deque<Change>& RunChanges() {
    return changes;
}

bool RunChangedFiles() {
    for (const Change& change : changes) {
        if (change.kind != ChangeKind::FileKeptBack) return true;
    }
    return false;
}

// These words are separate from the log's wording: FileKeptBack is "kept" here and "kept back" in
// its line. The literals last as long as the program, so callers free nothing.
const char* ChangeKindName(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::FilePlaced: return "placed";
    case ChangeKind::FileKeptBack: return "kept";
    case ChangeKind::FileRestored: return "restored";
    case ChangeKind::LineAdded: return "line-added";
    case ChangeKind::LineReplaced: return "line-replaced";
    case ChangeKind::LineRemoved: return "line-removed";
    case ChangeKind::KeySet: return "key-set";
    case ChangeKind::KeyRemoved: return "key-removed";
    case ChangeKind::EntrySet: return "entry-set";
    case ChangeKind::EntryRemoved: return "entry-removed";
    }
    return "";
}
