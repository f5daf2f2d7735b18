// Tests of the word cutters: blank-separated words and the quoted and escaped words of
// :KYRINI and :WININI lines.
#include "vidbatch/common/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits a copy, because SplitProfileWords drops escapes and writes terminators in the text
// itself. The words point into that copy, so they become strings before it goes out of scope.
// `maxWords` may be at most 8, the size of `words`.
std::vector<std::string> Split(const std::string& text, uint32_t maxWords) {
    std::string copy = text;
    char* words[8];
    uint32_t count = SplitProfileWords(copy.data(), words, maxWords);
    return std::vector<std::string>(words, words + count);
}

struct SplitCase {
    const char* text;
    std::vector<std::string> words;
    std::vector<std::string> spans;   // the same words as they stand in the text
};

TEST(ProfileWords, SplitsWithQuotesAndEscapes) {
    // Each row gives the words with escapes resolved and the spans as written: C:\X becomes C:X as
    // a word, while its span keeps the backslash.
    const SplitCase cases[] = {
        {"APP KEY VALUE", {"APP", "KEY", "VALUE"}, {"APP", "KEY", "VALUE"}},
        {" \tAPP\t\tKEY   VALUE \t", {"APP", "KEY", "VALUE"}, {"APP", "KEY", "VALUE"}},
        {"one two three four", {"one", "two", "three"}, {"one", "two", "three"}},
        {"\"My App\" key \"a value\"", {"My App", "key", "a value"}, {"\"My App\"", "key", "\"a value\""}},
        {R"("say \"hi\"" k v)", {"say \"hi\"", "k", "v"}, {R"("say \"hi\"")", "k", "v"}},
        {R"("C:\\KYR\\DLL" x)", {"C:\\KYR\\DLL", "x"}, {R"("C:\\KYR\\DLL")", "x"}},
        {R"(C:\\KYR C:\X)", {"C:\\KYR", "C:X"}, {R"(C:\\KYR)", R"(C:\X)"}},
        {R"(a\ b c)", {"a b", "c"}, {R"(a\ b)", "c"}},
        {"a\\\tb", {"a\tb"}, {"a\\\tb"}},
        {R"(mid"quote x)", {"mid\"quote", "x"}, {R"(mid"quote)", "x"}},
        {"\"\" x", {"", "x"}, {"\"\"", "x"}},
        {"\"unterminated word", {"unterminated word"}, {"\"unterminated word"}},
        {"trailing\\", {"trailing"}, {"trailing\\"}},
        {"   ", {}, {}},
        {"", {}, {}},
    };
    for (const SplitCase& c : cases) {
        // The limit of 3 is why "four" is missing from the expected words of its row.
        EXPECT_EQ(Split(c.text, 3), c.words) << c.text;
        std::vector<std::string> spans;
        for (std::string_view span : ProfileWordSpans(c.text, 3)) spans.emplace_back(span);
        EXPECT_EQ(spans, c.spans) << c.text;
    }
}

TEST(ProfileWords, MaxWordsLimitsTheSplit) {
    EXPECT_EQ(Split("a b c d e", 4), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(Split("a b", 4), (std::vector<std::string>{"a", "b"}));
}

TEST(ProfileWords, CutWordSkipsSeparatorRuns) {
    std::string text = "  GEN.EXE \t /X  /Y ";
    // CutWord ends words inside `text` and moves the cursor on. After "/Y" the last blank becomes
    // a terminator and the cursor stands at the end of the text, so the next call gives null and
    // the loop stops.
    char* cursor = text.data();
    std::vector<std::string> words;
    while (const char* word = CutWord(&cursor, " \t")) words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::string>{"GEN.EXE", "/X", "/Y"}));
}

TEST(ProfileWords, OpenQuoteIsAQuotedWordWithoutItsEnd) {
    const struct {
        const char* text;
        bool open;
    } cases[] = {
        {"KYR.INI APP KEY \"a value\"", false}, {"KYR.INI APP KEY \"a value", true},
        {"A \"B\\\" C", true},                  {"A \"B\\\\\" C", false},
        {"A B\\\" C", false},                    {"\"", true},
        {"", false},
    };
    // Backslashes before the last quote decide: after "B and one backslash the quote is escaped
    // and the word runs on through C, so it is open; two backslashes are an escaped pair, so the
    // quote closes it. B\" does not start with a quote and cannot be open.
    for (const auto& c : cases) EXPECT_EQ(HasOpenQuote(c.text), c.open) << c.text;
}

}  // namespace
