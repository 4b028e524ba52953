// MultiByteToWideChar and WideCharToMultiByte: every code page in use is
// UTF-8 here.
#include "winbase.h"

#include "utf8.h"

#include <cstring>
#include <cwchar>
#include <string>

#define ERROR_NO_UNICODE_TRANSLATION_CODE 1113L

namespace
{
bool IsUtf8CodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == 3 || codePage == CP_UTF8;
}

// Size 0 only asks for the required length. A result that does not fit leaves dst untouched, and
// no terminator is added: "ab" with count -1 yields 3 units including its zero, with count 2 just
// 2 units.
template <typename C> int Deliver(const std::basic_string<C>& result, C* dst, int size)
{
    if (size == 0)
        return static_cast<int>(result.size());
    if (result.size() > static_cast<size_t>(size))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, result.data(), result.size() * sizeof(C));
    return static_cast<int>(result.size());
}
} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int count, LPWSTR dst, int size)
{
    if (!IsUtf8CodePage(codePage) || !src || count == 0 || count < -1 || size < 0 || (size > 0 && !dst))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted as part of the text and counted in the result.
    const size_t length = count == -1 ? std::strlen(src) + 1 : static_cast<size_t>(count);
    std::wstring result;
    result.reserve(length);
    for (size_t i = 0; i < length;)
    {
        char32_t c;
        const size_t used = win32::DecodeUtf8(src + i, length - i, c);
        // U+FFFD may also be properly encoded in the input, which is not an error. Testing used ==
        // 3 first keeps the comparison inside the source.
        const bool literalReplacement = used == 3 && std::memcmp(src + i, "\xEF\xBF\xBD", 3) == 0;
        if (c == 0xFFFD && !literalReplacement && (flags & MB_ERR_INVALID_CHARS))
        {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION_CODE);
            // Fails before Deliver, so dst has not been written. Without the flag, the replacement
            // character goes into the result instead.
            return 0;
        }
        result.push_back(static_cast<wchar_t>(c));
        // Never 0 here, since at least one byte remains, so the loop always advances.
        i += used;
    }
    return Deliver(result, dst, size);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int count, LPSTR dst, int size, LPCSTR,
                        LPBOOL usedDefaultChar)
{
    if (!IsUtf8CodePage(codePage) || !src || count == 0 || count < -1 || size < 0 || (size > 0 && !dst))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = count == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(count);
    std::string result;
    // The explicit length carries embedded zeros through instead of stopping at the first.
    win32::AppendUtf8(result, src, length);
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    return Deliver(result, dst, size);
}
