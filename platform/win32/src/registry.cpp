// The registry: the two font keys over the fontconfig font list, and
// SHGetFolderPath for the fonts folder.
#include "winreg.h"
#include "shlobj.h"

#include "fontlist.h"
#include "logging.h"
#include "utf8.h"

#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <unordered_set>

namespace
{
// Written with backslashes and no trailing separator, the form IsFontKey brings a name into before
// comparing. Case does not matter.
const char* const kFontKeys[] = {
    "software\\microsoft\\windows nt\\currentversion\\fonts",
    "software\\microsoft\\windows\\currentversion\\fonts",
};

// Process lifetime: the font-key handles given out and not yet closed.
std::mutex g_keysLock;
// Handles are plain numbers, not pointers to anything. g_keysLock guards both this set and the
// counter below, which only moves forward, so a closed handle does not come back as a different
// key.
std::unordered_set<uintptr_t> g_openKeys;
uintptr_t g_nextKey = 0x1000;

// Takes the name by value because it edits it: slashes become backslashes and trailing ones go, so
// "Software/Microsoft/Windows/CurrentVersion/Fonts/" matches the second entry. Only
// HKEY_LOCAL_MACHINE is accepted as the root, not a key opened earlier.
bool IsFontKey(HKEY root, std::string subKey)
{
    if (root != HKEY_LOCAL_MACHINE)
        return false;
    for (char& c : subKey)
        c = c == '/' ? '\\' : c;
    while (!subKey.empty() && subKey.back() == '\\')
        subKey.pop_back();
    for (const char* key : kFontKeys)
        if (strcasecmp(subKey.c_str(), key) == 0)
            return true;
    return false;
}

// The lock covers the lookup alone. A key closed right afterwards does no harm to the caller,
// because the values come from the font list and not from the key.
bool IsOpenFontKey(HKEY key)
{
    std::lock_guard<std::mutex> lock(g_keysLock);
    return g_openKeys.count(reinterpret_cast<uintptr_t>(key)) != 0;
}

LONG Open(HKEY root, const std::string& subKey, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // The name is tested before the rights, so an unknown key reports ERROR_FILE_NOT_FOUND even
    // when write access was asked for.
    if (!IsFontKey(root, subKey))
        return ERROR_FILE_NOT_FOUND;
    // The keys are read-only: one bit outside the read rights and the two WOW64 view flags, such
    // as KEY_SET_VALUE, is enough to be refused.
    if (access & ~static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY))
        return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> lock(g_keysLock);
    const uintptr_t value = g_nextKey;
    g_nextKey += 4;
    g_openKeys.insert(value);
    *result = reinterpret_cast<HKEY>(value);
    return ERROR_SUCCESS;
}

// Stores text (with its terminator) as data in the W or A encoding.
template <typename C> LONG StoreData(const std::string& utf8, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (type)
        *type = REG_SZ;
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1)
        text = utf8;
    else
        text = win32::ToWide(utf8.c_str());
    // Counted in bytes, not characters, and with the terminator: "Arial.ttf" needs 10 bytes in the
    // A form and 10 * sizeof(wchar_t) in the W form.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(C));
    // Without a size pointer only the type can be asked for; a data buffer of unknown size is
    // refused.
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // A null buffer asks for the size. The caller can allocate that many bytes and call again.
    if (!data)
    {
        *dataSize = bytes;
        return ERROR_SUCCESS;
    }
    // Nothing is copied when the buffer is too small, but the needed size is reported, so one
    // retry is enough.
    if (*dataSize < bytes)
    {
        *dataSize = bytes;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, text.c_str(), bytes);
    *dataSize = bytes;
    return ERROR_SUCCESS;
}

// Searches the font list from the front and hands the first matching entry's file to StoreData as
// the value's data. C sets only the encoding of that data; the name arrives as UTF-8 from both
// callers.
template <typename C>
LONG Query(HKEY key, const std::string& valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (!IsOpenFontKey(key))
        return ERROR_INVALID_HANDLE;
    for (const win32::FontEntry& entry : win32::SystemFonts().entries)
        if (strcasecmp(entry.valueName.c_str(), valueName.c_str()) == 0)
            return StoreData<C>(entry.file, type, data, dataSize);
    return ERROR_FILE_NOT_FOUND;
}

// Callers raise index from 0 until ERROR_NO_MORE_ITEMS. The name is stored before the data, so
// ERROR_MORE_DATA can come from either.
template <typename C>
LONG Enumerate(HKEY key, DWORD index, C* valueName, LPDWORD nameSize, LPDWORD type, LPBYTE data,
               LPDWORD dataSize)
{
    if (!IsOpenFontKey(key))
        return ERROR_INVALID_HANDLE;
    if (!valueName || !nameSize)
        return ERROR_INVALID_PARAMETER;
    const auto& entries = win32::SystemFonts().entries;
    if (index >= entries.size())
        return ERROR_NO_MORE_ITEMS;
    const win32::FontEntry& entry = entries[index];
    std::basic_string<C> name;
    if constexpr (sizeof(C) == 1)
        name = entry.valueName;
    else
        name = win32::ToWide(entry.valueName.c_str());
    // On entry nameSize counts the terminator, on return it does not: "Arial" needs 6 and comes
    // back as 5. A caller must therefore set it again before each call, including a retry after
    // the data buffer was too small.
    if (*nameSize <= name.size())
    {
        if (*nameSize > 0)
            valueName[0] = 0;
        return ERROR_MORE_DATA;
    }
    std::memcpy(valueName, name.c_str(), (name.size() + 1) * sizeof(C));
    *nameSize = static_cast<DWORD>(name.size());
    return StoreData<C>(entry.file, type, data, dataSize);
}

// The caller's buffer must hold MAX_PATH elements, since no size is passed in. Once the arguments
// are accepted, a failure leaves an empty string there.
template <typename C> HRESULT FontsFolder(int folder, C* path)
{
    // The folder number sits in the low byte. The mask drops flag bits such as CSIDL_FLAG_CREATE,
    // which callers may add to it.
    if ((folder & 0xFF) != CSIDL_FONTS || !path)
        return E_INVALIDARG;
    const std::string& fonts = win32::SystemFonts().folder;
    if (fonts.empty())
    {
        path[0] = 0;
        return E_FAIL;
    }
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1)
        text = fonts;
    else
        text = win32::ToWide(fonts.c_str());
    if (text.size() >= MAX_PATH)
    {
        path[0] = 0;
        return E_FAIL;
    }
    std::memcpy(path, text.c_str(), (text.size() + 1) * sizeof(C));
    return S_OK;
}
} // namespace

LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    // A null subkey becomes an empty name, which matches neither font key.
    return Open(root, subKey ? win32::ToUtf8(subKey) : std::string(), access, result);
}

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    return Open(root, subKey ? subKey : "", access, result);
}

LONG RegCloseKey(HKEY key)
{
    std::lock_guard<std::mutex> lock(g_keysLock);
    // erase returns how many entries it removed, so closing a key twice gives ERROR_INVALID_HANDLE
    // the second time.
    return g_openKeys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return Query<wchar_t>(key, valueName ? win32::ToUtf8(valueName) : std::string(), type, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return Query<char>(key, valueName ? valueName : "", type, data, dataSize);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD nameSize, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize)
{
    return Enumerate(key, index, valueName, nameSize, type, data, dataSize);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD nameSize, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize)
{
    return Enumerate(key, index, valueName, nameSize, type, data, dataSize);
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path)
{
    return FontsFolder(folder, path);
}
HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path)
{
    return FontsFolder(folder, path);
}
