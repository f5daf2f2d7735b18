// Tests of threads, event and mutex semaphores and named queues.
#include "platform/threads.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/cpu_limit.h"
#include "platform/testing/test_machine.h"

namespace {

// Checks the semaphores, threads and queues through their public calls. Most thread tests hand a
// worker a small struct on the test's own stack; the worker fills it and posts an event as its
// last use of it, and the test waits for that event before reading the fields. Queue tests run on
// a temporary machine, and a forked child stands in for a second process of that machine. The name
// here is in lower case so that it can be compared with its upper-case spelling.
constexpr const char* kQueueName = "\\queues\\transsem";

// The list has no lock of its own: the two events alone decide which thread may touch it.
struct HandOver {
    kyr::HEV go = nullptr;
    kyr::HEV done = nullptr;
    std::vector<std::string>* steps = nullptr;
};

// Adds its step only after "go", then posts "done" to hand the list back to the test.
void WorkerAfterGo(void* argument) {
    auto* handOver = static_cast<HandOver*>(argument);
    kyr::WaitEventSem(handOver->go, kyr::SEM_INDEFINITE_WAIT);
    handOver->steps->push_back("worker");
    kyr::PostEventSem(handOver->done);
}

TEST(EventSem, HandsOverBetweenTwoThreads) {
    std::vector<std::string> steps;
    HandOver handOver;
    handOver.steps = &steps;
    ASSERT_EQ(kyr::CreateEventSem(&handOver.go, false), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CreateEventSem(&handOver.done, false), kyr::NO_ERROR);
    kyr::TID tid = 0;
    ASSERT_EQ(kyr::CreateThread(WorkerAfterGo, &handOver, 8192, &tid), kyr::NO_ERROR);
    EXPECT_NE(tid, 0u);

    // Nobody has posted "done" yet: the worker waits for "go".
    EXPECT_EQ(kyr::WaitEventSem(handOver.done, 20), kyr::ERROR_TIMEOUT);
    // Must come before the post, because from then on the worker may write to the list.
    steps.push_back("main");
    ASSERT_EQ(kyr::PostEventSem(handOver.go), kyr::NO_ERROR);
    ASSERT_EQ(kyr::WaitEventSem(handOver.done, kyr::SEM_INDEFINITE_WAIT), kyr::NO_ERROR);
    EXPECT_EQ(steps, (std::vector<std::string>{"main", "worker"}));

    // The wait did not use up the post, so the reset still finds exactly one.
    uint32_t count = 0;
    EXPECT_EQ(kyr::ResetEventSem(handOver.done, &count), kyr::NO_ERROR);
    EXPECT_EQ(count, 1u);
    kyr::CloseEventSem(handOver.go);
    kyr::CloseEventSem(handOver.done);
}

TEST(EventSem, StaysPostedUntilResetAndCountsPosts) {
    kyr::HEV sem = nullptr;
    // Creating the event posted counts as the first post.
    ASSERT_EQ(kyr::CreateEventSem(&sem, true), kyr::NO_ERROR);
    // Two waits in a row succeed without blocking, which shows that waiting does not reset the
    // event.
    EXPECT_EQ(kyr::WaitEventSem(sem, 0), kyr::NO_ERROR);
    EXPECT_EQ(kyr::WaitEventSem(sem, 0), kyr::NO_ERROR);
    kyr::PostEventSem(sem);
    kyr::PostEventSem(sem);
    uint32_t count = 0;
    EXPECT_EQ(kyr::ResetEventSem(sem, &count), kyr::NO_ERROR);
    // One from the creation and two from the calls give 3.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(kyr::WaitEventSem(sem, 10), kyr::ERROR_TIMEOUT);
    // The reset before this one cleared the count, and the timed-out wait added nothing.
    EXPECT_EQ(kyr::ResetEventSem(sem, &count), kyr::NO_ERROR);
    EXPECT_EQ(count, 0u);
    kyr::CloseEventSem(sem);
}

// The size stays 0 if it cannot be measured, and the test then fails instead of passing by chance.
struct StackProbe {
    size_t stackSize = 0;
    kyr::HEV done = nullptr;
};

void MeasureStack(void* argument) {
    auto* probe = static_cast<StackProbe*>(argument);
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread, so the size is the one really in force and
    // not the one requested. The attributes hold resources and must be destroyed.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stackSize);
        pthread_attr_destroy(&attributes);
    }
    kyr::PostEventSem(probe->done);
}

TEST(CreateThread, StackIsNeverBelow256KiB) {
    // One request lies below the floor and one above: the stacks must have at least 262144 and
    // 1048576 bytes.
    for (uint32_t requested : {8192u, 1024u * 1024u}) {
        StackProbe probe;
        ASSERT_EQ(kyr::CreateEventSem(&probe.done, false), kyr::NO_ERROR);
        kyr::TID tid = 0;
        ASSERT_EQ(kyr::CreateThread(MeasureStack, &probe, requested, &tid), kyr::NO_ERROR);
        // The probe lives in this loop pass, so the worker has to be done with it before the pass
        // ends.
        ASSERT_EQ(kyr::WaitEventSem(probe.done, kyr::SEM_INDEFINITE_WAIT), kyr::NO_ERROR);
        EXPECT_GE(probe.stackSize, std::max<size_t>(requested, 256 * 1024)) << requested;
        kyr::CloseEventSem(probe.done);
    }
}

// Carries the count from the started thread back to the test, which reads it after "done".
struct ProcessorProbe {
    kyr::HEV done = nullptr;
    uint32_t usable = 0;
};

void CountUsableProcessors(void* argument) {
    auto* probe = static_cast<ProcessorProbe*>(argument);
    probe->usable = kyr::QueryUsableProcessors();
    kyr::PostEventSem(probe->done);
}

// The count follows the affinity mask, not the processors the machine has, and a thread
// started under a mask sees the same.
TEST(QueryUsableProcessors, FollowsTheAffinityMaskOfTheThreadAndItsThreads) {
    // Measured without a limit, so the test also suits a machine or container with a single
    // processor.
    const uint32_t before = kyr::QueryUsableProcessors();
    ASSERT_GE(before, 1u);
    for (uint32_t limit : {1u, 2u, before}) {
        SCOPED_TRACE(limit);
        // Lives for one pass, so the full mask is back before the next limit. Otherwise the limit
        // of 2 would start from the single processor left by the limit of 1.
        kyr::testing::CpuLimit cpus(limit);
        // Where only one processor is allowed, the limit of 2 still gives 1.
        EXPECT_EQ(kyr::QueryUsableProcessors(), std::min(limit, before));
        ProcessorProbe probe;
        ASSERT_EQ(kyr::CreateEventSem(&probe.done, false), kyr::NO_ERROR);
        kyr::TID tid = 0;
        // The thread is started while the limit is in force and sets no mask itself, so its count
        // shows what it inherited.
        ASSERT_EQ(kyr::CreateThread(CountUsableProcessors, &probe, 0, &tid), kyr::NO_ERROR);
        ASSERT_EQ(kyr::WaitEventSem(probe.done, kyr::SEM_INDEFINITE_WAIT), kyr::NO_ERROR);
        EXPECT_EQ(probe.usable, std::min(limit, before));
        kyr::CloseEventSem(probe.done);
    }
    EXPECT_EQ(kyr::QueryUsableProcessors(), before) << "the limit ends with its object";
}

// Holds the results of both calls made by the other thread, so that the test can check them on its
// own.
struct MutexProbe {
    kyr::HMTX mutex = nullptr;
    kyr::HEV done = nullptr;
    kyr::ApiRet request = 0;
    kyr::ApiRet release = 0;
};

// Releases first, when this thread owns nothing, so the release must be refused whatever the
// state. The short request then shows whether the mutex is free.
void TryMutexBriefly(void* argument) {
    auto* probe = static_cast<MutexProbe*>(argument);
    probe->release = kyr::ReleaseMutexSem(probe->mutex);
    probe->request = kyr::RequestMutexSem(probe->mutex, 10);
    // Given back at once, so the mutex is free again when the test goes on.
    if (probe->request == kyr::NO_ERROR) kyr::ReleaseMutexSem(probe->mutex);
    kyr::PostEventSem(probe->done);
}

// Runs TryMutexBriefly on another thread and waits for it.
void ProbeFromOtherThread(MutexProbe& probe) {
    // The event is still posted from an earlier probe; without the reset the wait below would
    // return before the new thread had run.
    kyr::ResetEventSem(probe.done, nullptr);
    kyr::TID tid = 0;
    ASSERT_EQ(kyr::CreateThread(TryMutexBriefly, &probe, 0, &tid), kyr::NO_ERROR);
    ASSERT_EQ(kyr::WaitEventSem(probe.done, kyr::SEM_INDEFINITE_WAIT), kyr::NO_ERROR);
}

TEST(MutexSem, IsRecursiveForItsOwnerAndHeldAgainstOthers) {
    MutexProbe probe;
    ASSERT_EQ(kyr::CreateMutexSem(&probe.mutex), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CreateEventSem(&probe.done, false), kyr::NO_ERROR);

    ASSERT_EQ(kyr::RequestMutexSem(probe.mutex, kyr::SEM_INDEFINITE_WAIT), kyr::NO_ERROR);
    // A time-out of 0 suffices because the owner does not wait. The depth is now 2.
    ASSERT_EQ(kyr::RequestMutexSem(probe.mutex, 0), kyr::NO_ERROR);
    ProbeFromOtherThread(probe);
    EXPECT_EQ(probe.release, kyr::ERROR_ACCESS_DENIED);   // not the owner
    EXPECT_EQ(probe.request, kyr::ERROR_TIMEOUT);

    // Takes the depth from 2 to 1, so the other thread must still time out.
    ASSERT_EQ(kyr::ReleaseMutexSem(probe.mutex), kyr::NO_ERROR);
    ProbeFromOtherThread(probe);
    EXPECT_EQ(probe.request, kyr::ERROR_TIMEOUT);          // still held once

    // Takes the depth from 1 to 0, and now the other thread can get the mutex.
    ASSERT_EQ(kyr::ReleaseMutexSem(probe.mutex), kyr::NO_ERROR);
    ProbeFromOtherThread(probe);
    EXPECT_EQ(probe.request, kyr::NO_ERROR);
    // Nobody holds the mutex any more, so even the former owner is refused.
    EXPECT_EQ(kyr::ReleaseMutexSem(probe.mutex), kyr::ERROR_ACCESS_DENIED);

    kyr::CloseMutexSem(probe.mutex);
    kyr::CloseEventSem(probe.done);
}

// Each test gets a fresh machine directory, so queue names locked in another test's directory
// cannot get in the way.
class QueueTest : public ::testing::Test {
protected:
    kyr::testing::TestMachine machine;
};

// Pairs an order with the request codes in the sequence in which they should be read.
struct OrderCase {
    kyr::QueueOrder order;
    std::vector<uint32_t> readRequests;
};

TEST_F(QueueTest, ElementsComeOutInTheQueueOrder) {
    // Written: request 1 priority 0, 2 priority 5, 3 priority 5, 4 priority 1.
    const OrderCase cases[] = {
        {kyr::QueueOrder::Fifo, {1, 2, 3, 4}},
        {kyr::QueueOrder::Lifo, {4, 3, 2, 1}},
        {kyr::QueueOrder::Priority, {2, 3, 4, 1}},
    };
    for (const OrderCase& test : cases) {
        kyr::HQUEUE queue = nullptr;
        // The same name serves every pass, which works only because the queue is closed at the end
        // of each.
        ASSERT_EQ(kyr::CreateQueue(kQueueName, test.order, &queue), kyr::NO_ERROR);
        // Only the addresses are used; the contents are never read.
        int payload[4];
        const uint32_t priorities[4] = {0, 5, 5, 1};
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_EQ(kyr::WriteQueue(queue, i + 1, 10 * (i + 1), &payload[i], priorities[i]), kyr::NO_ERROR);
        std::vector<uint32_t> read;
        for (int i = 0; i < 4; ++i) {
            uint32_t request = 0, length = 0;
            void* data = nullptr;
            ASSERT_EQ(kyr::ReadQueue(queue, &request, &length, &data, false), kyr::NO_ERROR);
            // Length and address must belong to the same element as the request: request 3 comes
            // with length 30 and the address of payload[2].
            EXPECT_EQ(length, 10 * request);
            EXPECT_EQ(data, &payload[request - 1]);
            read.push_back(request);
        }
        EXPECT_EQ(read, test.readRequests) << static_cast<int>(test.order);
        uint32_t request = 0, length = 0;
        void* data = nullptr;
        // Four elements were written and four read, so a fifth read without waiting finds nothing.
        EXPECT_EQ(kyr::ReadQueue(queue, &request, &length, &data, false), kyr::ERROR_QUE_EMPTY);
        ASSERT_EQ(kyr::CloseQueue(queue), kyr::NO_ERROR);
    }
}

// Also serves as the payload: its own address is sent through the queue and compared on arrival.
struct Writer {
    kyr::HQUEUE queue = nullptr;
    kyr::HEV reading = nullptr;
};

// Writes once the event is posted. It does not post back, because the element's arrival is the
// signal the test waits for.
void WriteWhenReaderWaits(void* argument) {
    auto* writer = static_cast<Writer*>(argument);
    kyr::WaitEventSem(writer->reading, kyr::SEM_INDEFINITE_WAIT);
    kyr::WriteQueue(writer->queue, 4097, 0, writer, 0);
}

TEST_F(QueueTest, WaitingReadGetsTheElementAnotherThreadWrites) {
    Writer writer;
    ASSERT_EQ(kyr::CreateQueue(kQueueName, kyr::QueueOrder::Fifo, &writer.queue), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CreateEventSem(&writer.reading, false), kyr::NO_ERROR);
    kyr::TID tid = 0;
    ASSERT_EQ(kyr::CreateThread(WriteWhenReaderWaits, &writer, 0, &tid), kyr::NO_ERROR);
    // Posted before the read starts, so the write may come before or after the reader blocks; the
    // read must deliver in both cases.
    kyr::PostEventSem(writer.reading);
    uint32_t request = 0, length = 0;
    void* data = nullptr;
    ASSERT_EQ(kyr::ReadQueue(writer.queue, &request, &length, &data, true), kyr::NO_ERROR);
    EXPECT_EQ(request, 4097u);
    EXPECT_EQ(data, &writer);
    kyr::CloseQueue(writer.queue);
    kyr::CloseEventSem(writer.reading);
}

// Creates the queue in a forked process and gives the result of the creation.
kyr::ApiRet CreateInOtherProcess(const char* name) {
    // The pipe carries the child's result code; the child's memory is a copy and cannot be read
    // from here.
    int result[2];
    if (pipe(result) != 0) return 0xFFFFFFFF;
    pid_t child = fork();
    if (child == 0) {
        kyr::HQUEUE queue = nullptr;
        kyr::ApiRet rc = kyr::CreateQueue(name, kyr::QueueOrder::Fifo, &queue);
        ssize_t ignored = write(result[1], &rc, sizeof rc);
        (void)ignored;
        // Ends the child here, so it does not go on with the parent's tests. Its queue is not
        // closed; the end of the process gives up the lock.
        _exit(0);
    }
    // With this end still open, the read below would block for ever if the child died without
    // writing.
    close(result[1]);
    kyr::ApiRet rc = 0xFFFFFFFF;
    // A missing or short answer gives 0xFFFFFFFF, so it cannot pass for the result a test expects.
    if (read(result[0], &rc, sizeof rc) != sizeof rc) rc = 0xFFFFFFFF;
    close(result[0]);
    int status = 0;
    // Once the child has ended, a name it created is free again for the caller.
    waitpid(child, &status, 0);
    return rc;
}

TEST_F(QueueTest, NameBelongsToOneCreatorOnTheMachine) {
    kyr::HQUEUE queue = nullptr;
    ASSERT_EQ(kyr::CreateQueue(kQueueName, kyr::QueueOrder::Fifo, &queue), kyr::NO_ERROR);
    EXPECT_TRUE(std::filesystem::exists(machine.Dir() + "/.run/queues_transsem.lock"));

    EXPECT_EQ(CreateInOtherProcess(kQueueName), kyr::ERROR_QUE_DUPLICATE);
    // The name is folded to lower case for the lock file, so both spellings meet at
    // queues_transsem.lock.
    EXPECT_EQ(CreateInOtherProcess("\\QUEUES\\TRANSSEM"), kyr::ERROR_QUE_DUPLICATE);
    kyr::HQUEUE second = nullptr;
    // Refused inside the owning process too, because the second opening of the file competes for
    // the lock.
    EXPECT_EQ(kyr::CreateQueue(kQueueName, kyr::QueueOrder::Fifo, &second), kyr::ERROR_QUE_DUPLICATE);
    // Another name has another lock file and is not affected.
    EXPECT_EQ(CreateInOtherProcess("\\queues\\other"), kyr::NO_ERROR);

    ASSERT_EQ(kyr::CloseQueue(queue), kyr::NO_ERROR);
    // The lock file still exists at this point; only the lock on it decides.
    EXPECT_EQ(CreateInOtherProcess(kQueueName), kyr::NO_ERROR);
}

TEST_F(QueueTest, NameOutsideTheQueueDirectoryIsRefused) {
    // In order: no prefix, nothing after the prefix, a slash in the name, and a different prefix.
    for (const char* name : {"transsem", "\\queues\\", "\\queues\\a/b", "\\pipes\\transsem"}) {
        kyr::HQUEUE queue = nullptr;
        EXPECT_EQ(kyr::CreateQueue(name, kyr::QueueOrder::Fifo, &queue), kyr::ERROR_INVALID_NAME) << name;
    }
}

// In code page 932 a double-byte character is one character of a queue name: its second byte
// is never folded to lower case nor read as a backslash.
TEST(QueueNames, DoubleByteCharactersKeepNamesApart) {
    kyr::testing::TestMachineOptions options;
    // The pairs below depend on this code page, in which 0x95 starts a double-byte character.
    options.codepage = 932;
    kyr::testing::TestMachine machine(options);
    // Taken byte by byte, 0x41 would be folded to 0x61 and 0x5C would turn into an underscore, so
    // each pair would end up with a single lock file.
    const std::pair<const char*, const char*> cases[] = {
        {"\\queues\\\x95\x61", "\\queues\\\x95\x41"},
        {"\\queues\\\x95\x5C", "\\queues\\\x95_"},
    };
    for (const auto& [first, second] : cases) {
        kyr::HQUEUE one = nullptr, other = nullptr;
        ASSERT_EQ(kyr::CreateQueue(first, kyr::QueueOrder::Fifo, &one), kyr::NO_ERROR);
        // The first queue is still open, so this succeeds only if the two names have different
        // lock files.
        EXPECT_EQ(kyr::CreateQueue(second, kyr::QueueOrder::Fifo, &other), kyr::NO_ERROR);
        // Shows that the first name really is held, and not merely different.
        EXPECT_EQ(CreateInOtherProcess(first), kyr::ERROR_QUE_DUPLICATE);
        kyr::CloseQueue(one);
        // Stays null when the second creation failed, and then there is nothing to close.
        if (other != nullptr) kyr::CloseQueue(other);
    }
}

}  // namespace
