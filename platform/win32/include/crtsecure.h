// The Microsoft C runtime's bounded string functions and the few other CRT
// extensions this system calls, on glibc.
//
// Contract of every *_s function: it never writes past the size it is
// given. On an error (null argument, zero size, result too long) it writes
// a terminator at dst[0] when dst and size allow, and returns the error
// code (EINVAL, ERANGE; STRUNCATE for a requested truncation). No handler
// is called and nothing aborts.
//
// Sizes are in elements: bytes for char, wchar_t units for wchar_t (4
// bytes here). Multibyte text is UTF-8 whatever the locale. Format strings
// follow glibc: in wide formats %ls is a wide string and %s a narrow one.
#pragma once

#include "wintypes.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cwchar>

typedef int errno_t;
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
#define _MAX_PATH 260

errno_t strcpy_s(char* dst, size_t size, const char* src);
errno_t wcscpy_s(wchar_t* dst, size_t size, const wchar_t* src);
// Copies at most count elements of src (count may be _TRUNCATE: as much as
// fits, returning STRUNCATE when cut).
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count);
errno_t wcsncpy_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count);
// EINVAL (and dst[0] = 0) when dst is not terminated within size.
errno_t strcat_s(char* dst, size_t size, const char* src);
errno_t wcscat_s(wchar_t* dst, size_t size, const wchar_t* src);

// Number of elements written (without the terminator), or -1 with dst[0] =
// 0 when the result does not fit or the arguments are bad.
int sprintf_s(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf_s(char* dst, size_t size, const char* format, va_list args);
int swprintf_s(wchar_t* dst, size_t size, const wchar_t* format, ...);
int vswprintf_s(wchar_t* dst, size_t size, const wchar_t* format, va_list args);
// count: at most that many elements are written before the terminator;
// _TRUNCATE writes what fits and returns -1 when cut (dst then holds the
// truncated text).
int _snprintf_s(char* dst, size_t size, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int _snwprintf_s(wchar_t* dst, size_t size, size_t count, const wchar_t* format, ...);
// wsprintfW: the caller's buffer is taken to hold 1024 elements, as on
// Windows; the result is cut there.
int wsprintfW(wchar_t* dst, const wchar_t* format, ...);

// sscanf with sizes: each %s, %c and %[ conversion takes a pointer and
// then its buffer size (unsigned, in elements). Up to 16 assigned
// conversions. Returns what sscanf returns; EOF-style -1 for bad arguments.
int sscanf_s(const char* text, const char* format, ...);

// UTF-8 <-> wide. converted (may be null) receives the elements written,
// terminator included. dst null (with size 0): converted receives the size
// needed. count limits the elements converted (or _TRUNCATE). A sequence
// is never split.
errno_t mbstowcs_s(size_t* converted, wchar_t* dst, size_t size, const char* src, size_t count);
errno_t wcstombs_s(size_t* converted, char* dst, size_t size, const wchar_t* src, size_t count);

// Case-insensitive compares (simple per-character fold, ASCII and the
// wide case mappings of the C.UTF-8 locale).
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);

int _wtoi(const wchar_t* text);
double _wtof(const wchar_t* text);
// radix 2..36; the result is cut to size elements (terminated).
errno_t _itow_s(int value, wchar_t* dst, size_t size, int radix);

// Splits a path (separators '\' and '/') into drive ("C:"; never on Linux
// paths, so usually ""), folder (with its trailing separator), file name
// and extension (with its '.'). Any output may be null with size 0.
errno_t _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveSize, wchar_t* dir, size_t dirSize,
                      wchar_t* fname, size_t fnameSize, wchar_t* ext, size_t extSize);
// Unsized form: the outputs are taken to hold _MAX_DRIVE, _MAX_DIR,
// _MAX_FNAME and _MAX_EXT elements.
void _wsplitpath(const wchar_t* path, wchar_t* drive, wchar_t* dir, wchar_t* fname, wchar_t* ext);

// Template overloads for arrays, as the CRT's C++ forms: the size is the
// array's.
template <size_t N> errno_t strcpy_s(char (&dst)[N], const char* src)
{
    return strcpy_s(dst, N, src);
}
template <size_t N> errno_t wcscpy_s(wchar_t (&dst)[N], const wchar_t* src)
{
    return wcscpy_s(dst, N, src);
}
template <size_t N> errno_t strncpy_s(char (&dst)[N], const char* src, size_t count)
{
    return strncpy_s(dst, N, src, count);
}
template <size_t N> errno_t wcsncpy_s(wchar_t (&dst)[N], const wchar_t* src, size_t count)
{
    return wcsncpy_s(dst, N, src, count);
}
template <size_t N> errno_t strcat_s(char (&dst)[N], const char* src)
{
    return strcat_s(dst, N, src);
}
template <size_t N> errno_t wcscat_s(wchar_t (&dst)[N], const wchar_t* src)
{
    return wcscat_s(dst, N, src);
}
template <size_t N, typename... Args> int sprintf_s(char (&dst)[N], const char* format, Args... args)
{
    return sprintf_s(dst, N, format, args...);
}
template <size_t N, typename... Args> int swprintf_s(wchar_t (&dst)[N], const wchar_t* format, Args... args)
{
    return swprintf_s(dst, N, format, args...);
}
template <size_t N> errno_t mbstowcs_s(size_t* converted, wchar_t (&dst)[N], const char* src, size_t count)
{
    return mbstowcs_s(converted, dst, N, src, count);
}
template <size_t N> errno_t wcstombs_s(size_t* converted, char (&dst)[N], const wchar_t* src, size_t count)
{
    return wcstombs_s(converted, dst, N, src, count);
}
