/*
 * Checks the bounded string functions: copy, append, format, scan, conversion, comparison, number
 * parsing and path splitting. The usual pattern is a call on a small buffer followed by checks of
 * the return code, the text left behind and, for copies and formatting, the guard elements that
 * Guarded places after the usable size. Sizes are given in elements, and many cases sit exactly at
 * the limit or one past it. A result that does not fit ends in one of two ways: the buffer is
 * emptied with an error, or, where truncation was asked for, it keeps the part that fits.
 */
#include "windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A buffer with guard elements after the given size: nothing may touch them.
template <typename C> struct Guarded
{
    static constexpr size_t kGuard = 8;
    // The size given must be at most 64, so that the guard elements after it still lie inside the
    // array.
    C data[64 + kGuard];
    size_t size;
    explicit Guarded(size_t n) : size(n)
    {
        // The usable part is filled too, so a function that forgets its terminator leaves '#'
        // behind the text and fails the comparison.
        for (C& c : data)
            c = static_cast<C>('#');
    }
    bool guardsIntact() const
    {
        for (size_t i = size; i < size + kGuard; ++i)
            if (data[i] != static_cast<C>('#'))
                return false;
        return true;
    }
};

TEST(Strings, CopiesAndAppendsNeverPassTheSize)
{
    // Each row runs through the char and the wchar_t function. The start of name picks the
    // function, and result is the text expected in the buffer afterwards.
    struct Case
    {
        const char* name;
        size_t size;
        const char* initial; // for the appends
        const char* src;
        size_t count; // for the n-copies
        errno_t expected;
        const char* result;
    };
    // A text needs its length plus one: "hello" fits in 6 but not in 5. A count of 3 needs 4
    // elements, so size 3 gives ERANGE, while _TRUNCATE with size 4 keeps "hel". Appending "cdef"
    // to "ab" needs 7, which fits in 8 but not in 6.
    const Case copies[] = {
        {"strcpy fits", 6, "", "hello", 0, 0, "hello"},
        {"strcpy one over", 5, "", "hello", 0, ERANGE, ""},
        {"strcpy empty", 1, "", "", 0, 0, ""},
        {"strncpy count", 10, "", "hello", 3, 0, "hel"},
        {"strncpy count over", 3, "", "hello", 3, ERANGE, ""},
        {"strncpy truncate", 4, "", "hello", _TRUNCATE, STRUNCATE, "hel"},
        {"strncpy truncate fits", 6, "", "hello", _TRUNCATE, 0, "hello"},
        {"strcat fits", 8, "ab", "cdef", 0, 0, "abcdef"},
        {"strcat one over", 6, "ab", "cdef", 0, ERANGE, ""},
    };
    for (const Case& c : copies)
    {
        Guarded<char> n(c.size);
        Guarded<wchar_t> w(c.size);
        // The appends look for the end of the existing text, so it must be in place with its
        // terminator before the call.
        std::memcpy(n.data, c.initial, std::strlen(c.initial) + 1);
        for (size_t i = 0; i <= std::strlen(c.initial); ++i)
            w.data[i] = static_cast<wchar_t>(c.initial[i]);
        // Widening one char at a time is right only for ASCII, which the rows keep to.
        const std::wstring wideSrc(c.src, c.src + std::strlen(c.src));
        errno_t rn, rw;
        if (std::strncmp(c.name, "strcpy", 6) == 0)
        {
            rn = strcpy_s(n.data, c.size, c.src);
            rw = wcscpy_s(w.data, c.size, wideSrc.c_str());
        }
        else if (std::strncmp(c.name, "strncpy", 7) == 0)
        {
            rn = strncpy_s(n.data, c.size, c.src, c.count);
            rw = wcsncpy_s(w.data, c.size, wideSrc.c_str(), c.count);
        }
        else
        {
            rn = strcat_s(n.data, c.size, c.src);
            rw = wcscat_s(w.data, c.size, wideSrc.c_str());
        }
        EXPECT_EQ(rn, c.expected) << c.name;
        EXPECT_EQ(rw, c.expected) << c.name;
        EXPECT_STREQ(n.data, c.result) << c.name;
        EXPECT_EQ(std::wstring(w.data), std::wstring(c.result, c.result + std::strlen(c.result))) << c.name;
        EXPECT_TRUE(n.guardsIntact()) << c.name;
        EXPECT_TRUE(w.guardsIntact()) << c.name;
    }
}

TEST(Strings, BadArgumentsAreRefusedWithoutWriting)
{
    char one[1] = {'x'};
    EXPECT_EQ(strcpy_s(nullptr, 5, "a"), EINVAL);
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    EXPECT_EQ(strcpy_s(one, 0, "a"), EINVAL);
    EXPECT_EQ(one[0], 'x');
    // With a usable destination, a null source still empties it.
    EXPECT_EQ(strcpy_s(one, 1, nullptr), EINVAL);
    EXPECT_EQ(one[0], '\0');
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // No terminator lies within the 4 elements, so there is no end to append to. Only the first
    // element is cleared.
    EXPECT_EQ(strcat_s(unterminated, 4, "x"), EINVAL);
    EXPECT_EQ(unterminated[0], '\0');
    EXPECT_EQ(unterminated[1], 'b');
}

TEST(Strings, FormattingIsBounded)
{
    Guarded<char> n(8);
    EXPECT_EQ(sprintf_s(n.data, n.size, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(n.data, "12-ab");
    // Eight characters and a terminator need 9 elements. The failure leaves an empty string, not
    // the first 7 characters.
    EXPECT_EQ(sprintf_s(n.data, n.size, "%s", "12345678"), -1);
    EXPECT_STREQ(n.data, "");
    EXPECT_TRUE(n.guardsIntact());

    Guarded<wchar_t> w(8);
    // The result counts wide characters without the terminator; each accented letter is one.
    EXPECT_EQ(swprintf_s(w.data, w.size, L"%ls=%d", L"żó", 7), 4);
    EXPECT_EQ(std::wstring(w.data), L"żó=7");
    EXPECT_EQ(swprintf_s(w.data, w.size, L"%ls", L"12345678"), -1);
    EXPECT_EQ(w.data[0], L'\0');
    EXPECT_TRUE(w.guardsIntact());
    // A narrow string in a wide format is %s (glibc), a wide one %ls.
    EXPECT_EQ(swprintf_s(w.data, w.size, L"%s|%ls", "ab", L"cd"), 5);
    EXPECT_EQ(std::wstring(w.data), L"ab|cd");

    // Text that cannot be encoded fails cleanly.
    EXPECT_EQ(swprintf_s(w.data, w.size, L"%s", "\xFF\xFE"), -1);
    EXPECT_EQ(w.data[0], L'\0');
    // With _TRUNCATE the 7 characters that fit are kept, yet the result is still -1.
    EXPECT_EQ(_snwprintf_s(w.data, w.size, _TRUNCATE, L"%ls", L"0123456789"), -1);
    EXPECT_EQ(std::wstring(w.data), L"0123456");
    // Here the count of 3 is the limit, below the 7 characters the buffer could take.
    EXPECT_EQ(_snprintf_s(n.data, n.size, 3, "%s", "abcdef"), -1);
    EXPECT_STREQ(n.data, "abc");
    EXPECT_TRUE(n.guardsIntact());
    EXPECT_TRUE(w.guardsIntact());

    wchar_t big[1100];
    std::wstring longText(1500, L'x');
    // wsprintfW is given no size and stops at 1023 characters plus a terminator, so the
    // destination needs 1024 elements; big has 1100.
    EXPECT_EQ(wsprintfW(big, L"%ls", longText.c_str()), 1023);
    EXPECT_EQ(std::wcslen(big), 1023u);
    EXPECT_EQ(wsprintfW(big, L"%dx%d", 800, 600), 7);
    EXPECT_EQ(std::wstring(big), L"800x600");

    char array[4];
    EXPECT_EQ(sprintf_s(array, "%d", 123), 3); // the array's own size
    EXPECT_EQ(sprintf_s(array, "%d", 1234), -1);
}

TEST(Strings, ScanWithSizesStopsAtTheBuffer)
{
    char name[6];
    int number = 0;
    char word[4];
    float value = 0;
    // Each %s is followed by its buffer size as an unsigned value, while %d and %f take none. Six
    // elements hold "engin", the "e" left over fails the %d, and the cut field still counts,
    // giving 1.
    EXPECT_EQ(sscanf_s("engine 42 abc 1.5", "%s %d %s %f", name, 6u, &number, word, 4u, &value), 1);
    EXPECT_STREQ(name, "engin"); // cut at its size, not past it
    EXPECT_EQ(number, 0);        // the rest of the word stops the %d
    // The word is cut to "abc", and the "def" left over stops the %f, so three fields are stored.
    EXPECT_EQ(sscanf_s("eng 42 abcdef 1.5", "%s %d %s %f", name, 6u, &number, word, 4u, &value), 3);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(sscanf_s("eng 42 abc 1.5", "%s %d %s %f", name, 6u, &number, word, 4u, &value), 4);
    EXPECT_EQ(number, 42);
    EXPECT_FLOAT_EQ(value, 1.5f);
    char a[8], b[8];
    EXPECT_EQ(sscanf_s("map  test", "%s %s", a, 8u, b, 8u), 2);
    EXPECT_STREQ(a, "map");
    EXPECT_STREQ(b, "test");
    // %*d reads 12 and drops it, takes no argument and is not counted; 34 is the one field stored.
    EXPECT_EQ(sscanf_s("12 34", "%*d %d", &number), 1);
    EXPECT_EQ(number, 34);
    char c[2];
    // %c takes a size as well, but writes no terminator, so c is not a string.
    EXPECT_EQ(sscanf_s("xy", "%c", c, 2u), 1);
    EXPECT_EQ(c[0], 'x');
}

TEST(Strings, WideNarrowConversions)
{
    size_t converted = 0;
    wchar_t wide[8];
    // The count includes the terminator: 4 letters and 1.
    EXPECT_EQ(mbstowcs_s(&converted, wide, 8, "żółw", _TRUNCATE), 0);
    EXPECT_EQ(converted, 5u);
    EXPECT_EQ(std::wstring(wide), L"żółw");
    EXPECT_EQ(mbstowcs_s(&converted, wide, 4, "żółw", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::wstring(wide), L"żół");
    // An explicit count does not permit cutting, so the same short buffer is now an error and is
    // emptied.
    EXPECT_EQ(mbstowcs_s(&converted, wide, 4, "żółw", 10), ERANGE);
    EXPECT_EQ(wide[0], L'\0');
    // A null destination only measures: 3 characters and the terminator.
    EXPECT_EQ(mbstowcs_s(&converted, nullptr, 0, "abc", 0), 0);
    EXPECT_EQ(converted, 4u);

    char narrow[6];
    // Each of these letters but the last takes two bytes. "żó" and the terminator use 5 of 6
    // bytes; the next letter would need 7, so one byte stays unused.
    EXPECT_EQ(wcstombs_s(&converted, narrow, 6, L"żółw", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(narrow, "żó"); // never half a sequence
    EXPECT_EQ(converted, 5u);
    EXPECT_EQ(wcstombs_s(&converted, narrow, 6, L"abcdefg", 3), 0);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(wcstombs_s(&converted, narrow, 6, L"abcdefg", 10), ERANGE);
    EXPECT_STREQ(narrow, "");

    // An output size of 0 asks for the size needed; the length of -1 makes it include the
    // terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "żół", -1, nullptr, 0), 4);
    wchar_t out[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "żół", -1, out, 4), 4);
    EXPECT_EQ(std::wstring(out), L"żół");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "żół", -1, out, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // With the flag, an invalid byte fails the whole call; without it, the byte becomes U+FFFD.
    // The explicit length of 2 means that no terminator is counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, out, 4), 2);
    EXPECT_EQ(out[1], static_cast<wchar_t>(0xFFFD));
    char bytes[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"żx", -1, bytes, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(bytes, "żx");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"żx", -1, bytes, 3, nullptr, nullptr), 0);
}

TEST(Strings, CompareParseAndSplit)
{
    EXPECT_EQ(_wcsicmp(L"-Audition", L"-aUDITION"), 0);
    EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
    // Case folding must reach beyond ASCII.
    EXPECT_EQ(_wcsicmp(L"ŻÓŁW", L"żółw"), 0);
    EXPECT_EQ(_stricmp("Tahoma", "TAHOMA"), 0);
    EXPECT_EQ(_strnicmp("Tahoma Bold", "TAHOMA", 6), 0);
    EXPECT_NE(_stricmp("a", "ab"), 0);
    EXPECT_EQ(_wtoi(L"  -42x"), -42);
    // A value beyond the range of int is clamped, not wrapped.
    EXPECT_EQ(_wtoi(L"99999999999"), INT32_MAX);
    EXPECT_DOUBLE_EQ(_wtof(L"1.5"), 1.5);
    wchar_t digits[4];
    // "-12" and its terminator fill all 4 elements; "-123" needs 5.
    EXPECT_EQ(_itow_s(-12, digits, 4, 10), 0);
    EXPECT_EQ(std::wstring(digits), L"-12");
    EXPECT_EQ(_itow_s(-123, digits, 4, 10), ERANGE);
    EXPECT_EQ(_itow_s(255, digits, 4, 16), 0);
    EXPECT_EQ(std::wstring(digits), L"ff");

    wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    EXPECT_EQ(_wsplitpath_s(L"/game/bin/launcher.exe", drive, _MAX_DRIVE, dir, _MAX_DIR, name, _MAX_FNAME,
                            ext, _MAX_EXT),
              0);
    EXPECT_EQ(std::wstring(drive), L"");
    EXPECT_EQ(std::wstring(dir), L"/game/bin/");
    EXPECT_EQ(std::wstring(name), L"launcher");
    EXPECT_EQ(std::wstring(ext), L".exe");
    // The dot in "maps.d" belongs to the folder, so the file has no extension.
    _wsplitpath(L"C:\\data\\maps.d\\test", drive, dir, name, ext);
    EXPECT_EQ(std::wstring(drive), L"C:");
    EXPECT_EQ(std::wstring(dir), L"\\data\\maps.d\\");
    EXPECT_EQ(std::wstring(name), L"test");
    EXPECT_EQ(std::wstring(ext), L"");
    wchar_t small[4];
    // A null part with size 0 is left out. "longname" needs 9 elements, so the short buffer is
    // emptied.
    EXPECT_EQ(_wsplitpath_s(L"/a/b/longname.txt", nullptr, 0, nullptr, 0, small, 4, nullptr, 0), ERANGE);
    EXPECT_EQ(small[0], L'\0');
}
} // namespace
