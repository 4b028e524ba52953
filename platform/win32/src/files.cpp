// Win32 files, mappings and folder listings on POSIX descriptors, every
// name through the game path resolver.
#include "winbase.h"

#include "gamepath.h"
#include "handles.h"
#include "logging.h"
#include "utf8.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// An open file behind a HANDLE. It owns fd, so the descriptor closes when the last shared_ptr
// goes: the handle table's, or that of a ReadFile or WriteFile still running in another thread
// when the handle is closed.
struct File : win32::KernelObject
{
    int fd = -1;
    ~File() override
    {
        if (fd >= 0)
            close(fd);
    }
};

// A read-only section of a file. It holds a duplicate descriptor of its own, so the caller may
// close the file handle first and still map views.
struct Mapping : win32::KernelObject
{
    int fd = -1;
    // In bytes. CreateFileMappingW hands out no mapping whose size is zero or beyond the file's
    // size at that moment; MapViewOfFile checks its ranges against it.
    uint64_t size = 0;
    ~Mapping() override
    {
        if (fd >= 0)
            close(fd);
    }
};

// A folder search. FindFirstFileW collects the matching names once, and next is the index of the
// name to try next. A file created later is not listed, and one deleted later is skipped by
// NextEntry.
struct Find : win32::KernelObject
{
    std::string folder;
    std::vector<std::string> names;
    size_t next = 0;
};

// Process lifetime: the views MapViewOfFile returned, with their lengths.
std::mutex g_viewsLock;
// Keyed by view address, because UnmapViewOfFile is given no length and munmap needs one.
std::unordered_map<uintptr_t, size_t> g_views;

// Unlisted errno values become ERROR_INVALID_PARAMETER. EISDIR, which open gives for a folder
// opened for writing, maps to the code OpenFile also returns for a folder opened for reading.
DWORD ErrorFromErrno(int error)
{
    switch (error)
    {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE OpenFile(const char* name, DWORD access, DWORD disposition)
{
    char path[4096];
    if (!ResolveGamePathA(name, path, sizeof(path)))
    {
        LogPrintf(LogLevel::Warning, "CreateFileW: \"%s\" is outside the game root", name);
        return Fail(ERROR_ACCESS_DENIED);
    }
    int flags = O_CLOEXEC;
    const bool read = access & GENERIC_READ;
    const bool write = access & GENERIC_WRITE;
    // With neither right requested the file is opened read-only, so the caller still gets a
    // descriptor that GetFileSize can use.
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition)
    {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write)
            return Fail(ERROR_INVALID_PARAMETER);
        flags |= O_TRUNC;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const int fd = open(path, flags, 0644);
    if (fd < 0)
        return Fail(ErrorFromErrno(errno));
    // open succeeds on a folder with O_RDONLY, so the type has to be checked afterwards. No File
    // owns the descriptor yet, hence the explicit close.
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    auto file = std::make_shared<File>();
    file->fd = fd;
    return win32::InsertHandle(std::move(file));
}

// The added constant is the number of seconds from 1601 to 1970. The Unix epoch itself gives
// 116444736000000000 ticks, split into high 0x019DB1DE and low 0xD53E8000.
FILETIME ToFileTime(const timespec& t)
{
    // 100-ns intervals since 1601-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                           static_cast<uint64_t>(t.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills data for the next listed name that still exists; false at the end.
bool NextEntry(Find& find, LPWIN32_FIND_DATAW data)
{
    while (find.next < find.names.size())
    {
        const std::string& name = find.names[find.next++];
        struct stat info;
        if (stat((find.folder + "/" + name).c_str(), &info) != 0)
            continue;
        std::memset(data, 0, sizeof(*data));
        data->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        data->ftCreationTime = ToFileTime(info.st_ctim);
        data->ftLastAccessTime = ToFileTime(info.st_atim);
        data->ftLastWriteTime = ToFileTime(info.st_mtim);
        // A 5 GiB file gives high 1 and low 0x40000000.
        data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
        data->nFileSizeLow = static_cast<DWORD>(info.st_size);
        const std::wstring wide = win32::ToWide(name.c_str());
        // A name of exactly MAX_PATH characters is refused too, since cFileName needs room for the
        // terminator.
        if (wide.size() >= MAX_PATH)
            continue; // a Windows program cannot name it
        wcscpy_s(data->cFileName, MAX_PATH, wide.c_str());
        return true;
    }
    return false;
}
} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    return OpenFile(win32::ToUtf8(fileName).c_str(), access, disposition);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    return OpenFile(fileName, access, disposition);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    // Cleared first, so the failure paths below report zero bytes, even when a read fails after
    // earlier ones succeeded.
    if (bytesRead)
        *bytesRead = 0;
    // A handle of another kind, such as a Mapping, casts to null and fails like an unknown one.
    const auto file = win32::LookupHandleAs<File>(handle);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped || (!buffer && bytesToRead))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD total = 0;
    // read may return fewer bytes than asked, so the loop runs until the request is filled or the
    // file ends. Asking for 4096 with 1000 left, the first read gives 1000, the next gives 0, and
    // the call succeeds with 1000.
    while (total < bytesToRead)
    {
        const ssize_t n = read(file->fd, static_cast<char*>(buffer) + total, bytesToRead - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0)
            break; // end of file: success with fewer bytes
        total += static_cast<DWORD>(n);
    }
    if (bytesRead)
        *bytesRead = total;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped)
{
    if (bytesWritten)
        *bytesWritten = 0;
    const auto file = win32::LookupHandleAs<File>(handle);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped || (!buffer && bytesToWrite))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytesToWrite)
    {
        const ssize_t n = write(file->fd, static_cast<const char*>(buffer) + total, bytesToWrite - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (bytesWritten)
        *bytesWritten = total;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh)
{
    const auto file = win32::LookupHandleAs<File>(handle);
    struct stat info;
    if (!file || fstat(file->fd, &info) != 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    // The high part is optional; without it the caller sees the size modulo 4 GiB.
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(NO_ERROR); // INVALID_FILE_SIZE may be a real low part
    return static_cast<DWORD>(size);
}

HANDLE CreateFileMappingW(HANDLE handle, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxSizeHigh,
                          DWORD maxSizeLow, LPCWSTR name)
{
    const auto file = win32::LookupHandleAs<File>(handle);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The low byte carries the page protection; higher bits such as SEC_COMMIT are ignored. A null
    // name and an empty one both count as unnamed.
    if ((protect & 0xFF) != PAGE_READONLY || (name && *name))
    {
        LogPrintf(LogLevel::Error, "CreateFileMappingW: only unnamed read-only mappings are supported");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    struct stat info;
    if (fstat(file->fd, &info) != 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    // Zero in both halves means the whole file. For a 10000-byte file, 0 becomes 10000, 4096 stays
    // 4096, and 20000 fails with ERROR_ACCESS_DENIED.
    uint64_t size = (static_cast<uint64_t>(maxSizeHigh) << 32) | maxSizeLow;
    if (size == 0)
        size = fileSize;
    if (size == 0 || size > fileSize)
    {
        // An empty file cannot be mapped, and a read-only mapping cannot
        // grow its file.
        SetLastError(size == 0 ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto mapping = std::make_shared<Mapping>();
    // The duplicate shares its file position with the original descriptor, which does not matter
    // here because mmap takes an explicit offset.
    mapping->fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    mapping->size = size;
    if (mapping->fd < 0)
    {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    return win32::InsertHandle(std::move(mapping));
}

// The view stays valid after the mapping and file handles are closed, because mmap keeps its own
// reference to the file. It lasts until UnmapViewOfFile.
LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    const auto mapping = win32::LookupHandleAs<Mapping>(handle);
    if (!mapping)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset. Testing offset against size first keeps the subtraction
    // from wrapping. With size 10000 and 4096-byte pages, offset 8192 allows up to 1808 bytes and
    // offset 12288 is refused.
    if (access != FILE_MAP_READ || offset % page != 0 || offset >= mapping->size ||
        bytes > mapping->size - offset)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero bytes means up to the end of the mapping. As offset is below size, the length is at
    // least 1, and mmap rejects a length of 0.
    const size_t length = bytes ? bytes : static_cast<size_t>(mapping->size - offset);
    void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, mapping->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED)
    {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_viewsLock);
    g_views[reinterpret_cast<uintptr_t>(view)] = length;
    return view;
}

BOOL UnmapViewOfFile(LPCVOID base)
{
    size_t length;
    {
        // The entry goes before munmap runs. Once the range is free, another thread's mmap may
        // return the same address, and its new entry must not be the one erased here. base has to
        // be the exact address MapViewOfFile returned.
        std::lock_guard<std::mutex> lock(g_viewsLock);
        const auto found = g_views.find(reinterpret_cast<uintptr_t>(base));
        if (found == g_views.end())
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        length = found->second;
        g_views.erase(found);
    }
    munmap(const_cast<void*>(base), length);
    return TRUE;
}

// Splits the pattern at its last separator, lists the folder and fills data with the first match.
// "Data\Maps\*.map" gives "Data/Maps/" and "*.map". Wildcards work in the last part alone, since
// the folder part is resolved as a plain path.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (!pattern || !data)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string text = win32::ToUtf8(pattern);
    for (char& c : text)
        c = c == '\\' ? '/' : c;
    const size_t slash = text.find_last_of('/');
    const std::string folderPart = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    const std::string given = slash == std::string::npos ? text : text.substr(slash + 1);
    // Only '*' and '?' are wild on Windows, and "*.*" also matches names
    // without a dot.
    std::string namePattern;
    // "[[]" is a bracket set holding just '[', so fnmatch takes it literally: "a[1]*" becomes
    // "a[[]1]*" and matches "a[1].txt".
    for (const char c : given)
        namePattern += c == '[' ? std::string("[[]") : std::string(1, c);
    if (namePattern == "*.*")
        namePattern = "*";
    if (namePattern.empty())
        return Fail(ERROR_FILE_NOT_FOUND);
    char folder[4096];
    if (!ResolveGamePathA(folderPart.empty() ? "/" : folderPart.c_str(), folder, sizeof(folder)))
        return Fail(ERROR_ACCESS_DENIED);

    auto find = std::make_shared<Find>();
    find->folder = folder;
    if (DIR* dir = opendir(folder))
    {
        while (const dirent* entry = readdir(dir))
        {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (fnmatch(namePattern.c_str(), entry->d_name, FNM_CASEFOLD | FNM_NOESCAPE) == 0)
                find->names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    else
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // Reached with no match at all, or with matches that vanished since the listing; the Find is
    // then dropped without ever having a handle.
    if (!NextEntry(*find, data))
        return Fail(ERROR_FILE_NOT_FOUND);
    return win32::InsertHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data)
{
    const auto find = win32::LookupHandleAs<Find>(handle);
    if (!find || !data)
    {
        SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!NextEntry(*find, data))
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

// The type check comes first because CloseHandle accepts a handle of any kind and would close an
// open file.
BOOL FindClose(HANDLE handle)
{
    if (!win32::LookupHandleAs<Find>(handle))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}
