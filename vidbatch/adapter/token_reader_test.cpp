// Tests of the token file reader: the tokeniser's rules and the handles of files and cursors.
#include "vidbatch/adapter/token_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_machine.h"

namespace {

// Checks the tokeniser directly on texts held in memory, then the handle functions on files
// written to a test machine. Tokenize copies the linked lines into vectors of text and line
// number, so a whole result can be compared in one step with a table of expected lines. The
// fixture makes sure the registry lock exists, and its Open helper writes and opens one file. The
// registry outlives each test, so the tests compare handles only with zero or with each other, not
// with fixed numbers.
struct ExpectedToken {
    std::string text;
    uint16_t line;
    bool operator==(const ExpectedToken&) const = default;
};
using ExpectedLines = std::vector<std::vector<ExpectedToken>>;

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages,
// which then show a token as "A"@1 instead of raw bytes.
void PrintTo(const ExpectedToken& token, std::ostream* out) {
    *out << "\"" << token.text << "\"@" << token.line;
}

ExpectedLines Tokenize(const std::string& text) {
    TokenFile file;
    TokenizeText(text.c_str(), nullptr, &file);
    ExpectedLines lines;
    for (TokenLine* line = file.pLineHead; line != nullptr; line = line->next) {
        lines.emplace_back();
        for (Token* token = line->pTokenHead; token != nullptr; token = token->next)
            lines.back().push_back({token->pszText, token->usLine});
    }
    FreeTokenLines(&file);
    return lines;
}

struct TokenizeCase {
    const char* name;
    std::string text;
    ExpectedLines lines;
};

TEST(TokenizeText, SplitsTextIntoLogicalLinesOfTokens) {
    const TokenizeCase cases[] = {
        {"CR LF ends a line once", "A B\r\nC", {{{"A", 1}, {"B", 1}}, {{"C", 2}}}},
        {"comment line hides quotes and backslashes", "  * \"q\" \\ x\r\nz", {{{"z", 2}}}},
        {"asterisk after a token is ordinary", "x * y", {{{"x", 1}, {"*", 1}, {"y", 1}}}},
        {"quoted words keep their blank", "\"two words\" next", {{{"two words", 1}, {"next", 1}}}},
        {"two quotes give an empty token", "\"\"", {{{"", 1}}}},
        {"empty token makes a later asterisk ordinary", "\"\" *", {{{"", 1}, {"*", 1}}}},
        {"a quote inside a token drops what came before", "ab\"cd ef\"", {{{"cd ef", 1}}}},
        {"backslash quote is a literal quote", "say \\\"hi\\\"", {{{"say", 1}, {"\"hi\"", 1}}}},
        {"backslash quote inside quotes", "\"a \\\" b\"", {{{"a \" b", 1}}}},
        {"continuation joins lines", "first \\\nsecond", {{{"first", 1}, {"second", 2}}}},
        {"asterisk on a continued line is ordinary", "first \\\n*second", {{{"first", 1}, {"*second", 2}}}},
        {"continuation skips blanks and CR", "a \\  \r\nb", {{{"a", 1}, {"b", 2}}}},
        {"continued empty line still takes a comment", "\\\n* c\nd", {{{"d", 3}}}},
        {"lone backslash is a token", "a \\ b", {{{"a", 1}, {"\\", 1}, {"b", 1}}}},
        {"backslash before a letter starts a token", "\\x y", {{{"\\x", 1}, {"y", 1}}}},
        {"Ctrl-Z ends the text", "a\x1A b\nc", {{{"a", 1}}}},
        {"last token without line end", "one\nlast", {{{"one", 1}}, {{"last", 2}}}},
        {"Ctrl-Z ends an open quote", "\"open\x1A rest", {{{"open", 1}}}},
        {"open quote ends with its line", "\"open here\nnext line",
         {{{"open here", 1}}, {{"next", 2}, {"line", 2}}}},
        {"comments and blank lines only", "* only\r\n\r\n \t \n* more\n", {}},
        {"tab separates", "a\tb", {{{"a", 1}, {"b", 1}}}},
        {"token ended by LF carries its own line", "\n\nx\n", {{{"x", 3}}}},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and the name tells which one failed.
    for (const TokenizeCase& c : cases) EXPECT_EQ(Tokenize(c.text), c.lines) << c.name;
}

TEST(TokenizeText, UsesTheGivenSeparators) {
    TokenFile file;
    // With the comma as the one separator the blank is ordinary text, so the second token is b c.
    TokenizeText("a,b c", ",", &file);
    ASSERT_NE(file.pLineHead, nullptr);
    Token* first = file.pLineHead->pTokenHead;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->pszText, "a");
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->pszText, "b c");
    EXPECT_EQ(first->next->next, nullptr);
    FreeTokenLines(&file);
}

class TokenFileTest : public ::testing::Test {
protected:
    // Runs before each test; once the lock exists, InitTokenReader returns success at once and
    // keeps it.
    void SetUp() override { ASSERT_EQ(InitTokenReader(), 0u); }

    TOKENHANDLE Open(const std::string& content) {
        machine_.WriteFile("C:\\T\\FILE.DSC", content);
        TOKENHANDLE file = 99;
        EXPECT_EQ(OpenTokenFile("C:\\T\\FILE.DSC", nullptr, &file), 0u);
        return file;
    }

    kyr::testing::TestMachine machine_;
};

TEST_F(TokenFileTest, WalksAllTokensAcrossLinesThenReportsNoMoreItems) {
    TOKENHANDLE file = Open("A B\r\n\r\nC");
    TOKENHANDLE cursor = 0;
    ASSERT_EQ(OpenTokenCursor(file, &cursor), 0u);
    std::vector<std::string> walked;
    const char* text = nullptr;
    while (NextToken(cursor, &text) == 0) walked.push_back(text);
    EXPECT_EQ(walked, (std::vector<std::string>{"A", "B", "C"}));
    const char* unchanged = "unchanged";
    text = unchanged;
    EXPECT_EQ(NextToken(cursor, &text), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(text, unchanged);
    CloseTokenCursor(cursor);
    CloseTokenFile(file);
}

TEST_F(TokenFileTest, CursorsOnOneFileWalkIndependently) {
    TOKENHANDLE file = Open("x y");
    TOKENHANDLE first = 0, second = 0;
    ASSERT_EQ(OpenTokenCursor(file, &first), 0u);
    ASSERT_EQ(OpenTokenCursor(file, &second), 0u);
    EXPECT_NE(first, second);
    const char* text = nullptr;
    ASSERT_EQ(NextToken(first, &text), 0u);
    ASSERT_EQ(NextToken(first, &text), 0u);
    EXPECT_STREQ(text, "y");
    // first already stands on y; second must still begin at x, since each cursor keeps its own
    // position.
    ASSERT_EQ(NextToken(second, &text), 0u);
    EXPECT_STREQ(text, "x");
    CloseTokenCursor(first);
    ASSERT_EQ(NextToken(second, &text), 0u);
    EXPECT_STREQ(text, "y");
    CloseTokenCursor(second);
    CloseTokenFile(file);
}

TEST_F(TokenFileTest, FileWithoutTokensOpensButHasNoCursor) {
    TOKENHANDLE file = Open("* a comment\r\n   \r\n*another\r\n");
    EXPECT_NE(file, 0u);
    // Nonzero at the start, so the later check for 0 proves that the failed call cleared it.
    TOKENHANDLE cursor = 77;
    EXPECT_EQ(OpenTokenCursor(file, &cursor), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(cursor, 0u);
    CloseTokenFile(file);
}

TEST_F(TokenFileTest, MissingFileGivesTheSystemCodeAndNoHandle) {
    // Makes the directory exist so that only the file is missing, which gives code 2; the second
    // path lacks its directory too and gives 3.
    machine_.MakeDir("C:\\T");
    TOKENHANDLE file = 55;
    EXPECT_EQ(OpenTokenFile("C:\\T\\NONE.DSC", nullptr, &file), 2u);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(OpenTokenFile("C:\\NODIR\\NONE.DSC", nullptr, &file), 3u);
}

TEST_F(TokenFileTest, UnknownAndClosedHandlesAreRejected) {
    TOKENHANDLE file = Open("a b");
    TOKENHANDLE cursor = 0;
    ASSERT_EQ(OpenTokenCursor(file, &cursor), 0u);
    const char* text = nullptr;

    TOKENHANDLE other = 1;
    // Both handles are registered, so only the tag in the registry entry can reject them.
    EXPECT_EQ(OpenTokenCursor(cursor, &other), 6u) << "a cursor handle is no file handle";
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(NextToken(file, &text), 6u) << "a file handle is no cursor handle";
    EXPECT_EQ(NextToken(0, &text), 6u);

    EXPECT_EQ(CloseTokenFile(cursor), 0u) << "ignored: not a file";
    // The first token still comes: the ignored close did not free the cursor, and the rejected
    // calls above did not advance it.
    ASSERT_EQ(NextToken(cursor, &text), 0u);
    EXPECT_STREQ(text, "a");

    CloseTokenCursor(cursor);
    EXPECT_EQ(NextToken(cursor, &text), 6u);
    // A second close finds no entry and still returns 0, as does the one for the file below.
    EXPECT_EQ(CloseTokenCursor(cursor), 0u);
    CloseTokenFile(file);
    EXPECT_EQ(OpenTokenCursor(file, &other), 6u);
    EXPECT_EQ(CloseTokenFile(file), 0u);
}

}  // namespace
