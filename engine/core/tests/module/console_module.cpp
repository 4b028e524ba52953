// A module for the console tests, loaded with LoadLibraryW as
// "core_console_module.dll": a variable and a command registered by static
// objects, as a game module registers its own. They exist from the load to
// the last FreeLibrary.
#include "CConsole.h"

#include <cwchar>

namespace
{
ConsVar g_ModuleSpeed(L"module_speed", L"7");

// Replies with the value of "module_speed" followed by the argument text.
wchar_t g_szReply[ConsVar::ValueLength + 64];
wchar_t* ModuleReport(const wchar_t* args)
{
    swprintf(g_szReply, sizeof(g_szReply) / sizeof(g_szReply[0]), L"speed %ls: %ls", g_ModuleSpeed.getValue(),
             args);
    return g_szReply;
}
ConsCommand g_ModuleReport(L"module_report", ModuleReport);
} // namespace
