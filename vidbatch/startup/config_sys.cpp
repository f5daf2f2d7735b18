// The CONFIG.SYS engine: statement lines found by text search in an upper-case image, read
// through their normalized text, and edited with every change written whole.
#include "vidbatch/startup/config_sys.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "vidbatch/install/helpers.h"
#include "vidbatch/install/install_state.h"
#include "vidbatch/startup/file_edit.h"

namespace {

constexpr size_t npos = std::string_view::npos;
// A loader line must stay shorter than this.
constexpr uint64_t kMaxLoaderLine = 1024;
// Where a line's value ends: its CR, an end-of-file mark, or (tolerated) a lone LF.
constexpr std::string_view kValueEnds("\r\n\x1a", 3);

// Upper-cases a caller's text in place, as the removals promise.
void UpperCaseInPlace(char* text) {
    for (; *text != '\0'; ++text) *text = kyr::AsciiUpper(*text);
}

// The separator before a loader statement's parameters.
const char* ParmsSeparator(const char* keyword) {
    return kyr::EqualNoCase(keyword, "DEVINFO") ? "," : " ";
}

size_t TextLength(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

// The line holding `position` starts after the nearest LF before it.
size_t LineStart(std::string_view image, size_t position) {
    if (position == 0) return 0;
    size_t lf = image.rfind('\n', position - 1);
    return lf == npos ? 0 : lf + 1;
}

// ... and ends at its CR (a lone LF is taken as a line end too) or at the end of the image.
size_t LineEnd(std::string_view image, size_t position) {
    size_t end = image.find_first_of("\r\n", position);
    return end == npos ? image.size() : end;
}

// A statement line found by a search.
struct StatementLine {
    size_t start = 0;   // first byte of the line
    size_t end = 0;     // its CR, or the end of the image
    std::string normalized;
    uint32_t fileChars = 0;
};

// Visits, in file order, each statement line that holds `text`, the way every query and edit
// searches: a line that is no statement is passed over by one character, a statement line
// as a whole. `visit` returns false to stop.
template <typename Visit>
void ForEachStatementLine(std::string_view image, std::string_view text, Visit visit) {
    // An empty text occurs everywhere and would pick an arbitrary line.
    if (text.empty()) return;
    size_t from = 0;
    while (from < image.size()) {
        size_t found = image.find(text, from);
        if (found == npos) return;
        StatementLine line;
        if (NormalizeConfigLine(image, found, line.normalized, &line.fileChars) == 0) {
            from = found + 1;
            continue;
        }
        line.start = LineStart(image, found);
        line.end = LineEnd(image, found);
        if (!visit(line)) return;
        from = std::max(line.end, found + 1);
    }
}

// The last statement line holding `text` whose normalized text begins with `prefix`.
bool FindLastStatement(std::string_view image, std::string_view text, std::string_view prefix,
                       StatementLine& last) {
    bool found = false;
    ForEachStatementLine(image, text, [&](StatementLine& line) {
        if (line.normalized.starts_with(prefix)) {
            last = std::move(line);
            found = true;
        }
        return true;
    });
    return found;
}

enum class Shape { Set, Keyword };

std::string StatementPrefix(Shape shape, const std::string& upperName) {
    return shape == Shape::Set ? "SET " + upperName + "=" : upperName + "=";
}

// The normalized value of the last statement of `shape` for `name`; empty when none.
std::string LastStatementValue(Shape shape, const char* name) {
    std::string image = ReadConfigImage();
    std::string upperName = kyr::ToUpperAscii(name);
    std::string prefix = StatementPrefix(shape, upperName);
    StatementLine line;
    if (!FindLastStatement(image, upperName, prefix, line)) return {};
    return line.normalized.substr(prefix.size());
}

uint32_t CopyValue(const std::string& value, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        size_t length = std::min(value.size(), size - 1);
        std::memcpy(buffer, value.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<uint32_t>(value.size());
}

// The end of the value that starts at `start`: the line's end, trailing spaces excluded.
size_t ValueEnd(std::string_view image, size_t start) {
    size_t end = image.find_first_of(kValueEnds, start);
    if (end == npos) end = image.size();
    while (end > start && image[end - 1] == ' ') --end;
    return end;
}

size_t SkipSpaces(std::string_view image, size_t position) {
    while (position < image.size() && image[position] == ' ') ++position;
    return position;
}

uint32_t ReplaceStatementValue(Shape shape, const char* name, const char* value) {
    std::string image = ReadConfigImage();
    if (image.empty() || image.size() + std::strlen(value) > CONFIG_MAX_SIZE) return CONFIG_NOT_EDITED;
    std::string upperName = kyr::ToUpperAscii(name);
    StatementLine line;
    if (!FindLastStatement(image, upperName, StatementPrefix(shape, upperName), line))
        return CONFIG_NOT_EDITED;
    // The name stands before the line's first "=", so the value follows that one.
    size_t start = SkipSpaces(image, image.find('=', line.start) + 1);
    return ReplaceConfigRange(start, ValueEnd(image, start), value);
}

// Appends `line` and CR LF after the file's last line; `counted` is what the size check adds
// to the file's length for this statement.
uint32_t AppendStatementLine(uint64_t counted, const std::string& line) {
    FileEdit edit;
    if (edit.Open(g_state.szConfigSys, kyr::Access::ReadWrite, kyr::OpenAction::OpenOrCreate) != kyr::NO_ERROR)
        return CONFIG_NOT_EDITED;
    kyr::ApiRet rc = edit.Read();
    if (rc != kyr::NO_ERROR) return rc;
    if (edit.content.size() + counted > CONFIG_MAX_SIZE) return CONFIG_NOT_EDITED;
    std::string content = edit.content;
    WriteAt(content, PrepareFileEnd(content), line + "\r\n");
    return edit.Commit(content);
}

// Removes the line from `start` to `end` (its CR, or the end of the file) with its line end;
// a last line without one goes with the CR LF before it.
uint32_t RemoveConfigLine(size_t start, size_t end) {
    FileEdit edit;
    kyr::ApiRet rc = edit.Open(g_state.szConfigSys, kyr::Access::ReadWrite, kyr::OpenAction::OpenOnly);
    if (rc != kyr::NO_ERROR) return rc;
    rc = edit.Read();
    if (rc != kyr::NO_ERROR) return rc;
    std::string content = edit.content;
    // The file changed since it was searched; the line is no longer where it was found.
    if (end > content.size()) return CONFIG_NO_LINE_REMOVED;
    if (end < content.size()) {
        size_t stop = end;
        if (content[stop] == '\r') ++stop;
        if (stop < content.size() && content[stop] == '\n') ++stop;
        content.erase(start, stop - start);
    } else {
        if (start >= 2 && content.compare(start - 2, 2, "\r\n") == 0) start -= 2;
        content.erase(start);
    }
    return edit.Commit(content);
}

// Sets or merges a SET or keyword statement. `upperMerge`: the merged text is upper-cased
// before it is looked for and added.
uint32_t UpdateStatement(Shape shape, const char* name, const char* value, bool merge, bool upperMerge) {
    std::string current = LastStatementValue(shape, name);
    if (current.empty()) {
        return shape == Shape::Set ? AppendSetStatement(name, value) : AppendKeywordStatement(name, value);
    }
    if (!merge) return shape == Shape::Set ? ReplaceSetValue(name, value) : ReplaceKeywordValue(name, value);
    std::string added = upperMerge ? kyr::ToUpperAscii(value) : std::string(value);
    // Looked for as the file's statement reads back, blank runs as one space; else a value
    // with two blanks in a row would never be found and be merged again on every run.
    std::string normalized;
    if (NormalizeConfigLine("X=" + added, 0, normalized, nullptr) > 0) added = normalized.substr(2);
    if (current.find(added) != npos) return 0;
    if (current.back() != ';') current += ';';
    current += added;
    return shape == Shape::Set ? ReplaceSetValue(name, current.c_str()) : ReplaceKeywordValue(name, current.c_str());
}

}  // namespace

std::string ReadConfigImage() {
    FileEdit edit;
    if (edit.Open(g_state.szConfigSys, kyr::Access::Read, kyr::OpenAction::OpenOrCreate) != kyr::NO_ERROR ||
        edit.Read() != kyr::NO_ERROR)
        return {};
    return kyr::ToUpperAscii(edit.content);
}

uint32_t NormalizeConfigLine(std::string_view image, size_t position, std::string& normalized,
                             uint32_t* fileChars) {
    size_t end = LineEnd(image, position);
    size_t first = LineStart(image, position);
    while (first < end && IsBlank(image[first])) ++first;
    if (fileChars != nullptr) *fileChars = static_cast<uint32_t>(end - first);

    normalized.clear();
    bool blankBefore = false;
    for (size_t i = first; i < end; ++i) {
        if (IsBlank(image[i])) {
            blankBefore = true;
            continue;
        }
        if (blankBefore) normalized += ' ';
        blankBefore = false;
        normalized += image[i];
    }
    if (!normalized.empty() && normalized.back() == EOF_MARK) {
        normalized.pop_back();
        if (!normalized.empty() && normalized.back() == ' ') normalized.pop_back();
    }
    size_t equals = normalized.find('=');
    if (equals == npos || equals == 0) {
        normalized.clear();
        return 0;
    }
    size_t value = equals + 1;
    while (value < normalized.size() && normalized[value] == ' ') ++value;
    normalized.erase(equals + 1, value - equals - 1);
    if (normalized[equals - 1] == ' ') normalized.erase(equals - 1, 1);
    return static_cast<uint32_t>(normalized.size());
}

uint32_t QuerySetValue(const char* name, char* buffer, size_t size) {
    return CopyValue(LastStatementValue(Shape::Set, name), buffer, size);
}

uint32_t QueryKeywordValue(const char* name, char* buffer, size_t size) {
    return CopyValue(LastStatementValue(Shape::Keyword, name), buffer, size);
}

bool FindLoaderLine(const char* keyword, const char* file) {
    std::string image = ReadConfigImage();
    std::string upperFile = kyr::ToUpperAscii(file);
    std::string prefix = std::string(keyword) + "=" + upperFile;
    StatementLine line;
    return FindLastStatement(image, upperFile, prefix, line);
}

uint32_t AppendSetStatement(const char* name, const char* value) {
    return AppendStatementLine(std::strlen(name) + std::strlen(value) + 6,
                               std::string("SET ") + name + "=" + value);
}

uint32_t AppendKeywordStatement(const char* name, const char* value) {
    return AppendStatementLine(std::strlen(name) + std::strlen(value) + 2, std::string(name) + "=" + value);
}

uint32_t AppendLoaderStatement(const char* keyword, const char* file, const char* parms) {
    std::string line = std::string(keyword) + "=" + file;
    if (TextLength(parms) > 0) {
        line += ParmsSeparator(keyword);
        line += parms;
    }
    return AppendStatementLine(std::strlen(file) + TextLength(parms) + std::strlen(keyword) + 1, line);
}

uint32_t ReplaceSetValue(const char* name, const char* value) {
    return ReplaceStatementValue(Shape::Set, name, value);
}

uint32_t ReplaceKeywordValue(const char* name, const char* value) {
    return ReplaceStatementValue(Shape::Keyword, name, value);
}

uint32_t ReplaceLoaderParms(const char* keyword, const char* file, const char* parms) {
    std::string upperFile = kyr::ToUpperAscii(file);
    std::string image = ReadConfigImage();
    uint64_t parmsLength = TextLength(parms);
    if (image.empty() || image.size() + parmsLength > CONFIG_MAX_SIZE) return CONFIG_NOT_EDITED;

    std::string prefix = std::string(keyword) + "=" + upperFile;
    uint32_t rc = CONFIG_NO_MEMORY;
    bool accepted = false;
    StatementLine last;
    ForEachStatementLine(image, upperFile, [&](StatementLine& line) {
        if (!line.normalized.starts_with(prefix)) return true;
        uint64_t kept = line.fileChars - (line.normalized.size() - prefix.size());
        if (kept + parmsLength >= kMaxLoaderLine) {
            rc = CONFIG_LINE_TOO_LONG;
        } else {
            last = std::move(line);
            accepted = true;
        }
        return true;
    });
    if (!accepted) return rc;

    // The file follows the line's first "=" and its blanks.
    size_t fileStart = image.find('=', last.start) + 1;
    while (fileStart < last.end && IsBlank(image[fileStart])) ++fileStart;
    size_t start = SkipSpaces(image, fileStart + upperFile.size());
    std::string text;
    if (parmsLength > 0) {
        if (image[start - 1] != ' ') text = ParmsSeparator(keyword);
        text += parms;
    }
    return ReplaceConfigRange(start, ValueEnd(image, start), text.c_str());
}

uint32_t ReplaceConfigRange(size_t start, size_t end, const char* newText) {
    FileEdit edit;
    if (edit.Open(g_state.szConfigSys, kyr::Access::ReadWrite, kyr::OpenAction::OpenOnly) != kyr::NO_ERROR ||
        edit.Read() != kyr::NO_ERROR || start > end || end > edit.content.size())
        return CONFIG_RANGE_FAILED;
    std::string content = edit.content.substr(0, start);
    if (newText != nullptr) content += newText;
    content.append(edit.content, end);
    return edit.Commit(content) == kyr::NO_ERROR ? 0 : CONFIG_RANGE_FAILED;
}

size_t PrepareFileEnd(std::string& content) {
    size_t length = content.size();
    if (length == 0) return 0;
    std::string_view text(content);
    if (text.ends_with(std::string_view("\r\n\x1a", 3))) return length - 1;
    if (text.ends_with("\r\n")) return length;
    // A CR LF merely somewhere among the last bytes ("\r\nB") still leaves a last line
    // without its line end, which the next line would join.
    if (content.back() == EOF_MARK) content.pop_back();
    content += "\r\n";
    return content.size();
}

uint32_t RemoveLoaderLine(char* keyword, char* file) {
    UpperCaseInPlace(keyword);
    UpperCaseInPlace(file);
    std::string image = ReadConfigImage();
    if (image.empty()) return CONFIG_NO_LINE_REMOVED;
    std::string prefix = std::string(keyword) + "=" + file;
    uint32_t rc = CONFIG_NO_LINE_REMOVED;
    ForEachStatementLine(image, keyword, [&](StatementLine& line) {
        if (!line.normalized.starts_with(prefix)) return true;
        rc = RemoveConfigLine(line.start, line.end);
        return rc != 0;
    });
    return rc;
}

uint32_t RemoveLineContaining(char* text) {
    UpperCaseInPlace(text);
    std::string image = ReadConfigImage();
    uint32_t rc = 0;
    ForEachStatementLine(image, text, [&](StatementLine& line) {
        rc = RemoveConfigLine(line.start, line.end);
        return rc != 0;
    });
    return rc;
}

uint32_t UpdateSetStatement(const char* name, const char* value, bool merge) {
    return UpdateStatement(Shape::Set, name, value, merge, true);
}

uint32_t UpdateKeywordStatement(const char* name, const char* value, bool merge) {
    return UpdateStatement(Shape::Keyword, name, value, merge, false);
}

uint32_t UpdateLoaderStatement(const char* keyword, const char* file, const char* parms) {
    if (FindLoaderLine(keyword, file)) return ReplaceLoaderParms(keyword, file, parms);
    return AppendLoaderStatement(keyword, file, parms);
}
