// The word cutters of profile lines.
#include "vidbatch/common/words.h"

#include <cstdint>
#include <cstring>

#include "vidbatch/common/helpers.h"

char* CutWord(char** cursor, const char* separators) {
    char* p = *cursor;
    while (*p != '\0' && std::strchr(separators, *p) != nullptr) ++p;
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char* word = p;
    while (*p != '\0' && std::strchr(separators, *p) == nullptr) ++p;
    if (*p != '\0') *p++ = '\0';
    *cursor = p;
    return word;
}

uint32_t SplitProfileWords(char* text, char** words, uint32_t maxWords) {
    uint32_t count = 0;
    char* in = text;
    while (count < maxWords) {
        while (IsBlank(*in)) ++in;
        if (*in == '\0') break;
        // The word is copied down over itself as escapes are dropped; it never grows.
        char* out = in;
        words[count++] = out;
        bool quoted = *in == '"';
        if (quoted) ++in;
        while (*in != '\0') {
            if (quoted ? *in == '"' : IsBlank(*in)) {
                ++in;
                break;
            }
            if (*in == '\\') {
                ++in;
                if (*in == '\0') break;
            }
            *out++ = *in++;
        }
        // `in` is already past the character that ended the word, so the terminator may
        // overwrite it.
        *out = '\0';
    }
    return count;
}

std::vector<std::string_view> ProfileWordSpans(std::string_view text, uint32_t maxWords) {
    std::vector<std::string_view> spans;
    size_t at = 0;
    while (spans.size() < maxWords) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at == text.size()) break;
        size_t start = at;
        bool quoted = text[at] == '"';
        if (quoted) ++at;
        while (at < text.size()) {
            if (quoted ? text[at] == '"' : IsBlank(text[at])) {
                if (quoted) ++at;   // the closing quote belongs to the word
                break;
            }
            if (text[at] == '\\' && at + 1 < text.size()) ++at;
            ++at;
        }
        spans.push_back(text.substr(start, at - start));
    }
    return spans;
}

bool HasOpenQuote(std::string_view text) {
    for (std::string_view word : ProfileWordSpans(text, UINT32_MAX)) {
        if (word.front() != '"') continue;
        // Closed when it ends in a quote that is not its opening one and not escaped.
        bool closed = word.size() >= 2 && word.back() == '"';
        if (closed) {
            size_t backslashes = 0;
            for (size_t i = word.size() - 1; i > 1 && word[i - 1] == '\\'; --i) ++backslashes;
            closed = backslashes % 2 == 0;
        }
        if (!closed) return true;
    }
    return false;
}
