// The CRT's bounded string functions. One template per family serves both
// the narrow and the wide form.
#include "crtsecure.h"

#include "utf8.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>
#include <vector>

namespace
{
// Reads at most limit elements, so s need not be terminated within them. A result equal to limit
// means that no terminator was seen, which the callers take as "too long" or "not terminated".
template <typename C> size_t Length(const C* s, size_t limit)
{
    size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

// The common failure exit: it leaves an empty string in dst where there is room for one, so
// callers that ignore the result do not read old or half-written text. The printf family passes -1
// as the code.
template <typename C> errno_t Fail(C* dst, size_t size, errno_t code)
{
    if (dst && size > 0)
        dst[0] = 0;
    return code;
}

// Copies min(count, length of src) elements and a terminator.
template <typename C> errno_t CopyBounded(C* dst, size_t size, const C* src, size_t count)
{
    if (!dst || size == 0)
        return EINVAL;
    if (!src)
        return Fail(dst, size, EINVAL);
    const bool truncate = count == _TRUNCATE;
    // With _TRUNCATE the scan stops at size, which is enough to know that the source does not fit;
    // otherwise count is the bound.
    const size_t wanted = Length(src, truncate ? size : count);
    // For size 4, "abc" is stored whole. "abcd" gives ERANGE and an empty dst, or "abc" and
    // STRUNCATE with _TRUNCATE. With count 3, "abcd" stores "abc" and succeeds, because the caller
    // asked for that cut.
    if (wanted < size)
    {
        std::memmove(dst, src, wanted * sizeof(C));
        dst[wanted] = 0;
        return 0;
    }
    if (!truncate)
        return Fail(dst, size, ERANGE);
    std::memmove(dst, src, (size - 1) * sizeof(C));
    dst[size - 1] = 0;
    return STRUNCATE;
}

// Appends whole or not at all. A failure empties dst, so the text that was already there is lost
// too.
template <typename C> errno_t Append(C* dst, size_t size, const C* src)
{
    if (!dst || size == 0)
        return EINVAL;
    const size_t used = Length(dst, size);
    if (used == size) // not terminated within size
        return Fail(dst, size, EINVAL);
    if (!src)
        return Fail(dst, size, EINVAL);
    // Scans no further than the space left. With size 8 and "abc" in dst, "defg" makes 7
    // characters and fits, while "defgh" makes 8, leaves no place for the terminator and gives
    // ERANGE.
    const size_t add = Length(src, size - used);
    if (used + add >= size)
        return Fail(dst, size, ERANGE);
    std::memmove(dst + used, src, add * sizeof(C));
    dst[used + add] = 0;
    return 0;
}

// Returns the full length the text needs even when it was cut to size, which lets FormatBounded
// enlarge its buffer in one step.
int FormatNarrow(char* dst, size_t size, const char* format, va_list args)
{
    const int n = std::vsnprintf(dst, size, format, args);
    return n;
}

int FormatWide(wchar_t* dst, size_t size, const wchar_t* format, va_list args)
{
    // vswprintf gives -1 both for a bad conversion (errno EILSEQ) and for
    // a result that does not fit; either way the output is not usable.
    errno = 0;
    // FormatBounded reads errno after a -1 to choose between a retry and giving up, so a stale
    // EILSEQ from earlier code must not survive into this call.
    return std::vswprintf(dst, size, format, args);
}

// Formats into dst (size elements) allowing at most limit elements before
// the terminator. Returns the length, or -1 when cut (dst then holds the
// cut text when cutAllowed, else "").
template <typename C, typename Formatter>
int FormatBounded(C* dst, size_t size, size_t limit, bool cutAllowed, Formatter format)
{
    // format may run several times, so it must work on a fresh copy of its argument list on each
    // call; the callers' lambdas do this with va_copy.
    if (!dst || size == 0)
        return -1;
    if (limit >= size)
        limit = size - 1;
    // Format into a scratch buffer of the full result size so that a cut is
    // detected exactly for both character types.
    std::vector<C> scratch(std::max<size_t>(size, 256));
    int n;
    for (;;)
    {
        n = format(scratch.data(), scratch.size());
        // A length below the buffer size means that the text and its terminator are complete; an
        // equal length has already lost its last character.
        if (n >= 0 && static_cast<size_t>(n) < scratch.size())
            break;
        if constexpr (sizeof(C) == 1)
        {
            if (n < 0)
                return Fail(dst, size, -1);
            // The narrow length is exact, so the second pass fits: a result of 300 with a
            // 256-element buffer leads to 301.
            scratch.resize(static_cast<size_t>(n) + 1);
        }
        else
        {
            // Wide: -1 means "too long" unless it was an encoding error,
            // which no larger buffer mends.
            if (errno == EILSEQ || scratch.size() > (1u << 20))
                return Fail(dst, size, -1);
            // The wide form does not tell the needed length, so the buffer grows by guesswork:
            // 256, 1024, 4096 and so on, until one of more than 2^20 elements has failed too.
            scratch.resize(scratch.size() * 4);
        }
    }
    // With size 8 and no tighter limit, limit is 7: seven characters are stored and 7 is returned,
    // while eight count as cut.
    if (static_cast<size_t>(n) <= limit)
    {
        std::memcpy(dst, scratch.data(), (static_cast<size_t>(n) + 1) * sizeof(C));
        return n;
    }
    if (!cutAllowed)
        return Fail(dst, size, -1);
    // n is greater than limit here, so scratch holds at least limit characters. The cut text is
    // kept, but -1 still tells the caller that something is missing.
    std::memcpy(dst, scratch.data(), limit * sizeof(C));
    dst[limit] = 0;
    return -1;
}

locale_t FoldLocale()
{
    // Created once and kept. Naming the locale keeps case folding the same whatever setlocale has
    // chosen for the process.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// ASCII is folded by hand, without the locale. If the locale could not be created, other
// characters are compared as they are.
wint_t FoldWide(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wint_t>(c + (L'a' - L'A')) : static_cast<wint_t>(c);
    const locale_t locale = FoldLocale();
    return locale ? towlower_l(static_cast<wint_t>(c), locale) : static_cast<wint_t>(c);
}

// Folds A to Z only. Bytes from 0x80 up pass through unchanged, so accented letters in UTF-8
// compare by exact bytes here. Going through unsigned char keeps those bytes positive, so they
// sort after ASCII.
int FoldNarrow(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
}

template <typename C, typename Fold> int CompareIgnoringCase(const C* a, const C* b, size_t count, Fold fold)
{
    // Null equals null and sorts before a string.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (size_t i = 0; i < count; ++i)
    {
        // The signed long holds the results of both fold functions, so they are compared as
        // numbers. Folding is to lower case, which puts "_" (95) before "A", compared as 97.
        const long ca = static_cast<long>(fold(a[i]));
        const long cb = static_cast<long>(fold(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // The folded characters are equal at this point, so a zero in a means that b ends here
        // too, and neither string is read past its terminator.
        if (!a[i])
            return 0;
    }
    return 0;
}
} // namespace

errno_t strcpy_s(char* dst, size_t size, const char* src)
{
    // With size as the count, a source of size or more characters reaches the ERANGE branch of
    // CopyBounded and is not shortened.
    return CopyBounded(dst, size, src, size);
}
errno_t wcscpy_s(wchar_t* dst, size_t size, const wchar_t* src)
{
    return CopyBounded(dst, size, src, size);
}
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count)
{
    return CopyBounded(dst, size, src, count);
}
errno_t wcsncpy_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count)
{
    return CopyBounded(dst, size, src, count);
}
errno_t strcat_s(char* dst, size_t size, const char* src)
{
    return Append(dst, size, src);
}
errno_t wcscat_s(wchar_t* dst, size_t size, const wchar_t* src)
{
    return Append(dst, size, src);
}

int vsprintf_s(char* dst, size_t size, const char* format, va_list args)
{
    if (!format)
        return Fail(dst, size, -1);
    // The limit of size is lowered to size - 1 inside, so the whole buffer may be used. Text that
    // does not fit leaves an empty string and -1.
    return FormatBounded(dst, size, size, false,
                         [&](char* out, size_t n)
                         {
                             va_list copy;
                             va_copy(copy, args);
                             const int r = FormatNarrow(out, n, format, copy);
                             va_end(copy);
                             return r;
                         });
}

int sprintf_s(char* dst, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsprintf_s(dst, size, format, args);
    va_end(args);
    return n;
}

int vswprintf_s(wchar_t* dst, size_t size, const wchar_t* format, va_list args)
{
    if (!format)
        return Fail(dst, size, -1);
    return FormatBounded(dst, size, size, false,
                         [&](wchar_t* out, size_t n)
                         {
                             va_list copy;
                             va_copy(copy, args);
                             const int r = FormatWide(out, n, format, copy);
                             va_end(copy);
                             return r;
                         });
}

int swprintf_s(wchar_t* dst, size_t size, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vswprintf_s(dst, size, format, args);
    va_end(args);
    return n;
}

// A cut is allowed when asked for by _TRUNCATE or by a count below size. Size 8 and count 3 turn
// "abcdef" into "abc" with -1; size 4 and count 10 give an empty string with -1, because there the
// buffer and not the count was too small.
int _snprintf_s(char* dst, size_t size, size_t count, const char* format, ...)
{
    if (!format)
        return Fail(dst, size, -1);
    va_list args;
    va_start(args, format);
    const int n =
        FormatBounded(dst, size, count == _TRUNCATE ? size : count, count == _TRUNCATE || count < size,
                      [&](char* out, size_t n)
                      {
                          va_list copy;
                          va_copy(copy, args);
                          const int r = FormatNarrow(out, n, format, copy);
                          va_end(copy);
                          return r;
                      });
    va_end(args);
    return n;
}

// Follows the same cut rules as _snprintf_s, with sizes and counts in wide characters.
int _snwprintf_s(wchar_t* dst, size_t size, size_t count, const wchar_t* format, ...)
{
    if (!format)
        return Fail(dst, size, -1);
    va_list args;
    va_start(args, format);
    const int n =
        FormatBounded(dst, size, count == _TRUNCATE ? size : count, count == _TRUNCATE || count < size,
                      [&](wchar_t* out, size_t n)
                      {
                          va_list copy;
                          va_copy(copy, args);
                          const int r = FormatWide(out, n, format, copy);
                          va_end(copy);
                          return r;
                      });
    va_end(args);
    return n;
}

// The function receives no buffer size, so 1024 elements with the terminator is the fixed ceiling,
// and the caller's buffer must have room for the text up to that.
int wsprintfW(wchar_t* dst, const wchar_t* format, ...)
{
    if (!format)
        return Fail(dst, 1024, -1);
    va_list args;
    va_start(args, format);
    const int n = FormatBounded(dst, 1024, 1023, true,
                                [&](wchar_t* out, size_t n)
                                {
                                    va_list copy;
                                    va_copy(copy, args);
                                    const int r = FormatWide(out, n, format, copy);
                                    va_end(copy);
                                    return r;
                                });
    va_end(args);
    // Cut text returns the length that was stored, 1023, instead of -1. A formatting error has
    // left an empty string and so returns 0.
    return n < 0 ? static_cast<int>(Length(dst, 1024)) : n;
}

// Walks the format once and writes an equivalent one for the plain sscanf. The buffer sizes that
// follow the pointers of %s, %c and %[ are taken out of the argument list and turned into field
// widths: "%s" with size 8 becomes "%7s".
int sscanf_s(const char* text, const char* format, ...)
{
    if (!text || !format)
        return -1;
    // Must match the number of pointers listed in the sscanf call at the end. Slots that were not
    // filled stay null.
    constexpr int kMaxPointers = 16;
    void* pointers[kMaxPointers] = {};
    int used = 0;
    std::string rewritten;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p;)
    {
        if (*p != '%')
        {
            rewritten.push_back(*p++);
            continue;
        }
        rewritten.push_back(*p++);
        if (*p == '%')
        {
            // "%%" matches a percent sign and takes no argument, so it is copied as it stands.
            rewritten.push_back(*p++);
            continue;
        }
        const bool suppressed = *p == '*';
        if (suppressed)
            rewritten.push_back(*p++);
        size_t width = 0;
        bool hasWidth = false;
        while (*p >= '0' && *p <= '9')
        {
            width = width * 10 + static_cast<size_t>(*p++ - '0');
            hasWidth = true;
            // Stops long before the multiplication by ten could overflow.
            if (width > (1u << 30))
            {
                va_end(args);
                return -1;
            }
        }
        std::string length;
        // The test of *p comes first because strchr also finds the terminating zero, which would
        // carry the loop past the end of the format.
        while (*p && std::strchr("hlLjztq", *p))
            length.push_back(*p++);
        if (!*p)
            break;
        const char conversion = *p++;
        std::string set;
        if (conversion == '[')
        {
            set.push_back('[');
            if (*p == '^')
                set.push_back(*p++);
            // A "]" directly after "[" or "[^" belongs to the set and does not close it, so "[]a]"
            // means the two characters "]" and "a".
            if (*p == ']')
                set.push_back(*p++);
            while (*p && *p != ']')
                set.push_back(*p++);
            if (*p != ']')
            {
                va_end(args);
                return -1;
            }
            set.push_back(*p++);
        }
        // A suppressed conversion stores nothing, so neither a pointer nor a size may be taken;
        // reading one would shift all later arguments.
        if (suppressed)
        {
            if (hasWidth)
                rewritten += std::to_string(width);
            rewritten += length;
            rewritten += conversion == '[' ? set : std::string(1, conversion);
            continue;
        }
        if (used == kMaxPointers)
        {
            va_end(args);
            return -1;
        }
        // Every stored result goes through a pointer, so the target types need not be known here.
        // The plain sscanf interprets them from the conversion and length copied below.
        pointers[used++] = va_arg(args, void*);
        if (conversion == 's' || conversion == 'c' || conversion == '[')
        {
            // The size comes directly after its pointer and is an unsigned, not a size_t; the two
            // must be read in this order.
            const size_t size = va_arg(args, unsigned);
            if (size == 0)
            {
                va_end(args);
                return -1;
            }
            // %s and %[ store a terminator; %c stores exactly its width.
            const size_t room = conversion == 'c' ? size : size - 1;
            if (conversion == 'c')
            {
                // A bare %c reads one character. A width above the buffer size is an error here
                // and is not lowered, unlike for strings.
                if (!hasWidth)
                    width = 1;
                if (width > room)
                {
                    va_end(args);
                    return -1;
                }
            }
            else if (!hasWidth || width > room)
            {
                // With size 8, "%s" and "%20s" both become "%7s", while "%4s" keeps its own
                // narrower width.
                width = room;
            }
            if (width == 0)
            {
                va_end(args);
                return 0; // a one-element buffer holds only the terminator
            }
            hasWidth = true;
        }
        // Numeric conversions keep the width they came with, if they had one: "%5d" passes through
        // unchanged.
        if (hasWidth)
            rewritten += std::to_string(width);
        rewritten += length;
        rewritten += conversion == '[' ? set : std::string(1, conversion);
    }
    va_end(args);
    // Excess arguments are evaluated and ignored by sscanf.
    return std::sscanf(text, rewritten.c_str(), pointers[0], pointers[1], pointers[2], pointers[3],
                       pointers[4], pointers[5], pointers[6], pointers[7], pointers[8], pointers[9],
                       pointers[10], pointers[11], pointers[12], pointers[13], pointers[14], pointers[15]);
}

errno_t mbstowcs_s(size_t* converted, wchar_t* dst, size_t size, const char* src, size_t count)
{
    // Cleared before the checks, so failed calls report 0. Successful ones count the terminator as
    // well.
    if (converted)
        *converted = 0;
    if (!src)
        return Fail(dst, size, EINVAL);
    if (!dst)
    {
        // A null dst asks for the needed size and is valid only with size 0. count plays no part
        // in that answer.
        if (size != 0)
            return EINVAL;
        std::wstring all;
        win32::AppendWide(all, src);
        if (converted)
            *converted = all.size() + 1;
        return 0;
    }
    if (size == 0)
        return EINVAL;
    std::wstring wide;
    win32::AppendWide(wide, src);
    const bool truncate = count == _TRUNCATE;
    size_t wanted = truncate ? wide.size() : std::min(wide.size(), count);
    errno_t result = 0;
    // Five characters into size 4 give ERANGE, or with _TRUNCATE three characters, a converted
    // count of 4 and STRUNCATE. With count 3 they fit, and the result is 0.
    if (wanted >= size)
    {
        if (!truncate)
            return Fail(dst, size, ERANGE);
        wanted = size - 1;
        result = STRUNCATE;
    }
    std::memcpy(dst, wide.data(), wanted * sizeof(wchar_t));
    dst[wanted] = 0;
    if (converted)
        *converted = wanted + 1;
    return result;
}

// The mirror of mbstowcs_s, but size, count and converted are in UTF-8 bytes, so one wide
// character may take several of them.
errno_t wcstombs_s(size_t* converted, char* dst, size_t size, const wchar_t* src, size_t count)
{
    if (converted)
        *converted = 0;
    if (!src)
        return Fail(dst, size, EINVAL);
    std::string narrow;
    win32::AppendUtf8(narrow, src);
    if (!dst)
    {
        if (size != 0)
            return EINVAL;
        if (converted)
            *converted = narrow.size() + 1;
        return 0;
    }
    if (size == 0)
        return EINVAL;
    // Never cut inside a UTF-8 sequence.
    auto cutToSequence = [&](size_t n)
    {
        // Bytes of the form 10xxxxxx continue a sequence. For 61 C3 A9, a cut at 2 would fall
        // before A9 and moves back to 1, keeping just the "a". A cut at the full length is a
        // boundary already and is left alone.
        while (n > 0 && n < narrow.size() && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80)
            --n;
        return n;
    };
    size_t wanted;
    errno_t result = 0;
    if (count == _TRUNCATE)
    {
        wanted = narrow.size();
        if (wanted >= size)
        {
            // May store fewer than size - 1 bytes: those same three bytes with size 3 store one
            // byte, and converted becomes 2.
            wanted = cutToSequence(size - 1);
            result = STRUNCATE;
        }
    }
    else
    {
        // count limits the bytes stored (without the terminator).
        wanted = cutToSequence(std::min(count, narrow.size()));
        // count has already shortened the text, so ERANGE means that even the part asked for does
        // not fit with its terminator.
        if (wanted >= size)
            return Fail(dst, size, ERANGE);
    }
    std::memcpy(dst, narrow.data(), wanted);
    dst[wanted] = 0;
    if (converted)
        *converted = wanted + 1;
    return result;
}

int _stricmp(const char* a, const char* b)
{
    return CompareIgnoringCase(a, b, static_cast<size_t>(-1), FoldNarrow);
}
int _strnicmp(const char* a, const char* b, size_t count)
{
    return CompareIgnoringCase(a, b, count, FoldNarrow);
}
int _wcsicmp(const wchar_t* a, const wchar_t* b)
{
    // The largest size_t stands for "no limit"; the comparison ends at a difference or at the
    // terminator.
    return CompareIgnoringCase(a, b, static_cast<size_t>(-1), FoldWide);
}
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count)
{
    return CompareIgnoringCase(a, b, count, FoldWide);
}

int _wtoi(const wchar_t* text)
{
    if (!text)
        return 0;
    const long long v = std::wcstoll(text, nullptr, 10);
    // A plain cast would wrap: "3000000000" gives 2147483647 here and not a negative number. Text
    // without leading digits gives 0.
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

double _wtof(const wchar_t* text)
{
    return text ? std::wcstod(text, nullptr) : 0.0;
}

errno_t _itow_s(int value, wchar_t* dst, size_t size, int radix)
{
    if (!dst || size == 0)
        return EINVAL;
    if (radix < 2 || radix > 36)
        return Fail(dst, size, EINVAL);
    // The longest result is 32 digits in radix 2; a sign occurs only in radix 10, where there are
    // at most 10 digits.
    wchar_t digits[40];
    size_t n = 0;
    // As the CRT: a negative value is signed only in radix 10.
    const bool negative = radix == 10 && value < 0;
    // Widened before the sign is changed, since the smallest int has no positive counterpart in
    // int. In other radixes the bit pattern is printed, so -1 in radix 16 gives "ffffffff".
    unsigned long long magnitude = negative ? static_cast<unsigned long long>(-static_cast<long long>(value))
                                            : static_cast<unsigned long long>(static_cast<unsigned>(value));
    // The body runs at least once, so 0 gives "0". Digits come out lowest first: -120 is collected
    // as "0", "2", "1", "-" and reversed below.
    do
    {
        const int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<wchar_t>(d < 10 ? L'0' + d : L'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    if (negative)
        digits[n++] = L'-';
    // The terminator needs a place too, so "-120" requires size 5.
    if (n >= size)
        return Fail(dst, size, ERANGE);
    for (size_t i = 0; i < n; ++i)
        dst[i] = digits[n - 1 - i];
    dst[n] = 0;
    return 0;
}

// Splits a path into four pieces that join up to the original again: "C:\dir\file.tar.gz" gives
// "C:", "\dir\", "file.tar" and ".gz". Any failure empties each output that was given.
errno_t _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveSize, wchar_t* dir, size_t dirSize,
                      wchar_t* fname, size_t fnameSize, wchar_t* ext, size_t extSize)
{
    struct Part
    {
        wchar_t* out;
        size_t size;
    };
    const Part parts[4] = {{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}};
    auto clearAll = [&](errno_t code)
    {
        for (const Part& p : parts)
            if (p.out && p.size)
                p.out[0] = 0;
        return code;
    };
    if (!path)
        return clearAll(EINVAL);
    // An output is skipped by passing null together with size 0; one without the other is an
    // error.
    for (const Part& p : parts)
        if ((p.out == nullptr) != (p.size == 0))
            return clearAll(EINVAL);

    const std::wstring text(path);
    size_t start = 0;
    std::wstring pieces[4];
    if (text.size() >= 2 && text[1] == L':')
    {
        pieces[0] = text.substr(0, 2);
        start = 2;
    }
    const size_t lastSep = text.find_last_of(L"\\/");
    size_t nameStart = start;
    // The comparison with start keeps a separator that was already taken as part of the drive
    // piece from being used again.
    if (lastSep != std::wstring::npos && lastSep >= start)
    {
        pieces[1] = text.substr(start, lastSep + 1 - start);
        nameStart = lastSep + 1;
    }
    const std::wstring name = text.substr(nameStart);
    // Searched only after the last separator, so a dot in a folder name starts no extension. The
    // last dot counts, and ".profile" is all extension with an empty name.
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
    {
        pieces[2] = name.substr(0, dot);
        pieces[3] = name.substr(dot);
    }
    else
    {
        pieces[2] = name;
    }
    // All sizes are checked before the first copy, so the outputs are either all filled or all
    // empty.
    for (int i = 0; i < 4; ++i)
    {
        if (!parts[i].out)
            continue;
        if (pieces[i].size() >= parts[i].size)
            return clearAll(ERANGE);
    }
    for (int i = 0; i < 4; ++i)
        if (parts[i].out)
            wcscpy_s(parts[i].out, parts[i].size, pieces[i].c_str());
    return 0;
}

void _wsplitpath(const wchar_t* path, wchar_t* drive, wchar_t* dir, wchar_t* fname, wchar_t* ext)
{
    // Each buffer is taken to have the CRT's standard size, and null is paired with 0 as
    // _wsplitpath_s demands. There is no result to return, so a failure shows only as empty
    // outputs.
    _wsplitpath_s(path, drive, drive ? _MAX_DRIVE : 0, dir, dir ? _MAX_DIR : 0, fname, fname ? _MAX_FNAME : 0,
                  ext, ext ? _MAX_EXT : 0);
}
