// The layer's kernel object table: the HANDLE values of events, threads,
// files and mappings. Private to platform/win32.
#pragma once

#include "wintypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace win32
{
struct KernelObject
{
    virtual ~KernelObject() = default;
};

// An object that waits can be satisfied by. All waitable state is guarded
// by WaitLock(); every change that may satisfy a wait notifies WaitSignal().
struct Waitable : KernelObject
{
    bool signalled = false;
    bool manualReset = true;
    // Called outside the wait lock by a waiter that this object satisfied,
    // before its wait returns (a thread is joined there).
    virtual void Waited() {}
};
std::mutex& WaitLock();
std::condition_variable& WaitSignal();

// Handles are small, nonzero multiples of 4, never reused while the
// process runs (a stale handle fails instead of naming another object).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T> std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
} // namespace win32
