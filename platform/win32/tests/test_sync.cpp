/*
 * Exercises critical sections, events, threads, waits, clocks and interlocked operations, from the
 * test thread and from helper threads. The helpers are lambdas without captures, so that they
 * convert to a plain thread function; what they need comes through the single pointer argument,
 * often a struct on the test's own stack. A test must therefore see its helper finish before it
 * returns. States that should be unset are polled with a zero or short timeout, while many waits
 * on helpers allow 5000 ms, so that a lost wake-up shows as a failure and not as a hang.
 */
#include "windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace
{
// Uses the steady clock, so a change of the system time cannot distort the result. The cast drops
// fractions: 59.9 ms gives 59.
DWORD ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count());
}

TEST(Sync, CriticalSectionsAreReentrantAndExclusive)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); // the owner may enter again
    EXPECT_TRUE(TryEnterCriticalSection(&cs));

    struct Shared
    {
        CRITICAL_SECTION* cs;
        // -1 is neither TRUE nor FALSE, so a helper that never stored its result fails the check.
        std::atomic<int> tried{-1};
    } shared{&cs};
    auto tryFromOther = [](LPVOID p) -> DWORD
    {
        auto* s = static_cast<Shared*>(p);
        s->tried = TryEnterCriticalSection(s->cs);
        // Gives back what the try took, so the section is free again when the test deletes it.
        if (s->tried)
            LeaveCriticalSection(s->cs);
        return 0;
    };
    HANDLE other = CreateThread(nullptr, 0, tryFromOther, &shared, 0, nullptr);
    // The helper uses shared and cs, which live in this frame, so it must have ended before the
    // test goes on.
    ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(shared.tried, FALSE); // held three times by this thread
    CloseHandle(other);

    // A Leave from a thread that does not hold the lock changes nothing.
    auto leaveFromOther = [](LPVOID p) -> DWORD
    {
        LeaveCriticalSection(static_cast<Shared*>(p)->cs);
        return 0;
    };
    other = CreateThread(nullptr, 0, leaveFromOther, &shared, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    CloseHandle(other);
    other = CreateThread(nullptr, 0, tryFromOther, &shared, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(shared.tried, FALSE);
    CloseHandle(other);

    // Three entries need three leaves; after two, the section would still belong to this thread.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    other = CreateThread(nullptr, 0, tryFromOther, &shared, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(shared.tried, TRUE);
    CloseHandle(other);
    DeleteCriticalSection(&cs);
}

TEST(Sync, CountersUnderACriticalSection)
{
    struct Shared
    {
        CRITICAL_SECTION cs;
        long counter = 0;
    } shared;
    InitializeCriticalSection(&shared.cs);
    auto work = [](LPVOID p) -> DWORD
    {
        auto* s = static_cast<Shared*>(p);
        for (int i = 0; i < 10000; ++i)
        {
            // The counter is a plain long, so only the section keeps increments from getting lost.
            // Entering twice also checks that the first Leave does not yet let another thread in.
            EnterCriticalSection(&s->cs);
            EnterCriticalSection(&s->cs);
            ++s->counter;
            LeaveCriticalSection(&s->cs);
            LeaveCriticalSection(&s->cs);
        }
        return 7;
    };
    HANDLE threads[4];
    for (HANDLE& t : threads)
        t = CreateThread(nullptr, 0, work, &shared, 0, nullptr);
    // Once all four threads have ended, the counter can be read without the lock: 4 times 10000 is
    // 40000.
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 40000);
    for (HANDLE t : threads)
    {
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, 7u);
        EXPECT_TRUE(CloseHandle(t));
    }
    DeleteCriticalSection(&shared.cs);
}

TEST(Sync, AutoResetReleasesOneWaitManualResetStaysSet)
{
    // The second argument chooses manual reset, the third the initial state.
    HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT); // consumed

    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // still set
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    HANDLE initiallySet = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
    // Named events are refused with a null handle.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"named"), nullptr);
    for (HANDLE h : {automatic, manual, initiallySet})
        EXPECT_TRUE(CloseHandle(h));
    // No handle is created between the close and these calls, so the old value cannot have been
    // given out again.
    EXPECT_FALSE(SetEvent(automatic)); // closed
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_FAILED);
}

TEST(Sync, AnEventWakesAWaiterOnAnotherThread)
{
    struct Shared
    {
        HANDLE go;
        HANDLE done;
    } shared{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    auto worker = [](LPVOID p) -> DWORD
    {
        auto* s = static_cast<Shared*>(p);
        // On a failed wait done stays unset, so the failure shows up in the test's wait on it.
        if (WaitForSingleObject(s->go, INFINITE) != WAIT_OBJECT_0)
            return 1;
        SetEvent(s->done);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, worker, &shared, 0, nullptr);
    // The worker cannot set done before go is set, whether or not it has started yet.
    EXPECT_EQ(WaitForSingleObject(shared.done, 50), WAIT_TIMEOUT);
    // If the worker is not waiting yet, the event stays set until it does, so the wake-up is not
    // lost.
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(shared.done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // A thread handle stays signalled once the thread has ended.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    for (HANDLE h : {shared.go, shared.done, thread})
        CloseHandle(h);
}

TEST(Sync, WaitAnyAndWaitAllWithTimeouts)
{
    // Events 0 and 2 reset automatically; event 1 is manual.
    HANDLE events[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 60), WAIT_TIMEOUT);
    // The limit is a little below the 60 ms asked for, to allow for rounding and timer steps.
    EXPECT_GE(ElapsedMs(start), 55u);

    // Set in falling order, so that the result below shows the choice going by index and not by
    // which was set first. Event 2 stays set, since a wait-any takes only the event it returns.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1); // lowest index first
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1); // manual: still set

    // Wait-all: two of three set is not enough, and takes nothing.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 40), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 35u);
    EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_OBJECT_0); // not consumed by the failed wait-all
    // The check above consumed event 2. Setting it again leaves event 0 as the only one missing.
    SetEvent(events[2]);

    // The last one set from another thread completes the wait-all and
    // consumes the auto-reset events only.
    auto setLater = [](LPVOID p) -> DWORD
    {
        // Gives the test thread time to block first; if it is late, the wait-all ends the same
        // way.
        Sleep(30);
        SetEvent(static_cast<HANDLE>(p));
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, setLater, events[0], 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_TIMEOUT);

    // A thread handle among events: wait-any returns it when it ends.
    HANDLE mixed[2] = {events[0], thread};
    // Event 0 must be unset here, or its lower index would be returned in place of the thread's.
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 5000), WAIT_OBJECT_0 + 1);

    // Bad arguments.
    HANDLE twice[2] = {events[0], events[0]};
    // A wait-all refuses the same handle twice.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
    // The count has to be refused before the array is read, because events holds only three
    // handles.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, events, FALSE, 0), WAIT_FAILED);
    for (HANDLE h : events)
        CloseHandle(h);
    CloseHandle(thread);
}

TEST(Sync, ThreadsIdsExitCodesAndTheirLimits)
{
    struct Shared
    {
        DWORD id = 0;
        HANDLE release;
    } shared{0, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    auto worker = [](LPVOID p) -> DWORD
    {
        auto* s = static_cast<Shared*>(p);
        // Written before the worker's wait and read by the test only after the thread has ended,
        // so it needs no atomic.
        s->id = GetCurrentThreadId();
        WaitForSingleObject(s->release, INFINITE);
        // ExitThread does not return, so the lambda needs no return statement; 42 becomes the exit
        // code.
        ExitThread(42);
    };
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 64 * 1024, worker, &shared, 0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    // The worker is held back by release, so it has no exit code yet.
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The refusal must leave the thread running: it later ends with its own 42, not with the 1
    // passed here.
    EXPECT_FALSE(TerminateThread(thread, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    SetEvent(shared.release);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(shared.id, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_NE(GetCurrentThreadId(), 0u);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // A suspended start is refused with a null handle, so no thread is left to wait for.
    EXPECT_EQ(CreateThread(nullptr, 0, worker, &shared, CREATE_SUSPENDED, nullptr), nullptr);
    CloseHandle(thread);
    CloseHandle(shared.release);
}

// What a thread runs on its way out (thread-local destructors, where the
// GL layer lets go of EGL's per-thread state) has run when a wait on its
// handle returns; before, the waiter could free or end the process under it.
struct SSlowThreadExit
{
    // Stays null in a thread that does not set it, where the destructor then returns at once.
    std::atomic<bool>* done = nullptr;
    ~SSlowThreadExit()
    {
        if (!done)
            return;
        // The delay comes before the store, so a wait that returns too early still finds done
        // false.
        Sleep(100);
        *done = true;
    }
};
// Each thread has its own; the worker's first use arranges for the destructor to run at the end of
// that thread.
thread_local SSlowThreadExit t_slowExit;

TEST(Sync, WaitingForAThreadWaitsForItsThreadLocalDestructors)
{
    std::atomic<bool> done{false};
    auto worker = [](LPVOID p) -> DWORD
    {
        // The worker itself does not set the flag, so a true value proves that the destructor ran.
        t_slowExit.done = static_cast<std::atomic<bool>*>(p);
        return 7;
    };
    HANDLE thread = CreateThread(nullptr, 0, worker, &done, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(done);
    // A second wait on the joined thread is satisfied at once.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
    // A thread whose handle is closed unwaited ends by itself.
    done = false;
    CloseHandle(CreateThread(nullptr, 0, worker, &done, 0, nullptr));
    // Without a handle only the flag can be watched, for at most 500 times 10 ms. The flag lives
    // in this frame, so the thread must be done with it before the test returns.
    for (int i = 0; i < 500 && !done; ++i)
        Sleep(10);
    EXPECT_TRUE(done);
}

TEST(Sync, ClocksAndInterlocked)
{
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    const DWORD ticks = GetTickCount();
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // The counter runs in units of its own frequency, so the difference divided by the frequency
    // gives seconds.
    const double seconds =
        static_cast<double>(after.QuadPart - before.QuadPart) / static_cast<double>(frequency.QuadPart);
    EXPECT_GE(seconds, 0.019);
    EXPECT_LT(seconds, 5.0);
    // The unsigned difference stays right even when the tick count wraps between the two reads.
    EXPECT_GE(GetTickCount() - ticks, 19u);

    LONG volatile value = 5;
    // Increment and decrement return the new value; the exchanges return the old one.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    // The comparand 8 does not match 9, so nothing is stored. Both compare-exchanges return 9, and
    // only the value afterwards tells them apart.
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
}
} // namespace
