// MessageBoxW: an SDL message box with a display, a log line without one.
#include "winbase.h"

#include "logging.h"
#include "utf8.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The label pointers refer to string literals, so a Button can be copied freely and handed to SDL
// without owning any text.
struct Button
{
    int id;
    const char* label;
};

// The buttons of a box type, in Windows' order, and the index of the
// default one.
std::vector<Button> ButtonsOf(UINT type, size_t& defaultIndex)
{
    std::vector<Button> buttons;
    // The low four bits choose the button set. An unlisted value gets a single OK button, so the
    // list is never empty and index 0 is a valid default.
    switch (type & 0xF)
    {
    case MB_OKCANCEL:
        buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_YESNO:
        buttons = {{IDYES, "Yes"}, {IDNO, "No"}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}};
        break;
    default:
        buttons = {{IDOK, "OK"}};
        break;
    }
    // Bits 8 to 11 hold the zero-based default: MB_YESNO with 0x100 gives index 1, the No button.
    // An index past the end, such as 3 with two buttons, falls back to the first button.
    defaultIndex = (type >> 8) & 0xF;
    if (defaultIndex >= buttons.size())
        defaultIndex = 0;
    return buttons;
}

// True when DISPLAY or WAYLAND_DISPLAY is set and not empty, unless SDL_VIDEODRIVER names a driver
// that draws nothing a user could click.
bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland))
        return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return !(driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0));
}

// Both entry points end here with UTF-8 text. The result is the id of the pressed button, or the
// default button's id when nobody could answer, so callers get an id that belongs to the requested
// set.
int ShowBox(const std::string& text, const std::string& caption, UINT type)
{
    size_t defaultIndex = 0;
    const std::vector<Button> buttons = ButtonsOf(type, defaultIndex);
    const int defaultId = buttons[defaultIndex].id;

    const bool display = HasDisplay();
    static std::atomic<bool> s_logged{false}; // the back end is logged once
    // exchange returns the old value, so just one thread sees false and logs, even when several
    // open their first box together.
    if (!s_logged.exchange(true))
    {
        LogPrintf(LogLevel::Info, "MessageBox: %s", display ? "SDL message boxes" : "headless, to the log");
    }
    if (display)
    {
        std::vector<SDL_MessageBoxButtonData> data;
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            Uint32 flags = 0;
            if (i == defaultIndex)
                flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            // Escape maps to Cancel, or to the only button there is. Yes/No and Abort/Retry/Ignore
            // have neither, so no button is bound to Escape there.
            if (buttons[i].id == IDCANCEL || buttons.size() == 1)
                flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data.push_back({flags, buttons[i].id, buttons[i].label});
        }
        Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
        const UINT icon = type & 0xF0;
        if (icon == MB_ICONERROR)
            kind = SDL_MESSAGEBOX_ERROR;
        else if (icon == MB_ICONWARNING)
            kind = SDL_MESSAGEBOX_WARNING;
        const SDL_MessageBoxData box = {
            kind,        nullptr, caption.c_str(), text.c_str(), static_cast<int>(data.size()),
            data.data(), nullptr};
        // SDL leaves -1 here when the box is closed without a button; that counts as the default
        // answer.
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) == 0)
            return pressed >= 0 ? pressed : defaultId;
        LogPrintf(LogLevel::Warning, "MessageBoxW: SDL could not show the box (%s)", SDL_GetError());
    }
    // Reached without a display and also after SDL failed, so the text is not lost. The label in
    // brackets is the answer the caller is about to receive.
    LogPrintf(LogLevel::Warning, "MessageBox \"%s\": %s [%s]", caption.c_str(), text.c_str(),
              buttons[defaultIndex].label);
    return defaultId;
}
} // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return ShowBox(text ? win32::ToUtf8(text) : std::string(),
                   caption ? win32::ToUtf8(caption) : std::string("Error"), type);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    return ShowBox(text ? text : "", caption ? caption : "Error", type);
}
