// Character-wise scanning and case folding of KYR names in the machine's code page.
#include "platform/names.h"

#include "platform/ascii.h"
#include "platform/nls.h"

namespace kyr {

// Steps through names by whole characters of the machine's code page, so the second byte of a pair
// is never matched or folded. The scans, the cut and the folding all advance by the length found
// here, so they must start on a character boundary. A lead byte that ends the text counts as one.
size_t NameCharLength(std::string_view text, size_t at) {
    return at + 1 < text.size() && IsDbcsLeadByte(text[at]) && IsDbcsTrailByte(text[at + 1]) ? 2 : 1;
}

size_t FindNameChar(std::string_view text, std::string_view chars, size_t from) {
    for (size_t at = from; at < text.size(); at += NameCharLength(text, at))
        if (chars.find(text[at]) != std::string_view::npos && NameCharLength(text, at) == 1) return at;
    return std::string_view::npos;
}

size_t FindLastNameChar(std::string_view text, std::string_view chars) {
    size_t last = std::string_view::npos;
    // A match is one byte long, so `at + 1` starts a character again.
    for (size_t at = FindNameChar(text, chars); at != std::string_view::npos; at = FindNameChar(text, chars, at + 1))
        last = at;
    return last;
}

// In code page 932, "A\x95\x61" with limit 2 gives 1, as the pair would reach 3.
size_t NameCutLength(std::string_view text, size_t limit) {
    size_t cut = 0;
    while (cut < text.size() && cut + NameCharLength(text, cut) <= limit) cut += NameCharLength(text, cut);
    return cut;
}

std::string ToUpperName(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = NameCharLength(text, at);
        if (length == 1) upper += AsciiUpper(text[at]);
        else upper.append(text.substr(at, length));
        at += length;
    }
    return upper;
}

bool EqualNameNoCase(std::string_view a, std::string_view b) {
    // Folding keeps the length, so names of different sizes cannot match.
    return a.size() == b.size() && ToUpperName(a) == ToUpperName(b);
}

int CompareNameNoCase(std::string_view a, std::string_view b) {
    int order = ToUpperName(a).compare(ToUpperName(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace kyr
