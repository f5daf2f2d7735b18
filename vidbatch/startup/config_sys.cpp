// The CONFIG.SYS engine: statement lines found by text search in an upper-case image, read
// through their normalized text, and edited with every change written whole.
#include "vidbatch/startup/config_sys.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "vidbatch/common/file_edit.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/change_log.h"

struct ConfigSysBatch::State {
    FileEdit file;
    kyr::ApiRet openError = 0;     // why the file cannot be written; 0 when it is held for writing
    std::string content;           // the file's bytes with the edits made so far
    std::string image;             // the upper-case text of `content`
    std::vector<Change> changes;   // the edits' changes, in order, logged once they are written
};

namespace {

// The open batch, if any.
ConfigSysBatch::State* openBatch = nullptr;

constexpr size_t npos = std::string_view::npos;
// A loader line must stay shorter than this.
constexpr uint64_t kMaxLoaderLine = 1024;
// Where a line's value ends: its CR, an end-of-file mark, or a lone LF.
constexpr std::string_view kValueEnds("\r\n\x1a", 3);

ConfigEditFailure lastFailure;

// Notes why an edit failed and returns its result code.
uint32_t Failed(uint32_t result, kyr::ApiRet systemError, std::string reason = {}) {
    lastFailure.systemError = systemError;
    lastFailure.reason = std::move(reason);
    return result;
}

constexpr const char* kTooLarge = "the file would be larger than 65,536 bytes";
constexpr const char* kStatementGone = "the statement is no longer in the file";
constexpr const char* kNotText = "the file holds a NUL byte: it is no text file";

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

// Lines end with CR LF, a lone LF or a lone CR: the line holding `position` starts after the
// nearest CR or LF before it ...
size_t LineStart(std::string_view image, size_t position) {
    if (position == 0) return 0;
    size_t end = image.find_last_of("\r\n", position - 1);
    return end == npos ? 0 : end + 1;
}

// ... and ends at the next one, or at the end of the image.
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
// searches. Each line is looked at once: any later occurrence in the same line would find the
// same line again, so the search goes on after the line whether or not it is a statement, and
// the time stays linear in the size of the file. `visit` returns false to stop.
template <typename Visit>
void ForEachStatementLine(std::string_view image, std::string_view text, Visit visit) {
    // An empty text occurs everywhere and would pick an arbitrary line.
    if (text.empty()) return;
    const std::boyer_moore_searcher searcher(text.begin(), text.end());
    size_t from = 0;
    while (from < image.size()) {
        auto hit = std::search(image.begin() + from, image.end(), searcher);
        if (hit == image.end()) return;
        size_t found = hit - image.begin();
        StatementLine line;
        line.start = LineStart(image, found);
        line.end = LineEnd(image, found);
        from = std::max(line.end, found + 1);
        if (NormalizeConfigLine(image, found, line.normalized, &line.fileChars) != 0 && !visit(line)) return;
    }
}

// True when a normalized line is a loader statement for the KEYWORD=FILE `prefix`: FILE is the
// whole first word after "=" (ended by a blank, or by a comma in DEVINFO's lists), so that
// VGA.SYS never takes the line of VGA.SYSX.
bool IsLoaderLineFor(std::string_view normalized, std::string_view prefix) {
    return normalized.starts_with(prefix) &&
           (normalized.size() == prefix.size() || normalized[prefix.size()] == ' ' || normalized[prefix.size()] == ',');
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

// The normalized value of the last statement of `shape` for `name`; none when there is none
// (a statement with an empty value has an empty one).
std::optional<std::string> LastStatementValue(Shape shape, const char* name) {
    const std::string image = ReadConfigImage();
    std::string upperName = kyr::ToUpperAscii(name);
    std::string prefix = StatementPrefix(shape, upperName);
    StatementLine line;
    if (!FindLastStatement(image, upperName, prefix, line)) return std::nullopt;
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

// The upper-case text of file content, up to its first end-of-file mark.
std::string ImageOf(std::string_view content) {
    return kyr::ToUpperAscii(content.substr(0, TextEnd(content)));
}

// Reads the image for a query or an edit: the open batch's, else the file's; 0, or the
// failure code of the read.
kyr::ApiRet ReadImage(std::string& image) {
    if (openBatch != nullptr) {
        image = openBatch->image;
        return kyr::NO_ERROR;
    }
    FileEdit edit;
    kyr::ApiRet rc = edit.Open(g_state.szConfigSys, kyr::Access::Read, kyr::OpenAction::OpenOrCreate);
    if (rc == kyr::NO_ERROR) rc = edit.Read();
    if (rc != kyr::NO_ERROR) return rc;
    image = ImageOf(edit.content);
    return kyr::NO_ERROR;
}

// The image an edit works on; none (with the failure noted) when the file cannot be read or
// holds no text.
bool ReadImageForEdit(std::string& image) {
    kyr::ApiRet rc = ReadImage(image);
    if (rc != kyr::NO_ERROR) {
        Failed(CONFIG_NOT_EDITED, rc);
        return false;
    }
    if (image.empty()) {
        Failed(CONFIG_NOT_EDITED, 0, kStatementGone);
        return false;
    }
    return true;
}

// Opens the file for writing with `action` and reads it for an edit, unless a batch is open,
// whose bytes the edit then works on. 0, or the error of the open (`opened` false) or the read.
kyr::ApiRet BeginEdit(FileEdit& edit, kyr::OpenAction action, bool& opened) {
    opened = true;
    if (openBatch != nullptr) return kyr::NO_ERROR;
    kyr::ApiRet rc = edit.Open(g_state.szConfigSys, kyr::Access::ReadWrite, action);
    if (rc != kyr::NO_ERROR) {
        opened = false;
        return rc;
    }
    return edit.Read();
}

// The bytes an edit begun by BeginEdit starts from.
const std::string& EditedBytes(const FileEdit& edit) {
    return openBatch != nullptr ? openBatch->content : edit.content;
}

// The text of the line of `content` that holds the bytes from `start` to `end`, without its
// line end.
std::string LineHolding(std::string_view content, size_t start, size_t end) {
    std::string_view text = content.substr(0, TextEnd(content));
    size_t first = LineStart(text, start);
    return std::string(text.substr(first, LineEnd(text, end) - first));
}

// Puts the edited content in place unless it is what the file holds already: in the open
// batch, else in the file, whose change is then logged. An edit that would make the file grow
// past the limit is refused with 194; one that does not make it larger (a removal from a file
// that is over the limit already) is made. A file whose text (up to its end mark) holds a NUL
// byte is damaged or no start-up file at all: it is not edited.
uint32_t CommitConfig(FileEdit& edit, const std::string& content, Change change) {
    const std::string& before = EditedBytes(edit);
    if (content == before) return 0;
    if (before.find('\0') < TextEnd(before)) return Failed(CONFIG_NOT_EDITED, 0, kNotText);
    if (content.size() > CONFIG_MAX_SIZE && content.size() > before.size())
        return Failed(CONFIG_NOT_EDITED, 0, kTooLarge);
    change.file = g_state.szConfigSys;
    if (openBatch != nullptr) {
        openBatch->content = content;
        openBatch->image = ImageOf(content);
        openBatch->changes.push_back(std::move(change));
        return 0;
    }
    kyr::ApiRet rc = edit.Commit(content);
    if (rc != kyr::NO_ERROR) return Failed(rc, rc);
    LogChange(change);
    return 0;
}

uint32_t ReplaceStatementValue(Shape shape, const char* name, const char* value) {
    std::string image;
    if (!ReadImageForEdit(image)) return CONFIG_NOT_EDITED;
    std::string upperName = kyr::ToUpperAscii(name);
    StatementLine line;
    if (!FindLastStatement(image, upperName, StatementPrefix(shape, upperName), line))
        return Failed(CONFIG_NOT_EDITED, 0, kStatementGone);
    // The name stands before the line's first "=", so the value follows that one.
    size_t start = SkipSpaces(image, image.find('=', line.start) + 1);
    return ReplaceConfigRange(start, ValueEnd(image, start), value);
}

// Adds `line` and CR LF after the text's last line, in front of an end-of-file mark.
uint32_t AppendStatementLine(const std::string& line) {
    FileEdit edit;
    bool opened = true;
    kyr::ApiRet rc = BeginEdit(edit, kyr::OpenAction::OpenOrCreate, opened);
    if (rc != kyr::NO_ERROR) return opened ? Failed(rc, rc) : Failed(CONFIG_NOT_EDITED, rc);
    std::string content = EditedBytes(edit);
    content.insert(PrepareFileEnd(content), line + "\r\n");
    return CommitConfig(edit, content, {ChangeKind::LineAdded, "", "", "", line});
}

// Removes the line from `start` to `end` (its CR, or the end of the file) with its line end;
// a last line without one goes with the CR LF before it.
uint32_t RemoveConfigLine(size_t start, size_t end) {
    FileEdit edit;
    bool opened = true;
    kyr::ApiRet rc = BeginEdit(edit, kyr::OpenAction::OpenOnly, opened);
    if (rc != kyr::NO_ERROR) return Failed(rc, rc);
    std::string content = EditedBytes(edit);
    // The file changed since it was searched; the line is no longer where it was found.
    if (end > content.size()) return Failed(CONFIG_NO_LINE_REMOVED, 0, kStatementGone);
    Change removed{ChangeKind::LineRemoved, "", "", content.substr(start, end - start), ""};
    if (end < content.size() && content[end] != EOF_MARK) {
        size_t stop = end;
        if (content[stop] == '\r') ++stop;
        if (stop < content.size() && content[stop] == '\n') ++stop;
        content.erase(start, stop - start);
    } else {
        // The last line of the text: the line end before it goes with it.
        if (start >= 1 && content[start - 1] == '\n') --start;
        if (start >= 1 && content[start - 1] == '\r') --start;
        content.erase(start, end - start);
    }
    return CommitConfig(edit, content, std::move(removed));
}

// Sets or merges a SET or keyword statement. `upperMerge`: the merged text is upper-cased
// before it is looked for and added.
uint32_t UpdateStatement(Shape shape, const char* name, const char* value, bool merge, bool upperMerge) {
    std::optional<std::string> found = LastStatementValue(shape, name);
    if (!found) return shape == Shape::Set ? AppendSetStatement(name, value) : AppendKeywordStatement(name, value);
    // A statement with an empty value is set like any other: were it taken for none, a profile
    // that sets the value and one that empties it would add a statement on every run.
    if (!merge) return shape == Shape::Set ? ReplaceSetValue(name, value) : ReplaceKeywordValue(name, value);
    std::string current = *found;
    // The current value is upper case; the merged one is looked for without regard to case.
    std::string added = upperMerge ? kyr::ToUpperAscii(value) : std::string(value);
    // Looked for as the file's statement reads back, blank runs as one space; else a value
    // with two blanks in a row would never be found and be merged again on every run.
    std::string normalized;
    if (NormalizeConfigLine("X=" + added, 0, normalized, nullptr) > 0) added = normalized.substr(2);
    if (!current.empty() && current.find(kyr::ToUpperAscii(added)) != npos) return 0;
    if (!current.empty() && current.back() != ';') current += ';';
    current += added;
    return shape == Shape::Set ? ReplaceSetValue(name, current.c_str()) : ReplaceKeywordValue(name, current.c_str());
}

}  // namespace

ConfigSysBatch::ConfigSysBatch() : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.openError = state.file.Open(g_state.szConfigSys, kyr::Access::ReadWrite, kyr::OpenAction::OpenOrCreate);
    // A file that cannot be written is still read: edits that change nothing need no write.
    kyr::ApiRet rc = state.openError == kyr::NO_ERROR
                         ? kyr::NO_ERROR
                         : state.file.Open(g_state.szConfigSys, kyr::Access::Read, kyr::OpenAction::OpenOrCreate);
    if (rc == kyr::NO_ERROR) rc = state.file.Read();
    if (rc != kyr::NO_ERROR) {
        if (state.openError == kyr::NO_ERROR) state.openError = rc;
        state.file.content.clear();
    }
    state.content = state.file.content;
    state.image = ImageOf(state.content);
    openBatch = state_.get();
}

ConfigSysBatch::~ConfigSysBatch() {
    openBatch = nullptr;
}

kyr::ApiRet ConfigSysBatch::Write() {
    State& state = *state_;
    if (state.content == state.file.content) return kyr::NO_ERROR;
    if (state.openError != kyr::NO_ERROR) return state.openError;
    kyr::ApiRet rc = state.file.Commit(state.content);
    if (rc != kyr::NO_ERROR) return rc;
    state.file.content = state.content;
    LogChanges(state.changes);
    state.changes.clear();
    return kyr::NO_ERROR;
}

const ConfigEditFailure& LastConfigEditFailure() {
    return lastFailure;
}

std::string ReadConfigImage() {
    std::string image;
    return ReadImage(image) == kyr::NO_ERROR ? image : std::string();
}

size_t TextEnd(std::string_view content) {
    size_t mark = content.find(EOF_MARK);
    return mark == npos ? content.size() : mark;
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
    return CopyValue(LastStatementValue(Shape::Set, name).value_or(""), buffer, size);
}

uint32_t QueryKeywordValue(const char* name, char* buffer, size_t size) {
    return CopyValue(LastStatementValue(Shape::Keyword, name).value_or(""), buffer, size);
}

bool FindLoaderLine(const char* keyword, const char* file) {
    std::string image = ReadConfigImage();
    std::string upperFile = kyr::ToUpperAscii(file);
    std::string prefix = kyr::ToUpperAscii(keyword) + "=" + upperFile;
    bool found = false;
    ForEachStatementLine(image, upperFile, [&](StatementLine& line) {
        found = IsLoaderLineFor(line.normalized, prefix);
        return !found;
    });
    return found;
}

uint32_t AppendSetStatement(const char* name, const char* value) {
    return AppendStatementLine(std::string("SET ") + name + "=" + value);
}

uint32_t AppendKeywordStatement(const char* name, const char* value) {
    return AppendStatementLine(std::string(name) + "=" + value);
}

uint32_t AppendLoaderStatement(const char* keyword, const char* file, const char* parms) {
    std::string line = std::string(keyword) + "=" + file;
    if (TextLength(parms) > 0) {
        line += ParmsSeparator(keyword);
        line += parms;
    }
    return AppendStatementLine(line);
}

uint32_t ReplaceSetValue(const char* name, const char* value) {
    return ReplaceStatementValue(Shape::Set, name, value);
}

uint32_t ReplaceKeywordValue(const char* name, const char* value) {
    return ReplaceStatementValue(Shape::Keyword, name, value);
}

uint32_t ReplaceLoaderParms(const char* keyword, const char* file, const char* parms) {
    std::string upperFile = kyr::ToUpperAscii(file);
    std::string image;
    if (!ReadImageForEdit(image)) return CONFIG_NOT_EDITED;
    uint64_t parmsLength = TextLength(parms);

    std::string prefix = kyr::ToUpperAscii(keyword) + "=" + upperFile;
    uint32_t rc = CONFIG_NO_MEMORY;
    bool accepted = false;
    StatementLine last;
    ForEachStatementLine(image, upperFile, [&](StatementLine& line) {
        if (!IsLoaderLineFor(line.normalized, prefix)) return true;
        uint64_t kept = line.fileChars - (line.normalized.size() - prefix.size());
        if (kept + parmsLength >= kMaxLoaderLine) {
            rc = CONFIG_LINE_TOO_LONG;
        } else {
            last = std::move(line);
            accepted = true;
        }
        return true;
    });
    if (!accepted) {
        return rc == CONFIG_LINE_TOO_LONG ? Failed(rc, 0, "the line would be 1,024 characters or longer")
                                          : Failed(rc, 0, kStatementGone);
    }

    // The file follows the line's first "=" and its blanks.
    size_t fileStart = image.find('=', last.start) + 1;
    while (fileStart < last.end && IsBlank(image[fileStart])) ++fileStart;
    const char separator = ParmsSeparator(keyword)[0];
    size_t start = SkipSpaces(image, fileStart + upperFile.size());
    // DEVINFO's parameters follow a comma, also one after blanks ("SCR ,EGA"): the comma stays.
    if (separator == ',' && start < last.end && image[start] == ',') start = SkipSpaces(image, start + 1);
    std::string text;
    if (parmsLength > 0) {
        if (image[start - 1] != ' ' && image[start - 1] != separator) text = separator;
        text += parms;
    }
    return ReplaceConfigRange(start, ValueEnd(image, start), text.c_str());
}

uint32_t ReplaceConfigRange(size_t start, size_t end, const char* newText) {
    FileEdit edit;
    bool opened = true;
    kyr::ApiRet rc = BeginEdit(edit, kyr::OpenAction::OpenOnly, opened);
    if (rc != kyr::NO_ERROR) return Failed(CONFIG_RANGE_FAILED, rc);
    const std::string& before = EditedBytes(edit);
    if (start > end || end > before.size()) return Failed(CONFIG_RANGE_FAILED, 0, kStatementGone);
    std::string content = before.substr(0, start);
    if (newText != nullptr) content += newText;
    const size_t newEnd = content.size();
    content.append(before, end);
    Change replaced{ChangeKind::LineReplaced, "", "", LineHolding(before, start, end),
                    LineHolding(content, start, newEnd)};
    uint32_t result = CommitConfig(edit, content, std::move(replaced));
    return result == 0 || result == CONFIG_NOT_EDITED ? result : CONFIG_RANGE_FAILED;
}

size_t PrepareFileEnd(std::string& content) {
    size_t end = TextEnd(content);
    // A CR LF merely somewhere among the last bytes ("\r\nB") still leaves a last line
    // without its line end, which the next line would join. A lone CR or LF is a line end.
    if (end > 0 && content[end - 1] != '\n' && content[end - 1] != '\r') {
        content.insert(end, "\r\n");
        end += 2;
    }
    if (end + 1 == content.size()) content.pop_back();
    return end;
}

uint32_t RemoveLoaderLine(char* keyword, char* file) {
    UpperCaseInPlace(keyword);
    UpperCaseInPlace(file);
    std::string image = ReadConfigImage();
    if (image.empty()) return CONFIG_NO_LINE_REMOVED;
    std::string prefix = std::string(keyword) + "=" + file;
    uint32_t rc = CONFIG_NO_LINE_REMOVED;
    ForEachStatementLine(image, keyword, [&](StatementLine& line) {
        if (!IsLoaderLineFor(line.normalized, prefix)) return true;
        rc = RemoveConfigLine(line.start, line.end);
        return rc != 0;
    });
    return rc;
}

uint32_t RemoveLineContaining(char* text) {
    UpperCaseInPlace(text);
    std::string image;
    uint32_t rc = ReadImage(image);
    if (rc != kyr::NO_ERROR) return Failed(rc, rc);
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
