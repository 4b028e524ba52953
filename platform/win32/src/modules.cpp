// LoadLibrary and GetProcAddress on dlopen: "name.dll" is "libname.so"
// beside the executable.
#include "winbase.h"

#include "logging.h"
#include "utf8.h"

#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// Process lifetime: the handles LoadLibrary returned, with their counts.
std::mutex g_modulesLock;
// The caller must hold g_modulesLock. The map is allocated once and not destroyed, so a static
// destructor that frees a module during exit still finds it alive.
std::unordered_map<void*, int>& Loaded()
{
    static auto* loaded = new std::unordered_map<void*, int>;
    return *loaded;
}

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;)
    {
        // readlink cuts silently and adds no terminator. A result that fills the buffer may
        // therefore be cut, and is read again with twice the room; a shorter one is complete, and
        // its length is passed on explicitly.
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        // Ends the doubling once a buffer of more than 1 MiB has been filled as well; an empty
        // string means the path is unknown.
        if (buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// "Folder\\Tavmor.DLL" -> "libTavmor.so"; "" for an unusable name.
std::string SharedObjectName(const std::string& given)
{
    // Both separators count, since callers pass Windows paths. The folder part is dropped and
    // plays no part in the search.
    const size_t slash = given.find_last_of("/\\");
    std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        return {};
    if (base.size() > 3 && strcasecmp(base.c_str() + base.size() - 3, ".so") == 0)
        return base; // already the Linux name
    // No extension means ".dll"; another extension is no module here.
    const size_t dot = base.find_last_of('.');
    // "Tavmor" and "Tavmor.dll" both become "libTavmor.so", while "Tavmor.ocx" gives an empty name
    // and Load refuses it.
    if (dot != std::string::npos)
    {
        if (strcasecmp(base.c_str() + dot, ".dll") != 0)
            return {};
        base.erase(dot);
    }
    return "lib" + base + ".so";
}

// The file in folder whose name equals name ignoring case (exact first).
std::string FindIgnoringCase(const std::string& folder, const std::string& name)
{
    const std::string exact = folder + "/" + name;
    if (access(exact.c_str(), F_OK) == 0)
        return exact;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::string match;
    while (const dirent* entry = readdir(dir))
    {
        // Of several names that differ only in case, the smallest in byte order wins, so the
        // choice does not depend on the order in which readdir lists them.
        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (match.empty() || match > entry->d_name))
            match = entry->d_name;
    }
    closedir(dir);
    return match.empty() ? std::string() : folder + "/" + match;
}

// Turns the name into a file beside the executable, opens it and counts the handle. Each failure
// logs its own reason, but callers see ERROR_MOD_NOT_FOUND for all of them.
HMODULE Load(const std::string& given)
{
    const std::string name = SharedObjectName(given);
    if (name.empty())
    {
        LogPrintf(LogLevel::Error, "LoadLibrary: \"%s\" is not a module name", given.c_str());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string path = FindIgnoringCase(Win32ExecutableFolder(), name);
    if (path.empty())
    {
        LogPrintf(LogLevel::Error, "LoadLibrary: %s not found in %s", name.c_str(), Win32ExecutableFolder());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Done before the lock is taken: the module's constructors run inside dlopen and may call
    // LoadLibrary, which would block on the non-recursive mutex.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        LogPrintf(LogLevel::Error, "LoadLibrary: %s", dlerror());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_modulesLock);
    // dlopen returns the same handle for a library that is already open, so two loads give one
    // entry with count 2, and it takes two FreeLibrary calls to remove it.
    ++Loaded()[handle];
    return reinterpret_cast<HMODULE>(handle);
}

// Tests the handle against the map before it reaches dlsym or dlinfo, which must not be given an
// arbitrary pointer. Null is not in the map, because Load stores only successful handles.
bool IsLoaded(HMODULE module)
{
    std::lock_guard<std::mutex> lock(g_modulesLock);
    return Loaded().count(reinterpret_cast<void*>(module)) != 0;
}

// Shared by the W and A forms. A null module means the executable; another handle must be one that
// LoadLibrary returned and that is still counted.
template <typename C> DWORD CopyModulePath(HMODULE module, C* out, DWORD size)
{
    std::string path;
    if (!module)
    {
        path = ExecutablePath();
    }
    else if (IsLoaded(module))
    {
        link_map* map = nullptr;
        if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
            path = map->l_name;
    }
    else
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (path.empty() || !out || size == 0)
    {
        SetLastError(path.empty() ? ERROR_MOD_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1)
        text = path;
    else
        text = win32::ToWide(path.c_str());
    // Equal length is already too long because of the terminator. A 10-character path with size 10
    // stores 9 characters and returns 10 with ERROR_INSUFFICIENT_BUFFER; with size 11 it fits and
    // also returns 10, so the return value must be compared with size.
    if (text.size() >= size)
    {
        std::memcpy(out, text.data(), (size - 1) * sizeof(C));
        out[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(C));
    return static_cast<DWORD>(text.size());
}
} // namespace

const char* Win32ExecutableFolder()
{
    // Worked out on the first call and kept, so the returned pointer stays valid between calls.
    // "/opt/x/app" gives "/opt/x", "/app" gives "/", and an unknown path gives ".".
    static const std::string folder = []
    {
        std::string path = ExecutablePath();
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    }();
    return folder.c_str();
}

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (!fileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(fileName);
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (!fileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(win32::ToUtf8(fileName));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!procName || !IsLoaded(module))
    {
        SetLastError(procName ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(reinterpret_cast<void*>(module), procName);
    if (!symbol)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC function;
    static_assert(sizeof(function) == sizeof(symbol));
    // Copies the bits because C++ does not guarantee a cast from an object pointer to a function
    // pointer; the assertion above makes sure that both have the same size.
    std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

// Undoes one LoadLibrary: one count is taken off and one dlclose is made, matching the one dlopen
// per load. The entry goes with the last count, after which GetProcAddress refuses the handle.
BOOL FreeLibrary(HMODULE module)
{
    void* handle = reinterpret_cast<void*>(module);
    {
        std::lock_guard<std::mutex> lock(g_modulesLock);
        const auto found = Loaded().find(handle);
        if (found == Loaded().end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--found->second == 0)
            Loaded().erase(found);
    }
    // Outside the lock: the module's static destructors may call back in.
    if (dlclose(handle) != 0)
    {
        LogPrintf(LogLevel::Error, "FreeLibrary: %s", dlerror());
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    return CopyModulePath(module, fileName, size);
}
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    return CopyModulePath(module, fileName, size);
}
