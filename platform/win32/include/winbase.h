// Kernel-side Win32 as this system calls it: last error, critical sections,
// events, threads and waits, timers, interlocked operations, modules, local
// memory, text conversion, the command line, files and message boxes.
// Backed by POSIX threads, dlopen and SDL (message boxes).
#pragma once

#include "wintypes.h"
#include "winerror.h"
#include "crtsecure.h"

// Per-thread last error, as on Windows. Every function here that fails
// sets it.
DWORD GetLastError();
void SetLastError(DWORD error);

// Critical sections: recursive locks. The storage is the caller's; the lock
// lives in it from InitializeCriticalSection to DeleteCriticalSection.
// Leave must come from the owning thread, once per Enter (a Leave from
// another thread is logged and ignored). The owner may leave in a later
// call than the one that entered.
typedef struct _RTL_CRITICAL_SECTION
{
    alignas(8) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 64);

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

typedef struct _SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Kernel handles (events, threads, files, mappings) come from one table:
// a handle is valid from its creation to its CloseHandle; an object lives
// while a handle or a running thread holds it. A bad handle fails with
// ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);

// Events. Names are not supported (a named event fails with
// ERROR_NOT_SUPPORTED); the security attributes are ignored.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
#define CreateEvent CreateEventW
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Threads. The handle becomes signalled when the thread function returns
// (or the thread calls ExitThread). CREATE_SUSPENDED is not supported.
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
[[noreturn]] void ExitThread(DWORD exitCode);
// Stopping another thread at an arbitrary point cannot be done safely on
// POSIX threads: this always fails with ERROR_NOT_SUPPORTED. Stop threads
// cooperatively (a flag or an event) and wait on their handle.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Nonzero, unique among the live threads of the process.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Waits on events and threads. An auto-reset event satisfying a wait is
// reset by it; WaitForMultipleObjects with waitAll takes all objects at
// once or none.
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Sleep(0) yields the rest of the time slice.
void Sleep(DWORD milliseconds);

// Monotonic clocks. The performance counter counts nanoseconds.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Interlocked operations on 32-bit values; full barriers. Return the new
// value (Increment, Decrement) or the initial one (the others).
inline LONG InterlockedIncrement(LONG volatile* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p)
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v)
{
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// Modules. A name "x.dll" (any case, any folder given is ignored) loads
// "libx.so" from the folder of the running executable, matched
// case-insensitively; a name without extension gets ".dll" first. The
// module's static objects are constructed on the first load and destroyed
// when the last FreeLibrary unloads it.
// void (*)() so that the cast to the real function type is clean under
// -Wcast-function-type.
typedef void(WINAPI* FARPROC)();
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
// Null (ERROR_PROC_NOT_FOUND) for a missing export, null
// (ERROR_INVALID_HANDLE) for a handle LoadLibrary did not return.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// module null: the executable (from /proc/self/exe). The path is cut to
// size elements (terminated) with ERROR_INSUFFICIENT_BUFFER, and the
// return value is then size, as on Windows; else the length.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The folder of the running executable, UTF-8, without trailing '/'.
const char* Win32ExecutableFolder();

// Local memory: one block from malloc. LocalFree returns null on success.
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
typedef HANDLE HLOCAL;
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);

// Text conversion. CP_ACP, CP_OEMCP and CP_UTF8 are all UTF-8 here.
// MultiByteToWideChar: count -1 converts through the terminator (counted
// in the result); size 0 returns the size needed. A result that does not
// fit fails with ERROR_INSUFFICIENT_BUFFER (0), having written at most
// size elements.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int count, LPWSTR dst, int size);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int count, LPSTR dst, int size,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The process's command line, as one string quoted so that
// CommandLineToArgvW gives back the arguments (from /proc/self/cmdline).
LPWSTR GetCommandLineW();

// Message boxes. With a display (DISPLAY or WAYLAND_DISPLAY set, and
// SDL_VIDEODRIVER neither "offscreen" nor "dummy") an SDL message box,
// modal for the calling thread. Without one (tests, servers) the caption
// and text go to standard error and the log, and the box's default button
// is returned at once; nothing waits for a person.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Files. Every name goes through the game path resolver (gamepath.h): it
// is taken below the game root, matched case-insensitively, and a name
// that would leave the root fails with ERROR_ACCESS_DENIED. Handles are
// kernel handles (CloseHandle). Sharing modes are accepted and not
// enforced; overlapped I/O is not supported.
#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define PAGE_READONLY 0x02
#define FILE_MAP_READ 0x0004

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;
typedef struct _FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// overlapped must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);

// Read-only mappings of a whole file (or its first maxSizeLow bytes); the
// mapping handle may be closed while views stay valid until
// UnmapViewOfFile. Names are not supported.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maxSizeHigh,
                          DWORD maxSizeLow, LPCWSTR name);
// bytes 0: from the offset to the end of the mapping.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);

// Folder listings. The pattern is a path whose last component may hold '*'
// and '?' (matched case-insensitively); "." and ".." are not listed. The
// find handle is closed with FindClose.
typedef struct _WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
// ERROR_FILE_NOT_FOUND (INVALID_HANDLE_VALUE) when nothing matches.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);
#define ERROR_NO_MORE_FILES 18L
