// Fuzzes the CONFIG.SYS engine through what a profile asks of it. Input: the :CONFIG lines
// (one per line) up to a NUL, the :DEL_CONFIG_LINE texts up to the next NUL, then the bytes
// of CONFIG.SYS. The queries run on the file as found; the edits run twice: the first leaves
// every line alone that holds nothing they look for, the second changes nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/profile_lines.h"
#include "platform/ascii.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/startup/config_lines.h"
#include "vidbatch/startup/config_sys.h"

namespace {

// The texts the edits of these lines look for in the file, upper case: the names of SET and
// keyword statements, the files of loader statements (on the target drive C), the texts of
// deletions.
std::vector<std::string> SearchedTexts(const std::string& configLines, const std::string& deleteLines) {
    std::vector<std::string> texts;
    LineList additions = fuzz::ProfileLines(configLines);
    for (LineNode* node = additions.pHead; node != nullptr; node = node->next) {
        std::string text = node->pszText;
        char *keyword, *value, *parms;
        ConfigLineKind kind = ClassifyConfigLine(text.data(), &keyword, &value, &parms);
        if (kind == CFG_SET || kind == CFG_KEYWORD) texts.push_back(kyr::ToUpperAscii(keyword));
        if (kind == CFG_LOADER && value[0] != '\0' && value[1] == ':') value[0] = 'C';
        if (kind == CFG_LOADER) texts.push_back(kyr::ToUpperAscii(value));
    }
    FreeLineList(additions);
    LineList deletions = fuzz::ProfileLines(deleteLines);
    for (LineNode* node = deletions.pHead; node != nullptr; node = node->next)
        texts.push_back(kyr::ToUpperAscii(node->pszText));
    FreeLineList(deletions);
    return texts;
}

// True when every line of `before` that holds none of `texts` is still in `after`. Its line end
// may go: removing a last line without one takes the line end before it. New lines go in front
// of the first end mark, so a line that holds the mark may be parted there.
bool OtherLinesKept(const std::string& before, const std::string& after, const std::vector<std::string>& texts) {
    for (size_t start = 0, end; (end = before.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = before.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        std::string upper = kyr::ToUpperAscii(line);
        bool searched = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return !text.empty() && upper.find(text) != std::string::npos;
        });
        if (searched) continue;
        size_t mark = line.find('\x1A');
        for (const std::string& piece : {line.substr(0, mark), mark == std::string::npos ? "" : line.substr(mark)})
            if (after.find(piece) == std::string::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    g_state = InstallState{};
    fuzz::Input input(data, size);
    std::string configLines = input.Text();
    std::string deleteLines = input.Text();
    // The second pass must find what the first one added.
    std::string file = input.Rest();
    machine.WriteFile("C:\\CONFIG.SYS", file);

    std::string image = ReadConfigImage();
    for (size_t position = 0; position < image.size(); position += 1 + image.size() / 8) {
        std::string normalized;
        uint32_t fileChars = 0;
        uint32_t length = NormalizeConfigLine(image, position, normalized, &fileChars);
        if (length != normalized.size()) std::abort();
    }
    char value[16];
    for (const char* name : {"PATH", "VIDEO_DEVICES", "COUNTRY", "LIBPATH"}) {
        uint32_t length = QuerySetValue(name, value, sizeof value);
        if (length > 0 && std::memchr(value, '\0', sizeof value) == nullptr) std::abort();
        QueryKeywordValue(name, value, sizeof value);
    }
    FindLoaderLine("DEVICE", "C:\\KYR\\BOOT\\VGA.SYS");

    for (int pass = 1; pass <= 2; ++pass) {
        std::string before = machine.ReadFile("C:\\CONFIG.SYS");
        LineList deletions = fuzz::ProfileLines(deleteLines);
        ApplyDeleteConfigLines(deletions, true);
        LineList additions = fuzz::ProfileLines(configLines);
        ApplyConfigLines(additions, true);
        if (deletions.pHead != nullptr || additions.pHead != nullptr) std::abort();
        // An edit changes only lines that hold what it looks for.
        if (pass == 1 && !OtherLinesKept(before, machine.ReadFile("C:\\CONFIG.SYS"),
                                         SearchedTexts(configLines, deleteLines)))
            std::abort();
        // With deletions the second pass may delete what the first one added: the check is for
        // additions alone.
        if (pass == 2 && deleteLines.empty() && machine.ReadFile("C:\\CONFIG.SYS") != before)
            std::abort();
    }
    return 0;
}
