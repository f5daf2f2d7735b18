// The transfer worker and its hand-over: the main thread queues one request and sleeps until
// the worker has executed it, so exactly one of the two threads runs at any time.
#include "vidbatch/install/transfer_worker.h"

#include <string>

#include "platform/threads.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/undone_list.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/profile/display_profile.h"

namespace {

constexpr const char* kQueueName = "\\queues\\transsem";
constexpr uint32_t kWorkerStackSize = 8192;
constexpr uint32_t kElementLength = 32;

// The reason the worker could not start, as a log line.
bool WorkerNotStarted(const char* what, kyr::ApiRet rc) {
    char line[CCHMAXPATH + 160];
    if (rc == kyr::ERROR_QUE_DUPLICATE) {
        FormatText(line, sizeof line, "The queue %s exists: another installer runs on this machine.", kQueueName);
    } else {
        FormatText(line, sizeof line, "%s cannot be created: error %u, %s", what, static_cast<unsigned>(rc),
                   SystemErrorText(rc, what).c_str());
    }
    LogLine(line);
    return false;
}

}  // namespace

bool StartTransferWorker() {
    kyr::ApiRet rc = kyr::CreateQueue(kQueueName, kyr::QueueOrder::Lifo, &g_state.hqTransfer);
    if (rc != kyr::NO_ERROR) return WorkerNotStarted("The transfer queue \\queues\\transsem", rc);
    rc = kyr::CreateEventSem(&g_state.hevTransferDone, false);
    if (rc != kyr::NO_ERROR) return WorkerNotStarted("The transfer semaphore", rc);
    rc = kyr::CreateThread(TransferWorker, nullptr, kWorkerStackSize, &g_state.tidWorker);
    if (rc != kyr::NO_ERROR) return WorkerNotStarted("The transfer worker thread", rc);
    return true;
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
    for (DisplayProfile* profile = profiles; profile != nullptr; profile = profile->next) {
        if (result == 0) {
            result = ExecuteProfile(profile, adapterPass);
            continue;
        }
        // A disk holds several profiles only in the earlier revision; the ones behind a
        // failed profile are not carried out, and the run says so.
        std::string line = std::string("The profile ") + profile->pszPath +
                           " was not carried out: a profile before it on the same disk was not carried out.";
        LogLine(line.c_str());
        NoteUndone((std::string("the profile ") + profile->pszPath).c_str(), "after a failed profile of its disk");
    }
    return result;
}
