// The clipboard (CF_UNICODETEXT) and the global memory blocks it trades in.
//
// Text goes to SDL's clipboard as UTF-8. A copy is also kept in the process,
// which is what a paste reads when SDL cannot (video not started, or SDL's
// clipboard reports failure), so copy and paste inside the program always
// work. One thread at a time has the clipboard open.
#include "window_internal.h"

#include "logging.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace win32
{
namespace
{
struct Block
{
    std::vector<unsigned char> bytes;
    int locks = 0;
};

// Process lifetime. Block handles are never reused.
std::mutex g_globalLock;
std::unordered_map<uintptr_t, Block> g_blocks;
uintptr_t g_nextBlock = 0x50000;

std::mutex g_clipLock;
bool g_open = false;
std::thread::id g_openBy;
std::wstring g_localText;
bool g_hasLocalText = false;
HGLOBAL g_given = nullptr;  // the block last handed to SetClipboardData
HGLOBAL g_served = nullptr; // the block last returned by GetClipboardData

bool OpenByCaller()
{
    return g_open && g_openBy == std::this_thread::get_id();
}

// Frees the clipboard's own blocks (under the clip lock).
void DropBlocksLocked()
{
    for (HGLOBAL* h : {&g_given, &g_served})
        if (*h)
        {
            GlobalFree(*h);
            *h = nullptr;
        }
}

// The text of a block, up to its terminator or its end.
std::wstring TextOfBlock(HGLOBAL mem)
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(mem));
    if (it == g_blocks.end())
        return {};
    const size_t count = it->second.bytes.size() / sizeof(wchar_t);
    const auto* text = reinterpret_cast<const wchar_t*>(it->second.bytes.data());
    size_t n = 0;
    while (n < count && text[n])
        ++n;
    return std::wstring(text, n);
}
} // namespace
} // namespace win32

using namespace win32;

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes)
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    const uintptr_t handle = g_nextBlock++;
    // Blocks are always zeroed; vector storage is aligned for wchar_t.
    g_blocks[handle].bytes.assign(std::max<SIZE_T>(bytes, 1), 0);
    return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID GlobalLock(HGLOBAL mem)
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(mem));
    if (it == g_blocks.end())
        return nullptr;
    ++it->second.locks;
    return it->second.bytes.data();
}

// Nonzero while the block stays locked, as on Windows.
BOOL GlobalUnlock(HGLOBAL mem)
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(mem));
    if (it == g_blocks.end() || it->second.locks == 0)
        return FALSE;
    return --it->second.locks > 0 ? TRUE : FALSE;
}

// Null on success; the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL mem)
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    return g_blocks.erase(reinterpret_cast<uintptr_t>(mem)) ? nullptr : mem;
}

SIZE_T GlobalSize(HGLOBAL mem)
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(mem));
    return it == g_blocks.end() ? 0 : it->second.bytes.size();
}

BOOL OpenClipboard(HWND owner)
{
    if (owner && !IsWindow(owner))
        return FALSE;
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (g_open && !OpenByCaller())
        return FALSE;
    g_open = true;
    g_openBy = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard()
{
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (!OpenByCaller())
        return FALSE;
    g_open = false;
    return TRUE;
}

BOOL EmptyClipboard()
{
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (!OpenByCaller())
        return FALSE;
    DropBlocksLocked();
    g_localText.clear();
    g_hasLocalText = false;
    if (VideoStarted())
    {
        CWin32VideoLock video;
        SDL_SetClipboardText("");
    }
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    if (format != CF_UNICODETEXT || !data || !GlobalSize(data))
        return nullptr;
    const std::wstring text = TextOfBlock(data);
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (!OpenByCaller())
        return nullptr;
    if (g_given && g_given != data)
        GlobalFree(g_given);
    g_given = data;
    g_localText = text;
    g_hasLocalText = true;
    if (Win32InitVideo())
    {
        CWin32VideoLock video;
        if (SDL_SetClipboardText(ToUtf8(text.c_str()).c_str()) != 0)
            LogPrintf(LogLevel::Debug, "SetClipboardData: SDL clipboard: %s (kept in the process)",
                      SDL_GetError());
    }
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    if (format != CF_UNICODETEXT)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (!OpenByCaller())
        return nullptr;
    std::wstring text = g_localText;
    bool has = g_hasLocalText;
    if (Win32InitVideo())
    {
        CWin32VideoLock video;
        if (SDL_HasClipboardText())
        {
            char* utf8 = SDL_GetClipboardText();
            if (utf8 && *utf8)
            {
                text = ToWide(utf8);
                has = true;
            }
            SDL_free(utf8);
        }
    }
    if (!has)
        return nullptr;
    if (g_served)
        GlobalFree(g_served);
    g_served = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::lock_guard<std::mutex> blocks(g_globalLock);
    std::memcpy(g_blocks[reinterpret_cast<uintptr_t>(g_served)].bytes.data(), text.c_str(),
                (text.size() + 1) * sizeof(wchar_t));
    return g_served;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    if (format != CF_UNICODETEXT)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_clipLock);
        if (g_hasLocalText)
            return TRUE;
    }
    if (!VideoStarted())
        return FALSE;
    CWin32VideoLock video;
    return SDL_HasClipboardText() ? TRUE : FALSE;
}
