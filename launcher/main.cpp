// The launcher program: the process entry hands over to WinMain.
#include "launcher_state.h"

int main()
{
    return WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
