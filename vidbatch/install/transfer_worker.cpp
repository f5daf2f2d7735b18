// The transfer worker and its hand-over: the main thread queues one request and sleeps until
// the worker has executed it, so exactly one of the two threads runs at any time.
#include "vidbatch/install/transfer_worker.h"

#include "platform/threads.h"
#include "vidbatch/install/install_state.h"
#include "vidbatch/profile/display_profile.h"

namespace {

constexpr const char* kQueueName = "\\queues\\transsem";
constexpr uint32_t kWorkerStackSize = 8192;
constexpr uint32_t kElementLength = 32;

}  // namespace

bool StartTransferWorker() {
    if (kyr::CreateQueue(kQueueName, kyr::QueueOrder::Lifo, &g_state.hqTransfer) != kyr::NO_ERROR) return false;
    if (kyr::CreateEventSem(&g_state.hevTransferDone, false) != kyr::NO_ERROR) return false;
    return kyr::CreateThread(TransferWorker, nullptr, kWorkerStackSize, &g_state.tidWorker) == kyr::NO_ERROR;
}

void HandOverTransfer(TransferRequest* request) {
    // Without a queued element no post will come: do not wait for one.
    if (kyr::WriteQueue(g_state.hqTransfer, REQ_TRANSFER, kElementLength, request, 0) != kyr::NO_ERROR) return;
    kyr::WaitEventSem(g_state.hevTransferDone, kyr::SEM_INDEFINITE_WAIT);
    uint32_t postCount = 0;
    kyr::ResetEventSem(g_state.hevTransferDone, &postCount);
}

void TransferWorker(void* /*unused*/) {
    for (;;) {
        uint32_t code = 0;
        uint32_t length = 0;
        void* data = nullptr;
        if (kyr::ReadQueue(g_state.hqTransfer, &code, &length, &data, true) != kyr::NO_ERROR) {
            // The queue is gone: wake a waiting main thread and stop serving.
            kyr::PostEventSem(g_state.hevTransferDone);
            return;
        }
        if (code == REQ_TRANSFER) {
            TransferRequest* request = static_cast<TransferRequest*>(data);
            RunProfiles(request->pProfileHead, request->ulAdapterPass);
        }
        kyr::PostEventSem(g_state.hevTransferDone);
    }
}

uint32_t RunProfiles(DisplayProfile* profiles, uint32_t adapterPass) {
    uint32_t result = 0;
    for (DisplayProfile* profile = profiles; profile != nullptr && result == 0; profile = profile->next)
        result = ExecuteProfile(profile, adapterPass);
    return result;
}
