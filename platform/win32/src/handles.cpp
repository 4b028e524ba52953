/*
 * Maps HANDLE values to shared kernel objects and keeps the last error code. Creating code
 * registers an object with InsertHandle, and calls that take a handle fetch it with LookupHandle.
 * CloseHandle removes the table's reference, so an object in use elsewhere lives on until its last
 * user lets go.
 */
#include "handles.h"

#include "winbase.h"

#include <atomic>
#include <unordered_map>

namespace win32
{
namespace
{
// Process lifetime.
struct HandleTable
{
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x100;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable; // outlives static destructors of other objects
    return *table;
}

// One value per thread, so a failure in one thread does not overwrite the code another is about to
// read.
thread_local DWORD t_lastError = 0;
} // namespace

std::mutex& WaitLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::condition_variable& WaitSignal()
{
    static std::condition_variable* signal = new std::condition_variable;
    return *signal;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    const uintptr_t value = table.next;
    // Values run 0x100, 0x104, 0x108 and so on.
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Returns null for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    const auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}
} // namespace win32

DWORD GetLastError()
{
    return win32::t_lastError;
}
void SetLastError(DWORD error)
{
    win32::t_lastError = error;
}

BOOL CloseHandle(HANDLE handle)
{
    win32::HandleTable& table = win32::Table();
    std::shared_ptr<win32::KernelObject> object;
    {
        std::lock_guard<std::mutex> lock(table.lock);
        const auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (found == table.objects.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(found->second);
        table.objects.erase(found);
    }
    // The object is destroyed here, outside the table lock, unless a
    // running thread or a wait still holds it.
    object.reset();
    return TRUE;
}
