// Host threads, in-process event and mutex semaphores, and named queues that are unique on
// their machine.
#include "platform/threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ascii.h"
#include "platform/machine.h"
#include "platform/names.h"

namespace kyr {

// Builds detached threads, event and mutex semaphores and named queues on pthreads and the
// standard library, and reports failures as result codes. A semaphore or queue is a heap object
// whose address is the handle; its inner mutex guards its state and a condition variable wakes the
// waiters. Closing deletes the object, so no other thread may still be using it or waiting on it.
// A queue also holds a file lock in the machine's .run directory, and that lock is what keeps its
// name unique between processes.
struct EventSem {
    std::mutex mutex;
    std::condition_variable posted;
    uint32_t postCount = 0;
};

// Free when depth is 0; owner counts only while depth is above 0. The inner mutex is held just
// long enough to read or change these fields, not for the time a caller owns the semaphore.
struct MutexSem {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    uint32_t depth = 0;
};

namespace {

constexpr size_t kMinimumStack = 256 * 1024;

// Thread ids count on from the main thread's 1.
std::atomic<TID> nextThreadId{2};

// pthread_create passes a single pointer, so body and argument travel together in this record.
// CreateThread allocates it and RunThread frees it, unless the thread could not be started.
struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

void* RunThread(void* start) {
    // Copied and freed before the body runs, so nothing leaks if the body ends the thread without
    // returning.
    ThreadStart run = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    run.body(run.argument);
    return nullptr;
}

// Waits on `condition` until `ready` holds, for at most `timeoutMs` (SEM_INDEFINITE_WAIT: for
// ever). False on time-out.
template <typename Ready>
bool WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
               uint32_t timeoutMs, Ready ready) {
    // Taken as a number, 0xFFFFFFFF milliseconds would end the wait after about 49.7 days.
    if (timeoutMs == SEM_INDEFINITE_WAIT) {
        condition.wait(lock, ready);
        return true;
    }
    // Gives the state of the condition at the end, so a time-out of 0 is a plain test and a
    // spurious wake-up does not count as success.
    return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

uint32_t QueryUsableProcessors() {
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
        return static_cast<uint32_t>(CPU_COUNT(&mask));
    // hardware_concurrency may give 0 when the number is unknown; the maximum keeps the promise of
    // at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

ApiRet CreateThread(void (*body)(void*), void* argument, uint32_t stackSize, TID* tid) {
    if (body == nullptr || tid == nullptr) return ERROR_INVALID_PARAMETER;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    // A request of 8192 becomes 262144, while 1 MiB passes unchanged.
    size_t stack = std::max<size_t>(stackSize, kMinimumStack);
    int rc = pthread_attr_setstacksize(&attributes, stack);
    // No one joins these threads. A caller that must know when the body is done needs a semaphore
    // for it.
    if (rc == 0) rc = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* start = new ThreadStart{body, argument};
    pthread_t thread;
    // A failure in an earlier step skips this one, and every path then reaches the same clean-up.
    // The body may already be running before the id is stored, so it must not count on finding it
    // there.
    if (rc == 0) rc = pthread_create(&thread, &attributes, RunThread, start);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        // RunThread never ran, so the record still belongs to this function.
        delete start;
        return rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : MapHostError(rc);
    }
    *tid = nextThreadId++;
    return NO_ERROR;
}

ApiRet CreateEventSem(HEV* sem, bool posted) {
    if (sem == nullptr) return ERROR_INVALID_PARAMETER;
    *sem = new EventSem;
    (*sem)->postCount = posted ? 1 : 0;
    return NO_ERROR;
}

ApiRet PostEventSem(HEV sem) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard lock(sem->mutex);
        ++sem->postCount;
    }
    // The event stays posted until it is reset, so every waiter may go on, not just one.
    sem->posted.notify_all();
    return NO_ERROR;
}

ApiRet WaitEventSem(HEV sem, uint32_t timeoutMs) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    std::unique_lock lock(sem->mutex);
    // A successful wait leaves the count alone; only ResetEventSem brings it back to 0.
    if (!WaitUntil(sem->posted, lock, timeoutMs, [sem] { return sem->postCount > 0; }))
        return ERROR_TIMEOUT;
    return NO_ERROR;
}

ApiRet ResetEventSem(HEV sem, uint32_t* postCount) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    std::lock_guard lock(sem->mutex);
    // Count and reset happen under one lock, so a post falls either into this count or into the
    // next one.
    if (postCount != nullptr) *postCount = sem->postCount;
    sem->postCount = 0;
    return NO_ERROR;
}

ApiRet CloseEventSem(HEV sem) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    delete sem;
    return NO_ERROR;
}

ApiRet CreateMutexSem(HMTX* sem) {
    if (sem == nullptr) return ERROR_INVALID_PARAMETER;
    *sem = new MutexSem;
    return NO_ERROR;
}

ApiRet RequestMutexSem(HMTX sem, uint32_t timeoutMs) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(sem->mutex);
    // Checked before the wait, since an owner asking again would otherwise wait for itself. Each
    // such request needs its own release.
    if (sem->depth > 0 && sem->owner == self) {
        ++sem->depth;
        return NO_ERROR;
    }
    // On time-out neither owner nor depth has changed, so the caller holds nothing.
    if (!WaitUntil(sem->released, lock, timeoutMs, [sem] { return sem->depth == 0; }))
        return ERROR_TIMEOUT;
    sem->owner = self;
    sem->depth = 1;
    return NO_ERROR;
}

ApiRet ReleaseMutexSem(HMTX sem) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard lock(sem->mutex);
        // Only the owner may release; anyone else is refused rather than breaking the lock.
        if (sem->depth == 0 || sem->owner != std::this_thread::get_id()) return ERROR_ACCESS_DENIED;
        // After two requests by the owner the first release takes depth from 2 to 1 and wakes
        // nobody.
        if (--sem->depth > 0) return NO_ERROR;
        sem->owner = std::thread::id();
    }
    // Only one waiter can take the semaphore, so waking one is enough.
    sem->released.notify_one();
    return NO_ERROR;
}

ApiRet CloseMutexSem(HMTX sem) {
    if (sem == nullptr) return ERROR_INVALID_HANDLE;
    delete sem;
    return NO_ERROR;
}

// The queue stores the data address without reading or freeing what it points to; that memory
// stays the business of writer and reader.
struct QueueElement {
    uint32_t request;
    uint32_t length;
    void* data;
    uint32_t priority;
};

struct Queue {
    QueueOrder order = QueueOrder::Fifo;
    int lockFd = -1;   // holds the machine-wide name for as long as the queue exists
    std::mutex mutex;
    std::condition_variable written;
    std::deque<QueueElement> elements;   // in arrival order
};

namespace {

// The file name of the lock that stands for a queue name on the machine:
// "\QUEUES\TRANSSEM" -> "queues_transsem.lock". Names must begin with "\QUEUES\"; false for
// any other.
bool QueueLockName(const char* name, std::string& file) {
    static constexpr std::string_view kPrefix = "\\QUEUES\\";
    std::string_view text(name);
    // The size test also refuses the bare prefix, which names no queue.
    if (text.size() <= kPrefix.size() || !EqualNoCase(text.substr(0, kPrefix.size()), kPrefix))
        return false;
    file.clear();
    std::string_view rest = text.substr(1);
    for (size_t at = 0; at < rest.size();) {
        // Both bytes of a double-byte character are kept as they are.
        size_t length = NameCharLength(rest, at);
        char c = rest[at];
        // A slash would be a directory separator in the host path, so it is refused, but only
        // after the double-byte case has been dealt with.
        if (length == 2) file.append(rest.substr(at, 2));
        else if (c == '/') return false;
        else file += c == '\\' ? '_' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        at += length;
    }
    file += ".lock";
    return true;
}

}  // namespace

ApiRet CreateQueue(const char* name, QueueOrder order, HQUEUE* queue) {
    if (name == nullptr || queue == nullptr) return ERROR_INVALID_PARAMETER;
    std::string file;
    if (!QueueLockName(name, file)) return ERROR_INVALID_NAME;
    if (!EnsureMachine()) return ERROR_PATH_NOT_FOUND;
    std::string runDir = CurrentMachine().dir + "/.run";
    std::string path = runDir + "/" + file;
    // The directory usually exists already from an earlier queue, which is no error.
    if (mkdir(runDir.c_str(), 0777) != 0 && errno != EEXIST) return MapHostError(errno);
    // O_CLOEXEC keeps the descriptor out of programs started with exec; a copy there would hold
    // the name after the queue was closed.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return MapHostError(errno);
    int rc;
    // The lock belongs to this opening of the file, so a second creator is refused even within the
    // same process. The host drops it when the last descriptor goes, also when the process dies,
    // so a leftover file blocks nobody.
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first because close may change errno.
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? ERROR_QUE_DUPLICATE : MapHostError(error);
    }
    *queue = new Queue;
    (*queue)->order = order;
    (*queue)->lockFd = fd;
    return NO_ERROR;
}

ApiRet WriteQueue(HQUEUE queue, uint32_t request, uint32_t length, void* data, uint32_t priority) {
    if (queue == nullptr) return ERROR_QUE_INVALID_HANDLE;
    {
        std::lock_guard lock(queue->mutex);
        queue->elements.push_back({request, length, data, priority});
    }
    queue->written.notify_one();
    return NO_ERROR;
}

ApiRet ReadQueue(HQUEUE queue, uint32_t* request, uint32_t* length, void** data, bool wait) {
    if (queue == nullptr) return ERROR_QUE_INVALID_HANDLE;
    std::unique_lock lock(queue->mutex);
    if (queue->elements.empty()) {
        if (!wait) return ERROR_QUE_EMPTY;
        // The test is repeated under the lock after each wake-up, as another reader may have taken
        // the element first.
        queue->written.wait(lock, [queue] { return !queue->elements.empty(); });
    }
    auto first = queue->elements.begin();
    switch (queue->order) {
        case QueueOrder::Fifo:
            break;
        case QueueOrder::Lifo:
            first = std::prev(queue->elements.end());
            break;
        case QueueOrder::Priority:
            // The highest priority first; among equals the earliest.
            first = std::max_element(queue->elements.begin(), queue->elements.end(),
                                     [](const QueueElement& a, const QueueElement& b) {
                                         // The strict comparison keeps the first of equals:
                                         // priorities 0, 5, 5, 1 pick the second element.
                                         return a.priority < b.priority;
                                     });
            break;
    }
    if (request != nullptr) *request = first->request;
    if (length != nullptr) *length = first->length;
    if (data != nullptr) *data = first->data;
    // Comes last because erasing invalidates the iterator; the remaining elements keep their
    // arrival order.
    queue->elements.erase(first);
    return NO_ERROR;
}

ApiRet CloseQueue(HQUEUE queue) {
    if (queue == nullptr) return ERROR_QUE_INVALID_HANDLE;
    // Gives the name free; the lock file itself stays in place. Elements not yet read are dropped
    // with the queue.
    close(queue->lockFd);
    delete queue;
    return NO_ERROR;
}

}  // namespace kyr
