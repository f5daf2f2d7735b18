// The token file reader: a small text file read into lines of tokens, walked with cursors,
// files and cursors known to callers only by handles kept in one locked registry.
#pragma once
#include <cstdint>

// A handle of an open token file or cursor; 0 is never a valid handle.
using TOKENHANDLE = uint32_t;

// One token: its text and the physical line (from 1) on which it ended.
struct Token {
    Token* next = nullptr;
    char* pszText = nullptr;
    uint16_t usLine = 0;
};

// One logical line: a physical line, or several joined by continuation. Exists only when it
// holds at least one token.
struct TokenLine {
    TokenLine* next = nullptr;
    Token* pTokenHead = nullptr;
    Token* pTokenTail = nullptr;
};

struct TokenFile {
    char* pszFileName = nullptr;
    TokenLine* pLineHead = nullptr;
    TokenLine* pLineTail = nullptr;
    uint16_t usOpenQuoteLine = 0;   // the first line that ends inside a quote; 0 when none
};

// The result of a walk past the last token, or of a cursor on a file without tokens.
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;

// Tab and blank: the separators used when none are given.
constexpr const char* DEFAULT_SEPARATORS = "\t ";

// Creates the registry's lock. Called once before any other operation; 0 on success.
uint32_t InitTokenReader();

// Reads the whole file at `path` and splits it into tokens. `separators` null means tab and
// blank. `file` is cleared first and set only on success. Returns the system's error code of
// the open, size query or read on failure.
uint32_t OpenTokenFile(const char* path, const char* separators, TOKENHANDLE* file);
// Frees the file's lines and tokens and forgets its handle; an unknown handle is ignored.
uint32_t CloseTokenFile(TOKENHANDLE file);

// A cursor before the first token of the file. 6 for an unknown file handle, 259 when the
// file holds no token. `cursor` is cleared first.
uint32_t OpenTokenCursor(TOKENHANDLE file, TOKENHANDLE* cursor);
// The next token's text (valid until the file is closed). 6 for an unknown cursor handle,
// 259 after the last token (`text` is then left as it was).
uint32_t NextToken(TOKENHANDLE cursor, const char** text);
// The physical line of the token NextToken returned last; 0 before the first or after the last.
uint16_t TokenLineNumber(TOKENHANDLE cursor);
// The first line of the file that ends inside a quote (the quote then ends with the line); 0
// when every quote is closed or the handle is unknown.
uint16_t OpenQuoteLine(TOKENHANDLE file);
// Frees the cursor and forgets its handle; the file stays open.
uint32_t CloseTokenCursor(TOKENHANDLE cursor);

// Splits `text` (ended by NUL or Ctrl-Z) into the lines of `file`, which must have none yet.
void TokenizeText(const char* text, const char* separators, TokenFile* file);
// Frees the lines and tokens of `file` (not the record itself).
void FreeTokenLines(TokenFile* file);
