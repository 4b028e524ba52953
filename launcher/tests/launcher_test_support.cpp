/*
 * Runs the launcher inside a test: it builds a throwaway game root, starts the launcher there, and
 * feeds it input as SDL events or window messages. A session advances the launcher by single loop
 * turns, so pushed input takes effect only when turns are run afterwards. Results are read from
 * the global launcher state, from files under the root, or from the pixels of the back buffer.
 */
#include "launcher_test_support.h"

#include "gamepath.h"
#include "headless_device.h"
#include "win32_sdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// Files a run writes at the root: never linked, so that a run writes its own.
bool WrittenByARun(const fs::path& name)
{
    for (const char* written : {"log.txt", "reslist_.txt", "physxerror.txt"})
        if (name == written)
            return true;
    return false;
}

// Directories are created anew and files become links, so a file newly created by a run lands in
// the copy. Writing through a link would change the original, which is why the files a run writes
// are left out.
void Mirror(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from))
    {
        const fs::path target = to / e.path().filename();
        if (e.is_directory())
            Mirror(e.path(), target);
        else if (!WrittenByARun(e.path().filename()))
            fs::create_symlink(e.path(), target);
    }
}

uint32_t WindowID()
{
    return SDL_GetWindowID(Win32GetSDLWindow(g_Launcher.hWnd));
}

void Push(SDL_Event& e)
{
    // SDL returns 1 only when the event was queued; 0 means that a filter dropped it.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}
} // namespace

// A null settings pointer leaves the root without a settings file, which lets a test start from
// the defaults.
std::string PrepareGameRoot(const std::string* settings)
{
    const char* built = std::getenv("ENGINE_TEST_GAME_ROOT");
    EXPECT_NE(built, nullptr);
    const fs::path root = fs::absolute("root");
    // Removes the links of an earlier run, not the files they point to.
    fs::remove_all(root);
    Mirror(built ? built : ".", root);
    // The tests start from their own settings, never from one left behind.
    for (const char* name : {"engine/scripts/settings.txt", "engine/scripts/settings.txt.tmp"})
        fs::remove(root / name);
    if (settings)
    {
        fs::create_directories(root / "engine/scripts");
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the launcher can read it.
        std::ofstream(root / "engine/scripts/settings.txt", std::ios::binary) << *settings;
    }
    SetGameRootA(root.c_str());
    return root.string();
}

// A missing file gives an empty string, the same as an empty file. Binary mode keeps the CR
// characters for comparison.
std::string ReadRootFile(const std::string& relative)
{
    std::ifstream in(fs::path(GetGameRootA()) / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

LauncherSession::LauncherSession(const std::string* settings)
{
    PrepareGameRoot(settings);
    m_bStarted = StartLauncher(nullptr, SW_SHOWNORMAL, m_Parser);
}

LauncherSession::~LauncherSession()
{
    Stop();
}

// The flag is cleared first, so the destructor does nothing after an explicit Stop, or when the
// start failed.
void LauncherSession::Stop()
{
    if (!m_bStarted)
        return;
    m_bStarted = false;
    StopLauncher();
}

// Once a turn reports the end, m_bQuit stays set: later calls run no turn and return false.
bool LauncherSession::Turns(int count)
{
    for (int i = 0; i < count && !m_bQuit; ++i)
        if (!RunLoopTurn(&m_nExitCode))
            m_bQuit = true;
    return !m_bQuit;
}

// Tests done before each turn and once after the last, so maxTurns of 0 still checks it. If the
// launcher quits, that final turn may have met the condition, hence the last look.
bool LauncherSession::TurnsUntil(const std::function<bool()>& done, int maxTurns)
{
    for (int i = 0; i < maxTurns; ++i)
    {
        if (done())
            return true;
        if (!Turns(1))
            return done();
    }
    return done();
}

// Waits for the count of presented frames to rise, which shows that the input queued so far has
// been taken.
bool LauncherSession::Settle()
{
    const uint64_t frames = g_Launcher.nFramesPresented;
    // An idle frame runs only when the queue is empty.
    return TurnsUntil([frames] { return g_Launcher.nFramesPresented > frames; });
}

void LauncherSession::EnterConsoleLine(const wchar_t* line)
{
    CGUIDialog* console = MenuDialog(g_Menus.dlgConsole);
    ASSERT_NE(console, nullptr);
    // 0x60 is the backquote, sent only when the console or the menu is hidden. The line follows as
    // single characters, then Enter.
    if (!console->IsVisible() || !g_Launcher.bShowMenu)
        PostMessageW(g_Launcher.hWnd, WM_CHAR, 0x60, 0);
    for (const wchar_t* p = line; *p; ++p)
        PostMessageW(g_Launcher.hWnd, WM_CHAR, WPARAM(*p), 0);
    PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_RETURN, 0);
    Settle();
}

IEngine2* LauncherSession::Engine2() const
{
    return dynamic_cast<IEngine2*>(g_Launcher.pEngine);
}

void PushKey(bool down, SDL_Scancode scancode, SDL_Keycode key)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowID();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = key;
    Push(e);
}

void PushText(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WindowID();
    // The event starts zeroed and the last byte is left alone, so the text stays terminated;
    // longer text is cut.
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    Push(e);
}

void PushMouseMove(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowID();
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
}

void PushClick(int x, int y)
{
    // The move comes first so that the pointer is already at the spot when the button goes down.
    PushMouseMove(x, y);
    for (const bool down : {true, false})
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowID();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
}

std::vector<uint32_t> ReadLauncherFrame()
{
    return ReadBackBuffer(g_Launcher.pd3dDevice);
}

// Right and bottom are excluded, and r must lie inside the picture. Shifts 0, 8 and 16 compare
// blue, green and red and ignore alpha: with tolerance 8, 0xFF102030 matches 0x00182030, since red
// differs by exactly 8.
int CountColour(const std::vector<uint32_t>& pixels, int width, const RECT& r, uint32_t colour, int tolerance)
{
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
        {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            bool near = true;
            for (int shift = 0; shift < 24 && near; shift += 8)
                near = std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= tolerance;
            count += near ? 1 : 0;
        }
    return count;
}
