// The file copy engine; this build does not carry out file transfers yet.
#include "vidbatch/transfer/file_copy.h"

#include "platform/errors.h"
#include "vidbatch/install/helpers.h"

namespace {

void FreeTransferFiles(TransferFile*& head, TransferFile*& tail) {
    while (head != nullptr) {
        TransferFile* next = head->next;
        FreeMem(head->pszSourcePath);
        FreeMem(head->pszTargetDir);
        FreeMem(head);
        head = next;
    }
    tail = nullptr;
}

}  // namespace

uint32_t RunFileTransfers(TransferFile*& head, TransferFile*& tail, bool proceed, char** errorText) {
    *errorText = nullptr;
    bool hasWork = proceed && head != nullptr;
    FreeTransferFiles(head, tail);
    if (!hasWork) return 0;
    *errorText = DupString("This installer build cannot yet carry out :FILES sections; no file was copied.");
    return kyr::ERROR_NOT_SUPPORTED;
}
