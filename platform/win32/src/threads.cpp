// Threads on POSIX threads, and the clocks.
#include "winbase.h"

#include "handles.h"
#include "logging.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
// A thread's handle is signalled only once everything the thread runs on
// its way out has run, and a wait that it satisfies joins it: when the
// wait returns, the thread no longer runs. Thread-exit code of the
// libraries (EGL's eglReleaseThread among them) would otherwise still run
// while the waiter goes on to free what it uses, or ends the process.
struct Thread : win32::Waitable
{
    DWORD exitCode = STILL_ACTIVE;
    // Written by CreateThread before it hands out the handle.
    pthread_t posix{};
    bool started = false;
    std::mutex joinLock;
    bool joined = false;

    void Waited() override
    {
        std::lock_guard<std::mutex> lock(joinLock);
        if (started && !joined)
            joined = pthread_join(posix, nullptr) == 0;
    }
    // A thread nobody waited for gives back its resources by itself.
    ~Thread() override
    {
        if (started && !joined)
            pthread_detach(posix);
    }
};

struct StartBlock
{
    std::shared_ptr<Thread> thread;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    DWORD id;
};

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;
thread_local DWORD t_exitCode = 0;

// Marks the thread finished on every way out (return or ExitThread). It is
// the thread's first thread-local object with a destructor, so it is
// destroyed after all the others (those of the libraries included).
struct FinishGuard
{
    std::shared_ptr<Thread> thread;
    ~FinishGuard()
    {
        if (!thread)
            return;
        {
            std::lock_guard<std::mutex> lock(win32::WaitLock());
            thread->exitCode = t_exitCode;
            thread->signalled = true;
        }
        win32::WaitSignal().notify_all();
    }
};
thread_local FinishGuard t_finish;

void* ThreadMain(void* raw)
{
    StartBlock* block = static_cast<StartBlock*>(raw);
    t_threadId = block->id;
    t_finish.thread = std::move(block->thread);
    const LPTHREAD_START_ROUTINE start = block->start;
    const LPVOID parameter = block->parameter;
    delete block;
    t_exitCode = start(parameter);
    return nullptr;
}

int64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId)
{
    if (!start)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & CREATE_SUSPENDED)
    {
        LogPrintf(LogLevel::Error, "CreateThread: CREATE_SUSPENDED is not supported");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    auto* block = new StartBlock{thread, start, parameter, g_nextThreadId.fetch_add(1)};
    const DWORD id = block->id;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, stackSize < static_cast<SIZE_T>(PTHREAD_STACK_MIN)
                                                   ? static_cast<SIZE_T>(PTHREAD_STACK_MIN)
                                                   : stackSize);
    // The handle exists before the thread runs, so that the thread may
    // already be waited on when CreateThread returns.
    HANDLE handle = win32::InsertHandle(thread);
    pthread_t posixThread;
    const int error = pthread_create(&posixThread, &attributes, ThreadMain, block);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        delete block;
        CloseHandle(handle);
        LogPrintf(LogLevel::Error, "CreateThread: %s", std::strerror(error));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->posix = posixThread;
    thread->started = true;
    if (threadId)
        *threadId = id;
    return handle;
}

void ExitThread(DWORD exitCode)
{
    t_exitCode = exitCode;
    pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE thread, DWORD)
{
    if (!win32::LookupHandle(thread))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    LogPrintf(LogLevel::Error, "TerminateThread: not supported; stop the thread cooperatively");
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    const auto thread = win32::LookupHandleAs<Thread>(handle);
    if (!thread || !exitCode)
    {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(win32::WaitLock());
    *exitCode = thread->signalled ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
        sched_yield();
    else if (milliseconds == INFINITE)
        for (;;)
            pause();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    count->QuadPart = MonotonicNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000;
    return TRUE;
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}
ULONGLONG GetTickCount64()
{
    return static_cast<ULONGLONG>(MonotonicNanoseconds() / 1000000);
}
