// Threads, event and mutex semaphores, and named queues.
#pragma once
#include <cstdint>

#include "platform/errors.h"

namespace kyr {

constexpr uint32_t SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;

using TID = uint32_t;
// Starts a thread running `body(argument)`. The stack is at least `stackSize` bytes and never
// less than 256 KiB.
ApiRet CreateThread(void (*body)(void*), void* argument, uint32_t stackSize, TID* tid);

// The number of processors the calling thread may run on (its affinity mask, which threads it
// starts inherit): at least 1. It never fails; without a mask it gives the processors online.
uint32_t QueryUsableProcessors();

// In-process event semaphores.
struct EventSem;
using HEV = EventSem*;
ApiRet CreateEventSem(HEV* sem, bool posted);
ApiRet PostEventSem(HEV sem);
ApiRet WaitEventSem(HEV sem, uint32_t timeoutMs);   // 640 on time-out
ApiRet ResetEventSem(HEV sem, uint32_t* postCount);
ApiRet CloseEventSem(HEV sem);

// In-process mutex semaphores (recursive for the owning thread).
struct MutexSem;
using HMTX = MutexSem*;
ApiRet CreateMutexSem(HMTX* sem);
ApiRet RequestMutexSem(HMTX sem, uint32_t timeoutMs);
ApiRet ReleaseMutexSem(HMTX sem);
ApiRet CloseMutexSem(HMTX sem);

// Named queues are machine-wide: a name can be created by one process of a machine at a
// time (332 for the second creator). Elements carry a request code, a length, an address and
// a priority; the address is meaningful only inside the creating process.
enum class QueueOrder { Fifo, Lifo, Priority };
struct Queue;
using HQUEUE = Queue*;
ApiRet CreateQueue(const char* name, QueueOrder order, HQUEUE* queue);
ApiRet WriteQueue(HQUEUE queue, uint32_t request, uint32_t length, void* data, uint32_t priority);
// Takes the first element; with `wait` it blocks until there is one, else 342 when empty.
ApiRet ReadQueue(HQUEUE queue, uint32_t* request, uint32_t* length, void** data, bool wait);
ApiRet CloseQueue(HQUEUE queue);

}  // namespace kyr
