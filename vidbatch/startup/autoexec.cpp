// AUTOEXEC.BAT: presence tests of the profile's lines against the file as it was, and the
// additions written at its end in one replacement of the file.
#include "vidbatch/startup/autoexec.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/files.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/startup/config_sys.h"

namespace {

constexpr size_t npos = std::string::npos;

// The first word: the text before the first blank, tab, "=" or ";", whichever comes first,
// so that "DEVICE=X.SYS /P", "PATH=C:\A B" and "PATH;C:\A" are known by their keyword like
// "DEVICE=X.SYS"; a leading "@" is not part of it.
std::string FirstWord(std::string_view line) {
    size_t cut = line.find_first_of(" \t=;");
    if (cut == npos) return {};
    std::string_view word = line.substr(0, cut);
    if (!word.empty() && word[0] == '@') word.remove_prefix(1);
    return kyr::ToUpperAscii(word);
}

// True when the (upper-case) image holds `name` with "SET" before it and "=" after it,
// blanks and tabs allowed between; the name is compared without regard to case.
bool ImageSetsVariable(std::string_view image, std::string_view name) {
    const std::string upperName = kyr::ToUpperAscii(name);
    for (size_t found = image.find(upperName); found != npos; found = image.find(upperName, found + 1)) {
        size_t before = found;
        while (before > 0 && IsBlank(image[before - 1])) --before;
        size_t after = found + upperName.size();
        while (after < image.size() && IsBlank(image[after])) ++after;
        if (before >= 3 && image.substr(before - 3, 3) == "SET" && after < image.size() && image[after] == '=')
            return true;
    }
    return false;
}

// A change that could not be made: the log says which file and why before the failure is
// reported.
uint32_t AutoexecFailed(kyr::ApiRet error) {
    std::string line = std::string(g_state.szAutoexecEdit) + " not changed: " +
                       SystemErrorText(error, g_state.szAutoexecEdit);
    LogLine(line.c_str());
    return 1;
}

uint32_t UpdateAutoexec(const LineList& lines) {
    FileEdit file;
    kyr::ApiRet rc = file.Open(g_state.szAutoexecEdit, kyr::Access::ReadWrite, kyr::OpenAction::OpenOnly);
    // A missing file is made only when there is something to put in it.
    const bool missing = rc == kyr::ERROR_FILE_NOT_FOUND;
    if (rc != kyr::NO_ERROR && !missing) return AutoexecFailed(rc);
    AutoexecEdit edit;
    if (!missing && (rc = ReadAutoexecImage(file, edit)) != kyr::NO_ERROR) return AutoexecFailed(rc);

    // A new line never joins the text's last line; a lone CR or LF ends it.
    const char last = edit.appendOffset > 0 ? edit.content[edit.appendOffset - 1] : '\n';
    if (last != '\n' && last != '\r') {
        edit.content.insert(edit.appendOffset, "\r\n");
        edit.appendOffset += 2;
    }
    for (const LineNode* node = lines.pHead; node != nullptr; node = node->next) ApplyAutoexecLine(edit, node->pszText);

    // The text ends with a line end and one end-of-file mark; an empty file stays empty.
    if (!edit.content.empty()) {
        size_t end = PrepareFileEnd(edit.content);
        if (end == edit.content.size()) edit.content += EOF_MARK;
    }

    if (edit.content == file.content) return 0;
    // A new file appears whole or not at all.
    kyr::ApiRet written = missing ? kyr::WriteFileAtomically(g_state.szAutoexecEdit, edit.content.data(),
                                                             edit.content.size())
                                  : file.Commit(edit.content);
    if (written != kyr::NO_ERROR) return AutoexecFailed(written);
    std::vector<Change> changes;
    for (const std::string& line : edit.added) changes.push_back({ChangeKind::LineAdded, g_state.szAutoexecEdit, "", "", line});
    LogChanges(changes);
    return 0;
}

}  // namespace

kyr::ApiRet ReadAutoexecImage(FileEdit& file, AutoexecEdit& edit) {
    kyr::ApiRet rc = file.Read();
    if (rc != kyr::NO_ERROR) return rc;
    edit.content = file.content;
    edit.appendOffset = TextEnd(file.content);
    edit.image = kyr::ToUpperAscii(std::string_view(file.content).substr(0, edit.appendOffset));
    return kyr::NO_ERROR;
}

bool AutoexecLinePresent(const std::string& image, const char* line) {
    std::string word = FirstWord(line);
    if (word == "FILES" || word == "PATH" || word == "DEVICE") return true;
    if (word == "SET") {
        std::string name;
        std::string value;
        // A SET line the file holds as it is counts too: "SET ABC 1" has no "=" after its name
        // for the variable test to find, and would be added again on every run.
        if (!ParseSetLine(line, name, value) || ImageSetsVariable(image, name)) return true;
    }
    return !image.empty() && image.find(kyr::ToUpperAscii(line)) != npos;
}

bool ParseSetLine(const char* line, std::string& name, std::string& value) {
    std::string_view text(line);
    size_t at = kyr::ToUpperAscii(text).find("SET");
    if (at == npos) return false;
    at += 3;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at == text.size()) return false;
    size_t nameEnd = text.find_first_of(" \t=", at);
    if (nameEnd == npos) nameEnd = text.size();
    name = text.substr(at, nameEnd - at);
    at = nameEnd;
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '=')) ++at;
    if (at == text.size()) return false;
    value = text.substr(at);
    return true;
}

void AppendAutoexecLine(AutoexecEdit& edit, const char* line) {
    std::string text = line;
    if (text.find("\r\n") == npos && text.find("\n\r") == npos) text += "\r\n";
    edit.content.insert(edit.appendOffset, text);
    edit.appendOffset += text.size();
    edit.added.emplace_back(line, std::strcspn(line, "\r\n"));
}

void ApplyAutoexecLine(AutoexecEdit& edit, const char* line) {
    if (!AutoexecLinePresent(edit.image, line)) AppendAutoexecLine(edit, line);
}

uint32_t ApplyAutoexecLines(LineList& lines, bool ok) {
    uint32_t result = ok && lines.pHead != nullptr ? UpdateAutoexec(lines) : 0;
    FreeLineList(lines);
    return result;
}
