/*
 * Checks the registry calls on the machine-wide fonts key, in their wide and narrow forms, and
 * checks that the file names stored there lead to readable files. FindFont opens the key, walks
 * its values and returns a full path, which the first test passes to access. The second test works
 * on its own open key and looks at exact sizes, error codes and the use of a closed handle. The
 * third asks for keys, rights and a folder that must be refused. No state passes from one test to
 * another.
 */
#include "shlobj.h"
#include "winreg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <unistd.h>

namespace
{
std::string Narrow(const std::wstring& w)
{
    char out[1024];
    // The length of -1 converts up to and including the terminator, so out can be returned as a C
    // string. The text must take at most 1024 bytes in UTF-8, terminator included.
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out, sizeof(out), nullptr, nullptr);
    return out;
}

// What the GUI library does: the first value whose lower-cased name
// contains the request, joined with the fonts folder.
std::string FindFont(const wchar_t* request)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::wstring wanted(request);
    for (wchar_t& c : wanted)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    std::string result;
    for (DWORD i = 0;; ++i)
    {
        wchar_t name[520];
        // Both sizes are overwritten by the call, so they are set again on each round: the name
        // size in characters, the data size in bytes.
        DWORD nameSize = 520;
        BYTE data[260 * sizeof(wchar_t)];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS)
            continue;
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // The returned name size leaves out the terminator.
        EXPECT_EQ(std::wcslen(name), nameSize);
        std::wstring lower(name);
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        // This is a substring search, so the order of the values decides: "arial" is also found in
        // "arial bold", and the first hit wins.
        if (lower.find(wanted) != std::wstring::npos)
        {
            wchar_t folder[MAX_PATH];
            EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
            result = Narrow(folder) + "/" + Narrow(reinterpret_cast<const wchar_t*>(data));
            break;
        }
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return result;
}

TEST(Registry, FontNamesResolveToInstalledFiles)
{
    for (const wchar_t* face : {L"Tahoma", L"Verdana", L"Arial", L"Times New Roman", L"Courier New",
                                L"tahoma bold", L"DejaVu Sans"})
    {
        const std::string file = FindFont(face);
        ASSERT_FALSE(file.empty()) << Narrow(face);
        EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
    }
    // Regular faces come first: "Arial" is not "Arial Bold".
    EXPECT_EQ(FindFont(L"Arial").find("Bold"), std::string::npos);
}

TEST(Registry, NarrowFormsAndSizes)
{
    HKEY key = nullptr;
    // Lower case, forward slashes, a trailing slash and the path without "NT" must open the fonts
    // key too.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software/microsoft/windows/currentversion/fonts/", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char name[8];
    DWORD nameSize = 8;
    DWORD dataSize = 0;
    // "Tahoma (TrueType)" needs 17 characters and a terminator, so 8 cannot hold it.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, &dataSize), ERROR_MORE_DATA);
    char longName[520];
    nameSize = 520;
    // A null data pointer with a size pointer asks only for the number of bytes needed.
    EXPECT_EQ(RegEnumValueA(key, 0, longName, &nameSize, nullptr, nullptr, nullptr, &dataSize),
              ERROR_SUCCESS);
    EXPECT_STREQ(longName, "Tahoma (TrueType)");
    ASSERT_GT(dataSize, 1u);
    char small[2];
    DWORD smallSize = 2;
    // Value names match in any case. Two bytes are too few, and the call puts the size needed into
    // smallSize.
    EXPECT_EQ(RegQueryValueExA(key, "TAHOMA (TrueType)", nullptr, nullptr, reinterpret_cast<BYTE*>(small),
                               &smallSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, dataSize);
    char file[260];
    DWORD fileSize = sizeof(file);
    EXPECT_EQ(RegQueryValueExA(key, "Tahoma (TrueType)", nullptr, nullptr, reinterpret_cast<BYTE*>(file),
                               &fileSize),
              ERROR_SUCCESS);
    // Unlike a name size, the data size counts the terminator.
    EXPECT_EQ(std::strlen(file) + 1, fileSize);
    char folder[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_FONTS, nullptr, 0, folder), S_OK);
    EXPECT_EQ(access((std::string(folder) + "/" + file).c_str(), R_OK), 0);
    EXPECT_EQ(RegQueryValueExA(key, "No Such Face", nullptr, nullptr, nullptr, &fileSize),
              ERROR_FILE_NOT_FOUND);
    DWORD index = 0;
    for (;; ++index)
    {
        nameSize = 520;
        if (RegEnumValueA(key, index, longName, &nameSize, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_NO_MORE_ITEMS)
            break;
    }
    EXPECT_GE(index, 20u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueA(key, 0, longName, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
}

TEST(Registry, OtherKeysDoNotExist)
{
    // Starts non-null, so the null check below proves that a failed open clears the handle.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\XACT", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The same path opens under HKEY_LOCAL_MACHINE; the root matters.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                            KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // The key exists, but a request for more than read access is refused.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                            0xF003F /* all access */, &key),
              ERROR_ACCESS_DENIED);
    wchar_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x001a /* application data */, nullptr, 0, path), E_INVALIDARG);
}
} // namespace
