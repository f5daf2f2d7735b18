// Fuzzes the token reader: any text split into lines of tokens, then read back through a
// file and a cursor. Input: one byte choosing the separators, then the file's bytes.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vidbatch/adapter/token_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const separators[] = {nullptr, ",", " \t=", ""};
    kyr::testing::TestMachine& machine = fuzz::UseMachine();
    if (InitTokenReader() != 0) std::abort();
    fuzz::Input input(data, size);
    const char* chosen = separators[input.Byte() % 4];
    std::string text = input.Rest();

    // In memory: every line holds a token, every token a text, lines never go back.
    TokenFile file;
    TokenizeText(text.c_str(), chosen, &file);
    uint16_t lastLine = 0;
    for (TokenLine* line = file.pLineHead; line != nullptr; line = line->next) {
        if (line->pTokenHead == nullptr) std::abort();
        for (Token* token = line->pTokenHead; token != nullptr; token = token->next) {
            if (token->pszText == nullptr || token->usLine < lastLine) std::abort();
            lastLine = token->usLine;
        }
    }
    FreeTokenLines(&file);

    // Through a file (NULs and all) and a cursor, to the end of its tokens.
    machine.WriteFile("C:\\TOKENS.DSC", text);
    TOKENHANDLE handle = 0;
    if (OpenTokenFile("C:\\TOKENS.DSC", chosen, &handle) != 0) std::abort();
    TOKENHANDLE cursor = 0;
    if (OpenTokenCursor(handle, &cursor) == 0) {
        const char* token = nullptr;
        while (NextToken(cursor, &token) == 0)
            if (token == nullptr) std::abort();
        CloseTokenCursor(cursor);
    }
    CloseTokenFile(handle);
    return 0;
}
