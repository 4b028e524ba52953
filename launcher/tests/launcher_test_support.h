// Shared set-up of the launcher's tests: a private game root, the launcher
// started in-process and driven turn by turn, and real SDL input events.
#pragma once

#include "IEngine.h"
#include "launcher_state.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Makes ./root (in the test's scratch folder) a copy of the built game
// root: real folders, each file a link to the built one, so that files the
// launcher writes (the settings) stay in the test's own root. The settings
// file is left out unless `settings` is given, which is written as it.
// Sets the path resolver's root there and returns it.
std::string PrepareGameRoot(const std::string* settings = nullptr);
// Reads a file below the root ("" when it cannot be read).
std::string ReadRootFile(const std::string& relative);

class LauncherSession
{
  public:
    // Starts the launcher in a fresh root (see PrepareGameRoot).
    explicit LauncherSession(const std::string* settings = nullptr);
    ~LauncherSession();
    LauncherSession(const LauncherSession&) = delete;
    LauncherSession& operator=(const LauncherSession&) = delete;

    bool Started() const { return m_bStarted; }
    // Runs loop turns; false as soon as the loop ended (WM_QUIT taken).
    bool Turns(int count);
    // Runs turns until done() holds (true) or maxTurns pass (false).
    bool TurnsUntil(const std::function<bool()>& done, int maxTurns = 400);
    // Turns until the message queue is empty and one idle frame has run.
    bool Settle();
    // The loop's end: whether WM_QUIT was taken, and its code.
    bool Quit() const { return m_bQuit; }
    int ExitCode() const { return m_nExitCode; }
    // Shutdown now (the destructor does it otherwise).
    void Stop();

    // A console line entered as the player does: the console opened with
    // its key, the line typed, Enter pressed.
    void EnterConsoleLine(const wchar_t* line);

    IEngine2* Engine2() const;

  private:
    CScriptXP m_Parser;
    bool m_bStarted = false;
    bool m_bQuit = false;
    int m_nExitCode = -1;
};

// SDL events for the launcher's window, taken by its message pump.
void PushKey(bool down, SDL_Scancode scancode, SDL_Keycode key);
void PushText(const char* utf8);
void PushMouseMove(int x, int y);
void PushClick(int x, int y);

// The launcher's back buffer as 0xAARRGGBB, rows top-down.
std::vector<uint32_t> ReadLauncherFrame();
// How many pixels of the rectangle are within tolerance of colour (RGB).
int CountColour(const std::vector<uint32_t>& pixels, int width, const RECT& r, uint32_t colour,
                int tolerance);
