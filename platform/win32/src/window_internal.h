// Shared state of the window half: the window table, the per-thread message
// queues, the SDL video lock and the input state. Private to src/.
//
// Locks, always taken in this order and never held while a window
// procedure runs: the video lock (win32_sdl.h) → the table lock → a
// queue's lock.
#pragma once

#include "windows.h"
#include "win32_sdl.h"
#include "utf8.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32
{

// A SendMessageW call waiting for another thread's procedure.
struct ThreadQueue;
struct SentCall
{
    std::shared_ptr<ThreadQueue> sender;
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

// One thread's message queue. Lives while its thread runs (the thread
// holds it) and while anything still refers to it; `alive` is cleared when
// the thread ends, after which posts to it are dropped.
struct ThreadQueue
{
    uint32_t id = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentCall>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    bool alive = true;
    bool overflowLogged = false;
    // Keyboard state as of the last keyboard or mouse message taken; only
    // the owning thread touches it.
    std::array<BYTE, 256> keyState{};
};

// The calling thread's queue, made on first use.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueueShared();
// Appends to a queue and wakes its thread. False when the thread has ended.
bool PostToQueue(ThreadQueue& queue, const MSG& msg);
// Puts a message before everything else in the calling thread's queue.
void PostToFront(const MSG& msg);
// Runs every call sent to the calling thread (from PeekMessageW,
// GetMessageW and a waiting SendMessageW).
void ServeSentCalls(ThreadQueue& queue);

// What the layer keeps for each window. Guarded by the table lock, except
// `sdl`, which is fixed for the window's life.
struct Window
{
    HWND handle = nullptr;
    std::shared_ptr<ThreadQueue> owner;
    SDL_Window* sdl = nullptr;
    uint32_t sdlId = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT classStyle = 0;
    HCURSOR classCursor = nullptr;
    RECT windowRect{}; // screen coordinates, frame included
    bool visible = false;
    bool destroying = false; // inside DestroyWindow
    bool destroyed = false;
};

std::mutex& TableLock();
// Under the table lock. Null for unknown or destroyed handles.
Window* FindWindowLocked(HWND hwnd);
Window* FindWindowBySDLLocked(uint32_t sdlId);
// Every live window, for broadcasts (under the table lock).
std::vector<Window*> AllWindowsLocked();

// The frame that a style adds around the client area.
RECT FrameOf(DWORD style);
RECT ClientRectScreenLocked(const Window& w);

// Calls the window's procedure on the calling thread (which must own it).
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Same thread as the owner: calls the procedure now. Otherwise posts.
void Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool postOnly);
// Posts to the queue of the window's owner; false if the window is gone.
bool PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD privateId = 0);

// Focus: the window that gets keyboard input, and the activation messages
// that a change sends. `postOnly` from the pump (which holds the video lock).
HWND FocusWindow();
void ChangeFocus(HWND to, bool postOnly);
HWND CaptureWindow();
// Clears focus, capture and input registrations that name a dying window.
void ForgetWindow(HWND hwnd);

// Video.
bool IsVideoThread();

// Makes X protocol errors log lines instead of the end of the process
// (x11_errors.cpp). Called once SDL runs on X11, after SDL set its own.
void LogX11Errors();
std::recursive_mutex& VideoMutex();
// True once SDL video has been started (by Win32InitVideo).
bool VideoStarted();
// Pumps SDL and posts what it brings, when the calling thread is the video
// thread, or when the video thread has not pumped for a while (it may be
// blocked waiting on this thread, or gone). Video lock taken inside.
void PumpIfDue();

// Milliseconds since SDL started, for MSG::time.
DWORD MessageTime();

// Input state (input_keys.cpp).
struct KeyInfo
{
    BYTE vk = 0;     // the code in WM_KEYDOWN (VK_SHIFT for either shift)
    BYTE sideVk = 0; // the side-specific code (VK_LSHIFT), or vk
    BYTE scan = 0;   // set-1 scan code
    bool extended = false;
};
KeyInfo KeyFromSDL(const SDL_Keysym& sym);
void SetAsyncKey(BYTE vk, bool down);
// Applies a message the calling thread takes to its keyboard state.
void TrackKeyState(ThreadQueue& queue, const MSG& msg);
// MK_ flags from the current asynchronous state.
WPARAM MouseKeyFlags();

// Records a key event's text or control character for TranslateMessage;
// returns the id kept in MSG::lPrivate.
DWORD StoreTranslation(const std::u32string& text);
bool TakeTranslation(DWORD id, std::u32string& text);

// Raw input (input_raw.cpp). Called by the pump for each input event.
void RawInputFromMouse(const RAWMOUSE& mouse);
void RawInputFromKeyboard(const RAWKEYBOARD& keyboard);
// Whether legacy mouse / keyboard messages are still wanted.
bool LegacyMouseWanted();
bool LegacyKeyboardWanted();
// Re-evaluates SDL relative mouse mode (raw mouse capture, hidden cursor).
void UpdateRelativeMouse();
bool CursorHidden();

// Cursor position as last pumped or set (screen coordinates).
void NoteCursorPos(int x, int y);
POINT LastCursorPos();
// Drops the raw input target that names a dying window.
void ForgetRawInputTarget(HWND hwnd);
// Ends a thread's queue: pending sent calls return 0, its windows go.
void DestroyThreadWindows(const ThreadQueue* queue);

} // namespace win32
