// The token file reader: tokenising a file read in one piece, and the locked registry of
// file and cursor handles.
#include "vidbatch/adapter/token_reader.h"

#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "vidbatch/common/helpers.h"

namespace {

// Turns a text file into linked lines of tokens and lets callers walk them through numeric
// handles. OpenTokenFile reads the file into one NUL-terminated block, a Tokenizer links lines and
// copied token texts to a TokenFile, and the registry gives that record a handle. OpenTokenCursor
// puts a small cursor record over the same lists, which NextToken and TokenLineNumber look up on
// each call. Files and cursors share the registry, its lock and the handle counter, so
// InitTokenReader comes first. A cursor borrows the file's lines and is used only while the file
// is open.
constexpr char CTRL_Z = 0x1A;

// What a registry entry holds, so that a cursor handle is never taken for a file handle.
constexpr uint32_t TAG_FILE = 1;
constexpr uint32_t TAG_CURSOR = 2;

struct TokenCursor {
    TokenLine* pCurrentLine = nullptr;
    Token* pCurrentToken = nullptr;
    // True while pCurrentToken is the first token and NextToken has not yet handed it out.
    bool fFresh = false;
    TokenFile* pFile = nullptr;
};

// The list owns its entries, made in RegisterObject and freed in UnregisterObject, but not the
// object, which goes back to the caller that unregisters it.
struct RegistryEntry {
    RegistryEntry* next = nullptr;
    TOKENHANDLE handle = 0;
    void* pObject = nullptr;
    uint32_t ulTag = 0;
};

// The handle registry, newest entry first, and its lock.
kyr::HMTX hmtxRegistry = nullptr;
RegistryEntry* pRegistryHead = nullptr;
TOKENHANDLE lastHandle = 0;

void LockRegistry() {
    kyr::RequestMutexSem(hmtxRegistry, kyr::SEM_INDEFINITE_WAIT);
}

void UnlockRegistry() {
    kyr::ReleaseMutexSem(hmtxRegistry);
}

bool HandleInUse(TOKENHANDLE handle) {
    for (RegistryEntry* entry = pRegistryHead; entry != nullptr; entry = entry->next)
        if (entry->handle == handle) return true;
    return false;
}

TOKENHANDLE RegisterObject(void* object, uint32_t tag) {
    RegistryEntry* entry = static_cast<RegistryEntry*>(AllocMem(sizeof(RegistryEntry)));
    LockRegistry();
    do {
        // Handles count up from 1. After 4294967295 the counter wraps to 0, which the loop
        // rejects, as it does a number still held by a live entry.
        ++lastHandle;
    } while (lastHandle == 0 || HandleInUse(lastHandle));
    *entry = RegistryEntry{pRegistryHead, lastHandle, object, tag};
    pRegistryHead = entry;
    UnlockRegistry();
    return entry->handle;
}

// Returns null for an unknown handle and also for a known one with another tag. The lock covers
// the search alone, so a caller keeps the handle open while it uses the object.
void* LookupObject(TOKENHANDLE handle, uint32_t tag) {
    void* object = nullptr;
    LockRegistry();
    for (RegistryEntry* entry = pRegistryHead; entry != nullptr; entry = entry->next) {
        if (entry->handle == handle && entry->ulTag == tag) {
            object = entry->pObject;
            break;
        }
    }
    UnlockRegistry();
    return object;
}

// Unlinks the entry and returns its object, or null when no entry matches.
void* UnregisterObject(TOKENHANDLE handle, uint32_t tag) {
    RegistryEntry* found = nullptr;
    LockRegistry();
    // link points at the pointer that leads to the entry, so removing the head and removing a
    // later entry are the same assignment.
    for (RegistryEntry** link = &pRegistryHead; *link != nullptr; link = &(*link)->next) {
        if ((*link)->handle == handle && (*link)->ulTag == tag) {
            found = *link;
            *link = found->next;
            break;
        }
    }
    UnlockRegistry();
    if (found == nullptr) return nullptr;
    void* object = found->pObject;
    FreeMem(found);
    return object;
}

// The tokeniser's running state over one text.
class Tokenizer {
public:
    Tokenizer(const char* separators, TokenFile* file) : separators_(separators), file_(file) {}

    // The order of the tests below sets the rules: line ends come before comments, comments before
    // quotes, and an escaped quote before separators.
    void Run(const char* text) {
        for (const char* p = text;; ++p) {
            char c = *p;
            if (c == '\0' || c == CTRL_Z) {
                // Must come before EndToken, which clears inQuote_.
                NoteOpenQuote();
                EndToken();
                return;
            }
            if (c == '\r' || c == '\n') {
                // A quote left open ends with its line; the next line starts outside quotes.
                NoteOpenQuote();
                EndToken();
                // Counted on LF alone, so CR LF adds one, and after EndToken, so the token carries
                // the line it ended on.
                if (c == '\n') ++line_;
                currentLine_ = nullptr;
                inComment_ = false;
                continue;
            }
            if (inComment_) continue;
            if (c == '"') {
                if (inQuote_) {
                    EndToken();
                } else {
                    text_.clear();
                    inToken_ = inQuote_ = true;
                }
                continue;
            }
            if (c == '\\' && p[1] == '"') {
                inToken_ = true;
                text_ += '"';
                ++p;
                continue;
            }
            if (IsSeparator(c) && !inQuote_) {
                EndToken();
                continue;
            }
            if (inToken_) {
                text_ += c;
                continue;
            }
            // Reached only between tokens, so a backslash directly after a word stays part of that
            // word. In a, blank, backslash, two blanks, CR LF, b, q stops at the LF, line_ becomes
            // 2, and the loop's ++p moves on to b. currentLine_ is kept, so b joins the line of a.
            // If q stops at anything but LF, the backslash starts an ordinary token.
            if (c == '\\' && (IsSeparator(p[1]) || p[1] == '\r' || p[1] == '\n')) {
                const char* q = p + 1;
                while (IsSeparator(*q) || *q == '\r') ++q;
                if (*q == '\n') {
                    ++line_;
                    p = q;
                    continue;
                }
            }
            // A comment needs a logical line without a finished token; even an empty quoted token
            // before it makes the asterisk ordinary.
            if (c == '*' && currentLine_ == nullptr) {
                inComment_ = true;
                continue;
            }
            inToken_ = true;
            text_ += c;
        }
    }

private:
    // Keeps the first line that ends inside a quote.
    void NoteOpenQuote() {
        if (inQuote_ && file_->usOpenQuoteLine == 0) file_->usOpenQuoteLine = line_;
    }

    // strchr also finds the terminating NUL, so without the first test the continuation scan would
    // run past the end of the text.
    bool IsSeparator(char c) const { return c != '\0' && std::strchr(separators_, c) != nullptr; }

    void EndToken() {
        // Tests the flag, not text_, so that an empty pair of quotes still yields an empty token.
        if (!inToken_) return;
        // The line is made with its first token, so blank and comment lines leave none and a
        // listed line has a non-null pTokenHead.
        if (currentLine_ == nullptr) {
            currentLine_ = static_cast<TokenLine*>(AllocMem(sizeof(TokenLine)));
            *currentLine_ = TokenLine{};
            if (file_->pLineTail != nullptr)
                file_->pLineTail->next = currentLine_;
            else
                file_->pLineHead = currentLine_;
            file_->pLineTail = currentLine_;
        }
        Token* token = static_cast<Token*>(AllocMem(sizeof(Token)));
        *token = Token{nullptr, DupString(text_.c_str()), line_};
        if (currentLine_->pTokenTail != nullptr)
            currentLine_->pTokenTail->next = token;
        else
            currentLine_->pTokenHead = token;
        currentLine_->pTokenTail = token;
        text_.clear();
        inToken_ = inQuote_ = false;
    }

    const char* separators_;
    TokenFile* file_;
    std::string text_;
    bool inToken_ = false;
    bool inQuote_ = false;
    bool inComment_ = false;
    TokenLine* currentLine_ = nullptr;
    uint16_t line_ = 1;
};

// The whole content of an open file, NUL-terminated, in one block; null on failure.
char* ReadWholeOpenFile(kyr::HFILE handle, uint32_t* rc) {
    uint64_t size = 0;
    *rc = kyr::QueryFileSize(handle, &size);
    if (*rc != kyr::NO_ERROR) return nullptr;
    if (size >= UINT32_MAX) {
        *rc = kyr::ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // The extra byte holds the NUL and keeps the request above zero, for which AllocMem would
    // return null, so an empty file gives an empty text.
    char* buffer = static_cast<char*>(AllocMem(size + 1));
    uint32_t actual = 0;
    *rc = kyr::ReadFile(handle, buffer, static_cast<uint32_t>(size), &actual);
    if (*rc != kyr::NO_ERROR) {
        FreeMem(buffer);
        return nullptr;
    }
    buffer[actual] = '\0';
    return buffer;
}

}  // namespace

void TokenizeText(const char* text, const char* separators, TokenFile* file) {
    Tokenizer(separators != nullptr ? separators : DEFAULT_SEPARATORS, file).Run(text);
}

void FreeTokenLines(TokenFile* file) {
    TokenLine* line = file->pLineHead;
    while (line != nullptr) {
        Token* token = line->pTokenHead;
        while (token != nullptr) {
            Token* next = token->next;
            FreeMem(token->pszText);
            FreeMem(token);
            token = next;
        }
        TokenLine* next = line->next;
        FreeMem(line);
        line = next;
    }
    file->pLineHead = file->pLineTail = nullptr;
}

uint32_t InitTokenReader() {
    if (hmtxRegistry != nullptr) return kyr::NO_ERROR;
    return kyr::CreateMutexSem(&hmtxRegistry);
}

uint32_t OpenTokenFile(const char* path, const char* separators, TOKENHANDLE* file) {
    *file = 0;
    kyr::HFILE handle = 0;
    uint32_t action = 0;
    uint32_t rc = kyr::OpenFile(path, &handle, &action, kyr::Access::Read, kyr::Share::DenyWrite,
                                kyr::OpenAction::OpenOnly);
    if (rc != kyr::NO_ERROR) return rc;
    char* content = ReadWholeOpenFile(handle, &rc);
    if (content == nullptr) {
        kyr::CloseFile(handle);
        return rc;
    }
    TokenFile* tokenFile = static_cast<TokenFile*>(AllocMem(sizeof(TokenFile)));
    *tokenFile = TokenFile{DupString(path), nullptr, nullptr};
    TokenizeText(content, separators, tokenFile);
    FreeMem(content);
    kyr::CloseFile(handle);
    *file = RegisterObject(tokenFile, TAG_FILE);
    return kyr::NO_ERROR;
}

uint32_t CloseTokenFile(TOKENHANDLE file) {
    // Unregistered first, so the handle can no longer be looked up once freeing starts.
    TokenFile* tokenFile = static_cast<TokenFile*>(UnregisterObject(file, TAG_FILE));
    if (tokenFile == nullptr) return kyr::NO_ERROR;
    FreeTokenLines(tokenFile);
    FreeMem(tokenFile->pszFileName);
    FreeMem(tokenFile);
    return kyr::NO_ERROR;
}

uint32_t OpenTokenCursor(TOKENHANDLE file, TOKENHANDLE* cursor) {
    *cursor = 0;
    TokenFile* tokenFile = static_cast<TokenFile*>(LookupObject(file, TAG_FILE));
    if (tokenFile == nullptr) return kyr::ERROR_INVALID_HANDLE;
    if (tokenFile->pLineHead == nullptr) return ERROR_NO_MORE_ITEMS;
    TokenCursor* tokenCursor = static_cast<TokenCursor*>(AllocMem(sizeof(TokenCursor)));
    *tokenCursor = TokenCursor{tokenFile->pLineHead, tokenFile->pLineHead->pTokenHead, true, tokenFile};
    *cursor = RegisterObject(tokenCursor, TAG_CURSOR);
    return kyr::NO_ERROR;
}

uint32_t NextToken(TOKENHANDLE cursor, const char** text) {
    TokenCursor* tokenCursor = static_cast<TokenCursor*>(LookupObject(cursor, TAG_CURSOR));
    if (tokenCursor == nullptr) return kyr::ERROR_INVALID_HANDLE;
    if (tokenCursor->fFresh) {
        tokenCursor->fFresh = false;
    } else if (tokenCursor->pCurrentToken != nullptr) {
        // With lines A B and C, the calls give A, B, then C by moving to the next line; the fourth
        // leaves pCurrentToken null on the last line, and later calls return the same code without
        // moving.
        tokenCursor->pCurrentToken = tokenCursor->pCurrentToken->next;
        while (tokenCursor->pCurrentToken == nullptr && tokenCursor->pCurrentLine->next != nullptr) {
            tokenCursor->pCurrentLine = tokenCursor->pCurrentLine->next;
            tokenCursor->pCurrentToken = tokenCursor->pCurrentLine->pTokenHead;
        }
    }
    if (tokenCursor->pCurrentToken == nullptr) return ERROR_NO_MORE_ITEMS;
    *text = tokenCursor->pCurrentToken->pszText;
    return kyr::NO_ERROR;
}

uint16_t TokenLineNumber(TOKENHANDLE cursor) {
    const TokenCursor* tokenCursor = static_cast<const TokenCursor*>(LookupObject(cursor, TAG_CURSOR));
    if (tokenCursor == nullptr || tokenCursor->fFresh || tokenCursor->pCurrentToken == nullptr) return 0;
    return tokenCursor->pCurrentToken->usLine;
}

uint16_t OpenQuoteLine(TOKENHANDLE file) {
    const TokenFile* tokenFile = static_cast<const TokenFile*>(LookupObject(file, TAG_FILE));
    return tokenFile != nullptr ? tokenFile->usOpenQuoteLine : 0;
}

uint32_t CloseTokenCursor(TOKENHANDLE cursor) {
    TokenCursor* tokenCursor = static_cast<TokenCursor*>(UnregisterObject(cursor, TAG_CURSOR));
    // An unknown handle gives null here, which free accepts. The lines belong to the file and
    // stay.
    FreeMem(tokenCursor);
    return kyr::NO_ERROR;
}
