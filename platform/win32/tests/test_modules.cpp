/*
 * Loads a small test library through the Win32 module calls and checks name matching, reference
 * counting, export lookup and path queries. Each successful load adds a reference that one
 * FreeLibrary gives back, and the library's static objects live until the last is gone. Failures
 * are told by the return value and in several cases by GetLastError, which is read right after the
 * failing call.
 */
#include "windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
typedef int (*ConstructionsFn)();
typedef void (*WatchFn)(int*);

TEST(Modules, StaticObjectsLiveFromLoadToTheLastFree)
{
    HMODULE first = LoadLibraryW(L"TestModule.DLL"); // case-insensitive, .dll -> lib*.so
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryA("folder\\testmodule"); // folder ignored, ".dll" implied
    ASSERT_EQ(second, first);

    // These pointers are good only while the library is loaded, so they are not called after the
    // frees.
    auto constructions = reinterpret_cast<ConstructionsFn>(GetProcAddress(first, "TestModuleConstructions"));
    auto watch = reinterpret_cast<WatchFn>(GetProcAddress(first, "TestModuleWatch"));
    ASSERT_NE(constructions, nullptr);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(constructions(), 1);
    // The counter lives in the test, so it can still be read once the library is gone.
    int destroyed = 0;
    watch(&destroyed);

    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(destroyed, 0); // still loaded once
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Modules, MissingModulesAndExportsFail)
{
    EXPECT_EQ(LoadLibraryW(L"nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(L"testmodule.txt"), nullptr);
    EXPECT_EQ(LoadLibraryW(L"..\\..\\lib\\x86_64-linux-gnu\\libc.so.6"), nullptr);

    HMODULE module = LoadLibraryW(L"testmodule.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The address of a local stands for a handle that no load returned; the lookup must reject it.
    int notAModule = 0;
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "TestModuleWatch"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, ModuleFileNamesAreBoundedAndTerminated)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
    EXPECT_EQ(std::wcslen(path), n);
    EXPECT_NE(std::wcsstr(path, L"win32_test_modules"), nullptr);
    EXPECT_EQ(std::string(Win32ExecutableFolder()) + "/win32_test_modules", std::string(path, path + n));

    wchar_t tiny[5];
    // A short buffer returns its full size, 5, and holds four characters and the terminator.
    EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny[4], L'\0');
    EXPECT_EQ(std::wcsncmp(tiny, path, 4), 0);

    HMODULE module = LoadLibraryW(L"testmodule.dll");
    ASSERT_NE(module, nullptr);
    char modulePath[4096];
    ASSERT_GT(GetModuleFileNameA(module, modulePath, sizeof(modulePath)), 0u);
    EXPECT_NE(std::strstr(modulePath, "/libtestmodule.so"), nullptr);
    FreeLibrary(module);
}
} // namespace
