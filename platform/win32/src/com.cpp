// COM basics: per-thread initialisation counts and the class table.
#include "objbase.h"

#include "logging.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// Maps class ids to creation functions and creates objects through that table. Registration adds
// or replaces entries, revocation removes them, and CoCreateInstance looks one up once it has
// checked that COM is initialised. That check combines per-thread counts with one process-wide
// counter, so CoInitializeEx and CoUninitialize must be balanced on each thread.
struct ClassTable
{
    std::mutex lock;
    std::vector<std::pair<CLSID, CoClassCreateFn>> classes;
};

// Process lifetime; never destroyed, so that libraries revoking their
// classes from static destructors find it.
ClassTable& Classes()
{
    static ClassTable* table = new ClassTable;
    return *table;
}

thread_local int t_initCount = 0;
thread_local DWORD t_initMode = 0;
// Counts threads, not calls: it moves only on a thread's first successful CoInitializeEx and its
// last CoUninitialize.
std::atomic<int> g_multithreadedInits{0};

DWORD ModeOf(DWORD coInit)
{
    return coInit & COINIT_APARTMENTTHREADED;
}
} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit)
{
    const DWORD mode = ModeOf(coInit);
    if (t_initCount > 0)
    {
        // A refused call adds no count, so it must not be paired with CoUninitialize.
        if (mode != t_initMode)
            return RPC_E_CHANGED_MODE;
        ++t_initCount;
        return S_FALSE;
    }
    t_initCount = 1;
    t_initMode = mode;
    if (mode == COINIT_MULTITHREADED)
        ++g_multithreadedInits;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    if (t_initCount == 0)
        return;
    if (--t_initCount == 0 && t_initMode == COINIT_MULTITHREADED)
        --g_multithreadedInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // A thread that never initialised may still create objects while some other thread holds a
    // multithreaded initialisation.
    if (t_initCount == 0 && g_multithreadedInits.load() == 0)
        return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    CoClassCreateFn create = nullptr;
    {
        ClassTable& table = Classes();
        std::lock_guard<std::mutex> lock(table.lock);
        for (const auto& entry : table.classes)
            if (entry.first == clsid)
                create = entry.second;
    }
    if (!create)
        return REGDB_E_CLASSNOTREG;
    // Runs after the table lock is released: the mutex is not recursive, so a creation function
    // that creates, registers or revokes classes would otherwise deadlock.
    const HRESULT hr = create(riid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes)
{
    // A zero-byte request becomes one byte, so null means only that allocation failed.
    return std::malloc(bytes ? bytes : 1);
}
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes)
{
    return std::realloc(block, bytes ? bytes : 1);
}
void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}

HRESULT CoRegisterClassFactoryFn(REFCLSID clsid, CoClassCreateFn create)
{
    if (!create)
        return E_INVALIDARG;
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> lock(table.lock);
    for (auto& entry : table.classes)
        if (entry.first == clsid)
        {
            // Replacing in place keeps at most one entry per class id, which lets the revoke
            // function stop at its first match.
            entry.second = create;
            return S_OK;
        }
    table.classes.emplace_back(clsid, create);
    return S_OK;
}

HRESULT CoRevokeClassFactoryFn(REFCLSID clsid)
{
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> lock(table.lock);
    for (auto it = table.classes.begin(); it != table.classes.end(); ++it)
        if (it->first == clsid)
        {
            table.classes.erase(it);
            return S_OK;
        }
    return S_FALSE;
}
