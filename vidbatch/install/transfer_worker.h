// The transfer worker: the thread that executes the profiles of one disk while the main
// thread waits, and the hand-over between the two.
#pragma once
#include <cstdint>

struct DisplayProfile;

constexpr uint32_t REQ_TRANSFER = 4097;

// The hand-over record of one disk; the queue carries its address.
struct TransferRequest {
    uint32_t fSrcDirChecked = 0;
    const char* pszProfileKey = nullptr;   // borrowed from the catalogue disk
    uint32_t ulAdapterPass = 0;            // 1 primary, 2 secondary
    DisplayProfile* pProfileHead = nullptr;
    DisplayProfile* pProfileTail = nullptr;
};

// Creates the queue "\queues\transsem", the event semaphore and the worker thread.
bool StartTransferWorker();
// Queues the request and returns when the worker has executed it.
void HandOverTransfer(TransferRequest* request);
// The worker thread's body; never returns.
void TransferWorker(void* unused);
// Executes the profiles in order while the results are 0; each one behind a non-zero result
// is logged and noted as left undone. Returns the last result of an execution.
uint32_t RunProfiles(DisplayProfile* profiles, uint32_t adapterPass);
