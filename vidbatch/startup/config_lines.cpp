// The profile's :CONFIG and :DEL_CONFIG_LINE lines, classified and handed to the CONFIG.SYS
// engine, with the target drive letter and the VGA-on-SVGA driver rule.
#include "vidbatch/startup/config_lines.h"

#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/resources.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/startup/config_sys.h"

namespace {

// A change of CONFIG.SYS that could not be made: the log names the statement, the file and
// why, and the run counts it as left undone.
void NoteConfigFailure(const char* what, const std::string& statement, const std::string& why) {
    std::string line = std::string(g_state.szConfigSys) + " not changed, " + what + " " + statement + ": " + why;
    LogLine(line.c_str());
    NoteUndone((std::string(g_state.szConfigSys) + " " + what + " " + statement).c_str(), why.c_str());
}

// The same for the edit the engine could not make, with the reason it gives.
void NoteConfigFailure(const char* what, const std::string& statement) {
    const ConfigEditFailure& failure = LastConfigEditFailure();
    NoteConfigFailure(what, statement,
                      failure.systemError != 0 ? SystemErrorText(failure.systemError, g_state.szConfigSys)
                                               : failure.reason);
}

char* SkipBlanks(char* text) {
    while (IsBlank(*text)) ++text;
    return text;
}

// The next blank-separated word at `cursor`, cut in place; none at the end of the text.
char* NextWord(char*& cursor) {
    char* word = SkipBlanks(cursor);
    if (*word == '\0') return nullptr;
    char* end = word;
    while (*end != '\0' && !IsBlank(*end)) ++end;
    cursor = end;
    if (*end != '\0') {
        *end = '\0';
        cursor = end + 1;
    }
    return word;
}

bool IsLoaderKeyword(const char* word) {
    for (const char* loader : {"DEVICE", "RUN", "CALL", "IFS", "BASEDEV"})
        if (kyr::EqualNoCase(word, loader)) return true;
    return false;
}

bool IsMergedVariable(const char* name) {
    return kyr::EqualNoCase(name, "PATH") || kyr::EqualNoCase(name, "DPATH") || kyr::EqualNoCase(name, "HELP");
}

// A loader line: the target drive letter, then either the VGA-on-SVGA rule or the update.
// Returns the result of the edit that failed, 0 when none did.
uint32_t ApplyLoaderLine(char* keyword, char* value, char* parms, const std::string& statement) {
    if (HasDriveLetter(value)) value[0] = g_state.szTargetDrive[0];
    if ((g_state.ulEnvFlags & ENV_VGA_ON_SVGA) == 0 || std::strstr(value, "VVGA.SYS") == nullptr)
        return UpdateLoaderStatement(keyword, value, parms);
    // The adapter was detected as Super VGA: its driver replaces the plain VGA one. The
    // earlier revision added it beside the old line, and said nothing of that line.
    if (!EarlierRevision()) {
        char device[] = "DEVICE";
        uint32_t rc = RemoveLoaderLine(device, value);
        char logText[40];
        FormatText(logText, sizeof logText, "VGA on SVGA [rc= %lu]", static_cast<unsigned long>(rc));
        LogLine(logText);
        // 1 is no such line; anything above is a removal that could not be made.
        if (rc > CONFIG_NO_LINE_REMOVED) NoteConfigFailure("removing the line of", statement);
    }
    std::string svgaValue(value, std::strstr(value, "VVGA.SYS") - value);
    svgaValue += "VSVGA.SYS";
    return UpdateLoaderStatement(keyword, svgaValue.c_str(), parms);
}

void ApplyConfigLine(char* text) {
    const std::string original = text;
    char* keyword = nullptr;
    char* value = nullptr;
    char* parms = nullptr;
    uint32_t rc = 0;
    switch (ClassifyConfigLine(text, &keyword, &value, &parms)) {
    case CFG_SET:
        rc = UpdateSetStatement(keyword, value, IsMergedVariable(keyword));
        break;
    case CFG_KEYWORD: {
        // A keyword statement keeps its whole text after "=", blanks and all; the earlier
        // revision kept its first word only.
        std::string whole = parms != nullptr && !EarlierRevision() ? original.substr(value - text) : std::string(value);
        rc = UpdateKeywordStatement(keyword, whole.c_str(), kyr::EqualNoCase(keyword, "LIBPATH"));
        break;
    }
    case CFG_LOADER:
        // A loader statement without a file could never be found again: it would be added
        // on every run.
        if (*value == '\0') {
            NoteConfigFailure("statement", original, "it names no file to load");
            return;
        }
        rc = ApplyLoaderLine(keyword, value, parms, original);
        break;
    case CFG_REMARK:
    case CFG_IGNORED:
        break;
    }
    // The update operations return 0 when the statement is in place, also when nothing had to
    // change; anything else is an edit that could not be made.
    if (rc != 0) NoteConfigFailure("statement", original);
}

}  // namespace

ConfigLineKind ClassifyConfigLine(char* text, char** keyword, char** value, char** parms) {
    *keyword = *value = *parms = nullptr;
    char* equals = std::strchr(text, '=');
    if (equals == nullptr) {
        char* start = SkipBlanks(text);
        if (kyr::ToUpperAscii(start).starts_with("REM")) {
            *value = start + 3;
            return CFG_REMARK;
        }
        return CFG_IGNORED;
    }

    *equals = '\0';
    *value = SkipBlanks(equals + 1);
    char* valueEnd = *value;
    while (*valueEnd != '\0' && !IsBlank(*valueEnd)) ++valueEnd;
    if (*valueEnd != '\0') {
        *valueEnd = '\0';
        char* rest = SkipBlanks(valueEnd + 1);
        if (*rest != '\0') *parms = rest;
    }

    char* cursor = text;
    char* word = NextWord(cursor);
    if (word == nullptr) return CFG_IGNORED;
    bool remark = false;
    if (kyr::EqualNoCase(word, "REM")) {
        remark = true;
        word = NextWord(cursor);
        if (word == nullptr) return CFG_REMARK;
    }

    ConfigLineKind kind;
    if (kyr::EqualNoCase(word, "SET")) {
        *keyword = NextWord(cursor);
        kind = *keyword != nullptr ? CFG_SET : CFG_IGNORED;
    } else {
        *keyword = word;
        if (IsLoaderKeyword(word)) {
            kind = CFG_LOADER;
        } else if (kyr::EqualNoCase(word, "DEVINFO")) {
            char* comma = std::strchr(*value, ',');
            if (comma != nullptr) {
                *comma = '\0';
                *parms = comma + 1;
            }
            kind = CFG_LOADER;
        } else {
            kind = CFG_KEYWORD;
        }
    }
    return remark ? CFG_REMARK : kind;
}

uint32_t ApplyDeleteConfigLines(LineList& lines, bool ok) {
    if (ok) {
        for (LineNode* node = lines.pHead; node != nullptr; node = node->next) {
            const std::string text = node->pszText;
            if (RemoveLineContaining(node->pszText) != 0) NoteConfigFailure("removing the line containing", text);
        }
    }
    FreeLineList(lines);
    return 0;
}

uint32_t ApplyConfigSysLines(LineList& deletions, LineList& lines, bool ok) {
    if (ok && (deletions.pHead != nullptr || lines.pHead != nullptr)) {
        ConfigSysBatch batch;
        ApplyDeleteConfigLines(deletions, true);
        ApplyConfigLines(lines, true);
        kyr::ApiRet rc = batch.Write();
        if (rc != kyr::NO_ERROR) {
            std::string line = std::string(g_state.szConfigSys) + " not changed: " +
                               SystemErrorText(rc, g_state.szConfigSys);
            LogLine(line.c_str());
            NoteUndone((std::string("the changes to ") + g_state.szConfigSys).c_str(),
                       SystemErrorText(rc, g_state.szConfigSys).c_str());
        }
    }
    FreeLineList(deletions);
    FreeLineList(lines);
    return 0;
}

uint32_t ApplyConfigLines(LineList& lines, bool ok) {
    if (ok)
        for (LineNode* node = lines.pHead; node != nullptr; node = node->next) ApplyConfigLine(node->pszText);
    FreeLineList(lines);
    return 0;
}
