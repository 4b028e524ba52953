// The registry as this system reads it: only the system font lists exist.
//
// HKEY_LOCAL_MACHINE "Software\Microsoft\Windows NT\CurrentVersion\Fonts"
// and "Software\Microsoft\Windows\CurrentVersion\Fonts" hold one REG_SZ
// value per face, named "<Face> (TrueType)" ("Tahoma (TrueType)", "Arial
// Bold (TrueType)", ...), regular faces first, whose data is the font
// file's path relative to the fonts folder (SHGetFolderPathW with
// CSIDL_FONTS, shlobj.h): the folder, a '/' and the data name a real file.
// The faces are the common Windows families resolved through fontconfig to
// installed faces (DejaVu, Liberation), plus those installed faces by their
// own names. Every other key does not exist (ERROR_FILE_NOT_FOUND).
// Results are Win32 error codes (LONG), not HRESULTs.
#pragma once

#include "winbase.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003)

typedef DWORD REGSAM;
#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

// Only reading is possible: a request for write access fails with
// ERROR_ACCESS_DENIED.
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);

// The W forms give REG_SZ data as wchar_t text (4 bytes a character here)
// with its terminator; the A forms as UTF-8 bytes with a terminator. Sizes:
// nameSize in characters (in: buffer size with the terminator; out: length
// without it), dataSize in bytes (out: bytes stored or needed). A buffer
// too small gives ERROR_MORE_DATA; data null with dataSize gives the size.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
// ERROR_NO_MORE_ITEMS past the last value.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize);
