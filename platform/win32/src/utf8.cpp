/*
 * Converts UTF-8 to wide strings and back, one code point at a time. AppendUtf8 hands each wide
 * character to EncodeUtf8, while AppendWide calls DecodeUtf8 repeatedly and advances by the byte
 * count it returns. Both directions check against IsValidScalar, so they replace the same code
 * points. No state is kept between calls, so a sequence split across two calls is not joined.
 */
#include "utf8.h"

#include <cstring>
#include <cwchar>

namespace win32
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

bool IsValidScalar(char32_t c)
{
    // Surrogates, 0xD800 to 0xDFFF, are not characters by themselves and have no valid UTF-8 form.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void EncodeUtf8(std::string& out, char32_t c)
{
    if (!IsValidScalar(c))
        c = kReplacement;
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        // For example, U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
} // namespace

size_t DecodeUtf8(const char* text, size_t count, char32_t& codePoint)
{
    codePoint = kReplacement;
    if (count == 0)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = s[0];
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        value = lead & 0x1F;
        // The smallest value that needs this length; anything lower is an overlong form.
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        // A continuation byte without a lead, or a lead of F8 and above, is skipped alone.
        return 1;
    }
    for (size_t i = 1; i < length; ++i)
    {
        // The offending byte is left for the next call: E2 82 41 uses 2 bytes, and 41 then decodes
        // as "A".
        if (i >= count || (s[i] & 0xC0) != 0x80)
            return i; // truncated sequence: consume what was valid
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Otherwise U+FFFD stays but the whole sequence is used: C0 80 decodes to 0, below 0x80, and
    // gives one replacement for both bytes.
    if (value >= minimum && IsValidScalar(value))
        codePoint = value;
    return length;
}

void AppendUtf8(std::string& out, const wchar_t* text, size_t count)
{
    if (!text)
        return;
    if (count == std::string::npos)
        count = std::wcslen(text);
    for (size_t i = 0; i < count; ++i)
        EncodeUtf8(out, static_cast<char32_t>(text[i]));
}

std::string ToUtf8(const wchar_t* text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

void AppendWide(std::wstring& out, const char* text, size_t count)
{
    if (!text)
        return;
    if (count == std::string::npos)
        count = std::strlen(text);
    size_t i = 0;
    while (i < count)
    {
        char32_t c;
        i += DecodeUtf8(text + i, count - i, c);
        out.push_back(static_cast<wchar_t>(c));
    }
}

std::wstring ToWide(const char* text)
{
    std::wstring out;
    AppendWide(out, text);
    return out;
}
} // namespace win32
