// Console inputs from several libraries: the engine's own, this program's,
// and a module's that come and go with LoadLibraryW and FreeLibrary.
#include "CConsole.h"

#include "windows.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const wchar_t kModule[] = L"core_console_module.dll";

wchar_t g_szHostReply[] = L"host";
wchar_t* HostCommand(const wchar_t*)
{
    return g_szHostReply;
}
// This program's own static input.
ConsCommand g_HostCommand(L"host_command", HostCommand);

// Returns a copy of the reply, so the text stays valid after the module that owns the reply buffer
// is unloaded or the next command overwrites it. The markers in angle brackets keep a missing
// console and a null reply apart from real text.
std::wstring RunLine(const wchar_t* line)
{
    CConsole* console = CConsole::getConsole();
    if (!console)
        return L"<no console>";
    const wchar_t* reply = console->Parse(line);
    return reply ? reply : L"<null>";
}

// Searches the table by exact name and runs nothing, whereas a line given to Parse could change a
// variable or be taken by a shorter name. Without a console the loop does not start and the result
// is false.
bool IsRegistered(const wchar_t* name)
{
    CConsole* console = CConsole::getConsole();
    for (int i = 0; console && i < console->getNbConsoleInputs(); ++i)
        if (wcscmp(console->getConsoleInputs()[i]->getName(), name) == 0)
            return true;
    return false;
}
} // namespace

TEST(ConsoleModule, InputsOfALoadedModuleRunAndGoAwayWithIt)
{
    // Proves that the module is not loaded yet. It also stops the test when there is no console,
    // since RunLine would then return its marker, so the next line may use the pointer.
    ASSERT_EQ(RunLine(L"module_report x"), L"Unknown command\n");
    const int before = CConsole::getConsole()->getNbConsoleInputs();

    HMODULE module = LoadLibraryW(kModule);
    ASSERT_NE(module, nullptr);
    // The two are "module_speed" and "module_report", registered by the module's static objects
    // during the load.
    EXPECT_EQ(CConsole::getConsole()->getNbConsoleInputs(), before + 2);
    EXPECT_EQ(RunLine(L"module_report fresh"), L"speed 7: fresh");
    EXPECT_EQ(RunLine(L"module_speed 12.5"), L"<null>");
    EXPECT_EQ(RunLine(L"module_report a b"), L"speed 12.5: a b");
    // The other libraries' inputs answer beside the module's.
    EXPECT_EQ(RunLine(L"host_command"), L"host");
    EXPECT_EQ(RunLine(L"calc"), L"<null>");

    // An input registered after the module is not the most recent entry
    // when the module unloads: the module's are still taken out.
    ConsCommand later(L"later_command", HostCommand);
    // The last reference goes here, so the module's static objects are destroyed and take their
    // entries out while later_command sits behind them in the table.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(IsRegistered(L"module_speed"));
    EXPECT_FALSE(IsRegistered(L"module_report"));
    // The one input above the starting count is later_command.
    EXPECT_EQ(CConsole::getConsole()->getNbConsoleInputs(), before + 1);
    EXPECT_EQ(RunLine(L"module_report x"), L"Unknown command\n");
    EXPECT_EQ(RunLine(L"module_speed 3"), L"Unknown command\n");
    EXPECT_EQ(RunLine(L"later_command"), L"host");
    EXPECT_EQ(RunLine(L"host_command"), L"host");
    EXPECT_TRUE(IsRegistered(L"time"));
}

TEST(ConsoleModule, ReloadedModuleStartsFromItsDefaults)
{
    for (int round = 0; round < 3; ++round)
    {
        HMODULE module = LoadLibraryW(kModule);
        ASSERT_NE(module, nullptr) << round;
        EXPECT_EQ(RunLine(L"module_report r"), L"speed 7: r") << round;
        // Leaves a value that is not the default, so a module whose data survived the unload would
        // report 99 in the next round.
        RunLine(L"module_speed 99");
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(RunLine(L"module_report r"), L"Unknown command\n") << round;
    }
}

TEST(ConsoleModule, ModuleLoadedTwiceStaysUntilTheLastFree)
{
    HMODULE first = LoadLibraryW(kModule);
    HMODULE second = LoadLibraryW(kModule);
    ASSERT_NE(first, nullptr);
    // The second load returns the same handle and only adds a reference; the static objects are
    // not constructed again.
    ASSERT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(RunLine(L"module_report still"), L"speed 7: still");
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(RunLine(L"module_report gone"), L"Unknown command\n");
}
