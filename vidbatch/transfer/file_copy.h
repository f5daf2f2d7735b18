// The file copy engine: the :FILES lines of a profile, carried out onto the target drive.
#pragma once
#include <cstdint>

// One :FILES line to carry out.
struct TransferFile {
    TransferFile* next = nullptr;
    char* pszSourcePath = nullptr;   // the profile directory joined with the line's source name
    char* pszTargetDir = nullptr;    // the rest of the line, as written
};

// Carries out the list in order when `proceed` is set, else only frees it; the list is empty
// afterwards. 0 on success; on failure the result code and, when there is one, the complete
// error text in `*errorText` (the caller frees it).
//
// Not yet built in this installer: a list with work fails with an error text that says so.
uint32_t RunFileTransfers(TransferFile*& head, TransferFile*& tail, bool proceed, char** errorText);
