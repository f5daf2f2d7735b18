// Registration of display drivers in the string-table script INI.RC.
#include "vidbatch/sysprofile/ini_rc.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/files.h"
#include "vidbatch/common/file_edit.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"

namespace {

constexpr const char* INI_RC_NAME = "INI.RC";
constexpr std::string_view ENTRY_GAP = "      ";

// Where the line holding the word "END" alone (blanks and tabs around it allowed) starts,
// the first such line after the one at `from`; none when there is none. An entry that only
// contains the letters, such as "VENDOR32", is no END.
std::optional<size_t> FindEndLine(std::string_view script, size_t from) {
    size_t lineBreak = script.find_first_of("\r\n", from);
    while (lineBreak != std::string_view::npos) {
        size_t start = lineBreak + 1;
        lineBreak = script.find_first_of("\r\n", start);
        std::string_view line = script.substr(start, lineBreak == std::string_view::npos ? std::string_view::npos
                                                                                          : lineBreak - start);
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line.substr(first, line.find_last_not_of(" \t") + 1 - first) == "END")
            return start;
    }
    return std::nullopt;
}

// Where the last STRINGTABLE block starts and where its END line starts; none when the script
// has no such block.
struct TableEnd {
    size_t table;
    size_t end;
};
std::optional<TableEnd> FindTableEnd(std::string_view script) {
    size_t table = script.rfind("STRINGTABLE");
    if (table == std::string_view::npos) return std::nullopt;
    std::optional<size_t> end = FindEndLine(script, table);
    if (!end) return std::nullopt;
    return TableEnd{table, *end};
}

// Where the END line of the last STRINGTABLE block starts (the earlier revision's place for a
// new entry); none when the script lacks that shape.
std::optional<size_t> FindLastTableEndLine(std::string_view script) {
    std::optional<TableEnd> block = FindTableEnd(script);
    if (!block) return std::nullopt;
    return block->end;
}

// Where the last entry line of the last STRINGTABLE block starts: from that block's END line
// back to the closing quote of the last entry, and from there back to the line break in front
// of it. None when the script lacks that shape, including an entry that shares its line with
// the STRINGTABLE keyword, where a line in front of it would leave the block.
std::optional<size_t> FindLastEntryLine(std::string_view script) {
    std::optional<TableEnd> block = FindTableEnd(script);
    if (!block) return std::nullopt;
    size_t quote = script.rfind('"', block->end);
    if (quote == std::string_view::npos || quote < block->table) return std::nullopt;
    size_t lineBreak = script.find_last_of("\r\n", quote);
    if (lineBreak == std::string_view::npos || lineBreak < block->table) return std::nullopt;
    return lineBreak + 1;
}

// True when the script holds the application and, somewhere after it, the key (both as
// written): the earlier revision's test of a driver registered already.
bool ScriptHoldsKeyAfterApplication(std::string_view script, const char* application, const char* key) {
    size_t at = script.find(application);
    return at != std::string_view::npos && script.find(key, at + std::string_view(application).size()) != std::string_view::npos;
}

// The texts between pairs of double quotes on one line.
std::vector<std::string_view> QuotedTexts(std::string_view line) {
    std::vector<std::string_view> texts;
    for (size_t open = line.find('"'); open != std::string_view::npos;) {
        size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos) break;
        texts.push_back(line.substr(open + 1, close - open - 1));
        open = line.find('"', close + 1);
    }
    return texts;
}

// True when a line of the script names the entry already (the application without regard to
// case, as the desktop names it), so that installing the same driver again adds nothing.
bool ScriptNamesEntry(std::string_view script, const char* application, const char* key, const char* value) {
    for (size_t start = 0; start < script.size();) {
        size_t end = script.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = script.size();
        std::vector<std::string_view> texts = QuotedTexts(script.substr(start, end - start));
        if (texts.size() == 3 && kyr::EqualNoCase(texts[0], application) && texts[1] == key && texts[2] == value)
            return true;
        start = end + 1;
    }
    return false;
}

std::string SystemError(kyr::ApiRet rc, const std::string& path) {
    return " (system error " + std::to_string(rc) + ", " + SystemErrorText(rc, path.c_str()) + ")";
}

// What a registration came to: its log line, and whether it left an existing script
// without the entry.
struct Outcome {
    std::string logLine;
    bool undone = false;
};

// Registers the entry in the script held by `script`, which keeps other writers out from the
// read to the rename of the new script. `entry` and `notRegistered` name the entry for the log;
// `*added` gets the line the script gained, without its line end.
Outcome RegisterInScript(FileEdit& script, const char* path, const char* application, const char* key,
                         const char* value, const std::string& entry, const std::string& notRegistered,
                         std::string* added) {
    kyr::ApiRet rc = script.Read();
    if (rc != kyr::NO_ERROR) return {path + (" could not be read" + SystemError(rc, path)) + "; " + notRegistered, true};
    std::string text = script.content;
    if (ScriptNamesEntry(text, application, key, value))
        return {path + (" names the display driver " + entry) + " already."};
    // The earlier revision added a driver only to a script that did not hold its application
    // with the key after it, and put the line directly in front of the END line.
    const bool earlier = EarlierRevision();
    if (earlier && ScriptHoldsKeyAfterApplication(text, application, key))
        return {path + (" holds the application and the key of the display driver " + entry) + " already."};
    std::optional<size_t> place = earlier ? FindLastTableEndLine(text) : FindLastEntryLine(text);
    if (!place)
        return {path + std::string(earlier ? " has no STRINGTABLE block with an END line"
                                           : " has no STRINGTABLE block with an entry line before its END") +
                    "; it was left unchanged and " + notRegistered,
                true};
    std::string line = FormatIniRcLine(application, key, value);
    text.insert(*place, line);
    rc = script.Commit(text);
    if (rc != kyr::NO_ERROR)
        return {path + (" could not be written" + SystemError(rc, path)) + "; it was left unchanged and " + notRegistered,
                true};
    *added = line.substr(0, line.size() - 2);   // without its CR LF
    return {"The display driver " + entry + " was registered in " + path + "."};
}

}  // namespace

std::string FormatIniRcLine(const char* application, const char* key, const char* value) {
    std::string line = "  \"";
    line += application;
    line += '"';
    line += ENTRY_GAP;
    line += '"';
    line += key;
    line += '"';
    line += ENTRY_GAP;
    line += '"';
    line += value;
    line += "\"\r\n";
    return line;
}

void AddDriverToIniRc(const char* application, const char* key, const char* value) {
    if (key == nullptr || value == nullptr) return;   // a removal has no line to register
    char path[CCHMAXPATH];
    JoinPath(INI_RC_NAME, g_state.szSysDir, path, sizeof path);

    const std::string entry = std::string(application) + " " + key + " " + value;
    const std::string notRegistered = "the display driver " + entry + " was not registered in it.";
    FileEdit script;
    kyr::ApiRet rc = script.Open(path, kyr::Access::ReadWrite, kyr::OpenAction::OpenOnly);
    Outcome outcome;
    std::string added;
    if (rc == kyr::NO_ERROR) {
        outcome = RegisterInScript(script, path, application, key, value, entry, notRegistered, &added);
    } else {
        // A machine without the script has nothing to register in; any other failure leaves
        // an existing script without the driver.
        bool missing = rc == kyr::ERROR_FILE_NOT_FOUND || rc == kyr::ERROR_PATH_NOT_FOUND;
        outcome = missing ? Outcome{"There is no " + std::string(path) + "; " + notRegistered}
                          : Outcome{path + (" could not be opened" + SystemError(rc, path)) + "; " + notRegistered, true};
    }
    LogLine(outcome.logLine.c_str());
    if (!added.empty()) LogChange({ChangeKind::LineAdded, path, "", "", added});
    // The cause is what the log line says went wrong, before what it meant for the driver.
    if (outcome.undone)
        NoteUndone("display driver registration in INI.RC", outcome.logLine.substr(0, outcome.logLine.find("; ")).c_str());
}
