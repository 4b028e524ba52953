/*
 * Validates an absolute root folder and records it in two forms: the bytes go to SetGameRootA, and
 * a wide copy ending in '/' goes to the global _gameinfoW. The wide entry point encodes its
 * argument as UTF-8 and passes it to the narrow one, so both share the same checks. A refused path
 * is logged and changes neither form.
 */
#include "GameInfo.h"

#include "gamepath.h"
#include "logging.h"

#include <cstdint>
#include <cstring>
#include <string>

GameInfoW _gameinfoW = {};

namespace
{

// Strict UTF-8 to UTF-32; false on malformed input.
bool DecodeUtf8(const char* s, size_t n, std::wstring* out)
{
    out->clear();
    for (size_t i = 0; i < n;)
    {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp;
        size_t extra;
        if (c < 0x80)
        {
            cp = c;
            extra = 0;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            cp = c & 0x1F;
            extra = 1;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            cp = c & 0x0F;
            extra = 2;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            cp = c & 0x07;
            extra = 3;
        }
        else
            return false;
        // The last continuation byte is at i + extra and must lie below n; a sequence cut off by
        // the end is malformed.
        if (extra > 0 && i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t d = static_cast<uint8_t>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Surrogate values are not characters in UTF-8, and nothing lies above 0x10FFFF.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out->push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return true;
}

// Each wchar_t is taken as one whole code point, without pairing surrogates: 0xE9 becomes the
// bytes C3 A9. A surrogate comes out as three bytes, which DecodeUtf8 then refuses.
void EncodeUtf8(const wchar_t* s, std::string* out)
{
    out->clear();
    for (; *s; ++s)
    {
        const uint32_t cp = static_cast<uint32_t>(*s);
        if (cp < 0x80)
            out->push_back(static_cast<char>(cp));
        else if (cp < 0x800)
        {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out->push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

} // namespace

bool SetGameInfoRootA(const char* absoluteRoot)
{
    if (!absoluteRoot || absoluteRoot[0] != '/')
    {
        LogPrintf(LogLevel::Error, "SetGameInfoRootA: not an absolute folder: %s",
                  absoluteRoot ? absoluteRoot : "(null)");
        return false;
    }
    // Trailing slashes are dropped but the first character is kept: "/games//" becomes "/games",
    // while "/" stays as it is.
    size_t len = std::strlen(absoluteRoot);
    while (len > 1 && absoluteRoot[len - 1] == '/')
        --len;
    std::wstring wide;
    // The stored form ends in '/', so it needs one more character and the
    // terminator within the field.
    const size_t room = sizeof(_gameinfoW.szGameDir) / sizeof(wchar_t) - 2;
    if (!DecodeUtf8(absoluteRoot, len, &wide) || wide.size() > room)
    {
        LogPrintf(LogLevel::Error, "SetGameInfoRootA: path too long or not UTF-8: %s", absoluteRoot);
        return false;
    }
    const std::string narrow(absoluteRoot, len);
    // Both forms are set only after every check has passed, so they cannot disagree after a
    // failure.
    SetGameRootA(narrow.c_str());
    if (wide != L"/")
        wide.push_back(L'/');
    // The extra character copied is the terminator.
    std::wmemcpy(_gameinfoW.szGameDir, wide.c_str(), wide.size() + 1);
    return true;
}

bool SetGameInfoRootW(const wchar_t* absoluteRoot)
{
    if (!absoluteRoot)
        return SetGameInfoRootA(nullptr);
    std::string narrow;
    EncodeUtf8(absoluteRoot, &narrow);
    return SetGameInfoRootA(narrow.c_str());
}
