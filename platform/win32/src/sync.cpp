// Critical sections, events and the waits on events and threads.
#include "winbase.h"

#include "handles.h"
#include "logging.h"

#include <chrono>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace
{
// A recursive POSIX mutex: glibc checks its owner on unlock, so a Leave
// from a thread that does not hold it is reported instead of corrupting it.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(pthread_mutex_t) <= 8);

// The mutex lives in the caller's own storage, so it is valid only between
// InitializeCriticalSection and DeleteCriticalSection.
pthread_mutex_t* MutexOf(LPCRITICAL_SECTION cs)
{
    return reinterpret_cast<pthread_mutex_t*>(cs->opaque);
}

// Adds no members; as a type of its own it lets ChangeEvent look up events apart from other
// waitable objects such as threads.
struct Event : win32::Waitable
{
};

HANDLE MakeEvent(BOOL manualReset, BOOL initialState, bool named)
{
    if (named)
    {
        LogPrintf(LogLevel::Error, "CreateEventW: named events are not supported");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return win32::InsertHandle(std::move(event));
}

BOOL ChangeEvent(HANDLE handle, bool signalled)
{
    const auto event = win32::LookupHandleAs<Event>(handle);
    if (!event)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        // Changing the flag under the wait lock keeps a waiter from missing it between its check
        // and going to sleep.
        std::lock_guard<std::mutex> lock(win32::WaitLock());
        event->signalled = signalled;
    }
    // All waits share one condition variable, so waking a single waiter could pick one that waits
    // for another object. Clearing the flag can satisfy no wait and needs no wake-up.
    if (signalled)
        win32::WaitSignal().notify_all();
    return TRUE;
}
} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The owner may enter again, and must leave once per entry before another thread gets in.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(cs), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD)
{
    InitializeCriticalSection(cs);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    pthread_mutex_lock(MutexOf(cs));
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    // Succeeds for the thread that already holds the lock too, and then counts as one more entry
    // to leave.
    return pthread_mutex_trylock(MutexOf(cs)) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    if (pthread_mutex_unlock(MutexOf(cs)) != 0)
        LogPrintf(LogLevel::Error, "LeaveCriticalSection: the calling thread does not hold the lock");
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    if (pthread_mutex_destroy(MutexOf(cs)) != 0)
        LogPrintf(LogLevel::Error, "DeleteCriticalSection: the lock is still held");
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    // A null or empty name counts as unnamed.
    return MakeEvent(manualReset, initialState, name && *name);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return MakeEvent(manualReset, initialState, name && *name);
}

BOOL SetEvent(HANDLE event)
{
    return ChangeEvent(event, true);
}
BOOL ResetEvent(HANDLE event)
{
    return ChangeEvent(event, false);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Shared ownership keeps the objects alive for the whole wait, even if another thread closes a
    // handle meanwhile.
    std::vector<std::shared_ptr<win32::Waitable>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i)
    {
        auto object = win32::LookupHandleAs<win32::Waitable>(handles[i]);
        if (!object)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (waitAll)
        {
            // Compares the objects, not the handle values. Only a wait for all refuses duplicates;
            // a wait for any accepts them and reports the lowest index.
            for (const auto& earlier : objects)
                if (earlier == object)
                {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
        }
        objects.push_back(std::move(object));
    }

    // Returns the index that satisfied the wait (consuming auto-reset
    // objects), or -1. Caller holds the wait lock.
    auto trySatisfy = [&]() -> int
    {
        if (waitAll)
        {
            // Checks everything before resetting anything: with A signalled and B not, the result
            // is -1 and A stays signalled for other waiters.
            for (const auto& o : objects)
                if (!o->signalled)
                    return -1;
            for (const auto& o : objects)
                if (!o->manualReset)
                    o->signalled = false;
            return 0;
        }
        // The lowest signalled index wins and only that object is consumed: if objects 1 and 2 of
        // three are signalled, the result is 1 and object 2 stays signalled.
        for (size_t i = 0; i < objects.size(); ++i)
        {
            if (objects[i]->signalled)
            {
                if (!objects[i]->manualReset)
                    objects[i]->signalled = false;
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    // Fixed once, because every event set anywhere wakes this wait, and a timeout restarted on
    // each wake-up might never run out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int index = -1;
    {
        std::unique_lock<std::mutex> lock(win32::WaitLock());
        for (;;)
        {
            // Runs before any sleep, so a timeout of 0 polls once and an object already signalled
            // returns at once.
            index = trySatisfy();
            if (index >= 0 || milliseconds == 0)
                break;
            if (milliseconds == INFINITE)
                win32::WaitSignal().wait(lock);
            else if (win32::WaitSignal().wait_until(lock, deadline) == std::cv_status::timeout)
            {
                // An object may have been signalled just as the time ran out; the lock is held
                // again here, so one last check catches it.
                index = trySatisfy();
                break;
            }
        }
    }
    if (index < 0)
        return WAIT_TIMEOUT;
    // Runs after the wait lock is released: for a thread, Waited joins it and can block, while
    // other threads need that lock to set events or finish.
    if (waitAll)
        for (const auto& o : objects)
            o->Waited();
    else
        objects[static_cast<size_t>(index)]->Waited();
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
