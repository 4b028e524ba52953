// Per-thread message queues: posting, peeking, waiting, sending across
// threads, dispatch, translation and the default window procedure.
#include "window_internal.h"

#include "logging.h"

#include <chrono>

namespace win32
{
namespace
{
std::atomic<uint32_t> g_nextQueueId{1};
constexpr size_t kQueueLimit = 10000;

// Thread lifetime: made on the thread's first window or message call,
// ended when the thread exits.
struct QueueHolder
{
    std::shared_ptr<ThreadQueue> queue;
    // Shuts the queue down in a fixed order: mark it dead, release the threads waiting on it, then
    // destroy the thread's windows. alive is cleared under the lock that PostToQueue and
    // SendMessageW check it under, so nothing can be added after the lists are emptied.
    ~QueueHolder()
    {
        if (!queue)
            return;
        // Moved out so that each sender's lock is taken without holding this queue's lock; two
        // threads locking each other's queues could otherwise deadlock.
        std::deque<std::shared_ptr<SentCall>> pending;
        {
            std::lock_guard<std::mutex> lock(queue->lock);
            queue->alive = false;
            pending.swap(queue->sent);
            queue->posted.clear();
        }
        for (auto& call : pending)
        {
            std::lock_guard<std::mutex> lock(call->sender->lock);
            // The call ends without its window procedure having run, so that the sender stops
            // waiting.
            call->done = true;
            call->sender->wake.notify_all();
        }
        DestroyThreadWindows(queue.get());
        // SDL keeps per-thread data (its error text) that only threads it
        // started give back by themselves.
        if (VideoStarted())
            SDL_TLSCleanup();
    }
};
thread_local QueueHolder t_queue;

// Runs in the receiving thread. done is set under the sender's queue lock, the same one
// SendMessageW waits with, so the wake-up can't fall between the sender's test and its sleep.
void Complete(SentCall& call, LRESULT result)
{
    std::lock_guard<std::mutex> lock(call.sender->lock);
    call.result = result;
    call.done = true;
    call.sender->wake.notify_all();
}

// An hwnd of -1 selects messages posted to the thread itself, null selects everything and any
// other value exactly that window. A range of 0 to 0 means no message filter.
bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd == reinterpret_cast<HWND>(-1))
    {
        if (m.hwnd)
            return false;
    }
    else if (hwnd && m.hwnd != hwnd)
        return false;
    return (filterMin == 0 && filterMax == 0) || (m.message >= filterMin && m.message <= filterMax);
}

bool IsMouseMessage(UINT m)
{
    return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL;
}

// Returns the oldest message that matches and leaves the ones before it in place. Key state and
// cursor change only on removal, so a message that is peeked and then removed counts once.
bool Take(ThreadQueue& q, LPMSG out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    std::unique_lock<std::mutex> lock(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it)
    {
        if (!Matches(*it, hwnd, filterMin, filterMax))
            continue;
        *out = *it;
        if (!remove)
            return true;
        q.posted.erase(it);
        // The window procedure called below may post to this same queue, whose mutex is not
        // recursive, so the lock has to go first.
        lock.unlock();
        TrackKeyState(q, *out);
        // Windows asks the window for its cursor as mouse input arrives.
        if (IsMouseMessage(out->message) && out->hwnd)
            CallProcedure(out->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(out->hwnd),
                          MAKELPARAM(HTCLIENT, out->message));
        return true;
    }
    // WM_QUIT is a flag and not a queue entry: it is reported only when no posted message matches,
    // so messages posted before or after PostQuitMessage are still delivered first. The hwnd
    // filter does not apply to it.
    const bool quitWanted =
        (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
    if (q.quitPosted && quitWanted)
    {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(q.quitCode);
        out->time = MessageTime();
        if (remove)
            q.quitPosted = false;
        return true;
    }
    return false;
}

// Stamps time and cursor position at posting, not at reading. privateId is the id from
// StoreTranslation, or 0 for a message without text.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD privateId)
{
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = MessageTime();
    m.pt = LastCursorPos();
    m.lPrivate = privateId;
    return m;
}
} // namespace

// Makes the queue on first use. Ownership is shared, so windows and sent calls that refer to the
// queue keep the object valid after its thread has ended; alive tells them that it no longer takes
// messages.
std::shared_ptr<ThreadQueue> CurrentQueueShared()
{
    if (!t_queue.queue)
    {
        t_queue.queue = std::make_shared<ThreadQueue>();
        t_queue.queue->id = g_nextQueueId++;
    }
    return t_queue.queue;
}

ThreadQueue& CurrentQueue()
{
    return *CurrentQueueShared();
}

bool PostToQueue(ThreadQueue& queue, const MSG& msg)
{
    {
        std::lock_guard<std::mutex> lock(queue.lock);
        if (!queue.alive)
            return false;
        // Mouse moves merge, as Windows makes one from the latest position.
        MSG* last = queue.posted.empty() ? nullptr : &queue.posted.back();
        // Only the newest entry is merged, so a move never jumps over a click: move, move, down,
        // move is kept as move, down, move.
        if (msg.message == WM_MOUSEMOVE && last && last->message == WM_MOUSEMOVE && last->hwnd == msg.hwnd)
        {
            *last = msg;
            return true;
        }
        // A thread that stops reading its queue does not take the process's
        // memory with it: posts beyond the Windows limit fail.
        if (queue.posted.size() >= kQueueLimit)
        {
            if (!queue.overflowLogged)
                LogPrintf(LogLevel::Warning,
                          "PostMessageW: a thread's queue is full (%zu messages); dropping",
                          queue.posted.size());
            // Logs once per period of being full; the next post that fits re-arms the warning.
            queue.overflowLogged = true;
            return false;
        }
        queue.overflowLogged = false;
        queue.posted.push_back(msg);
    }
    queue.wake.notify_all();
    return true;
}

// For the reading thread only, on its own queue. It therefore needs no wake-up, and it passes the
// length limit so that characters aren't lost when the queue is full.
void PostToFront(const MSG& msg)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> lock(q.lock);
    q.posted.push_front(msg);
}

// Runs the calls that other threads are waiting on. Each is taken off the list first and run
// without the lock, because the procedure may itself send, post or read messages and so come back
// here.
void ServeSentCalls(ThreadQueue& queue)
{
    for (;;)
    {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> lock(queue.lock);
            if (queue.sent.empty())
                return;
            call = queue.sent.front();
            queue.sent.pop_front();
        }
        Complete(*call, CallProcedure(call->hwnd, call->message, call->wParam, call->lParam));
    }
}

// The procedure's address is copied under the table lock and called without it, since procedures
// call functions that take the lock again. An unknown window gives 0.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        const Window* w = FindWindowLocked(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    return proc(hwnd, message, wParam, lParam);
}

bool PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD privateId)
{
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        const Window* w = FindWindowLocked(hwnd);
        if (!w)
            return false;
        // The shared pointer keeps the queue valid between the two locks, even if the window is
        // destroyed in that gap.
        owner = w->owner;
    }
    return PostToQueue(*owner, MakeMessage(hwnd, message, wParam, lParam, privateId));
}

// Calls the procedure at once if the window belongs to this thread and postOnly is not set;
// otherwise it posts. It never waits for another thread, unlike SendMessageW.
void Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool postOnly)
{
    bool mine = false;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        const Window* w = FindWindowLocked(hwnd);
        if (!w)
            return;
        mine = w->owner.get() == &CurrentQueue();
    }
    if (mine && !postOnly)
        CallProcedure(hwnd, message, wParam, lParam);
    else
        PostToWindow(hwnd, message, wParam, lParam);
}

} // namespace win32

using namespace win32;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return PostToQueue(CurrentQueue(), MakeMessage(nullptr, message, wParam, lParam, 0)) ? TRUE : FALSE;
    return PostToWindow(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& q = CurrentQueue();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.quitPosted = true;
        q.quitCode = exitCode;
    }
    q.wake.notify_all();
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg)
        return FALSE;
    ThreadQueue& q = CurrentQueue();
    // Sent calls come first, then new input, then the queue, so input that SDL has just reported
    // can already be returned by this same call.
    ServeSentCalls(q);
    PumpIfDue();
    return Take(q, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Returns -1 for a null msg, FALSE for WM_QUIT and TRUE for any other message, so a loop that
// tests only for nonzero would run on after -1.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg)
        return -1;
    ThreadQueue& q = CurrentQueue();
    for (;;)
    {
        if (PeekMessageW(msg, hwnd, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // SDL has no cross-thread wake-up for new input, so a pumping
        // thread polls; others sleep until something is posted or sent.
        const auto wait = IsVideoThread() ? std::chrono::milliseconds(2) : std::chrono::milliseconds(20);
        std::unique_lock<std::mutex> lock(q.lock);
        // The time limit also covers a post that arrives between the failed peek and this wait: it
        // is found after 2 or 20 ms at the latest.
        q.wake.wait_for(lock, wait);
    }
}

// Calls directly within one thread. For another thread's window it queues a SentCall and waits,
// but goes on serving calls sent to this thread; without that, two threads sending to each other
// would both wait forever.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        const Window* w = FindWindowLocked(hwnd);
        if (!w)
            return 0;
        owner = w->owner;
    }
    ThreadQueue& me = CurrentQueue();
    if (owner.get() == &me)
        return CallProcedure(hwnd, message, wParam, lParam);

    auto call = std::make_shared<SentCall>();
    call->sender = CurrentQueueShared();
    call->hwnd = hwnd;
    call->message = message;
    call->wParam = wParam;
    call->lParam = lParam;
    {
        std::lock_guard<std::mutex> lock(owner->lock);
        // Tested under the lock the ending thread uses to clear it: the call is either queued in
        // time to be completed there or refused here, so the sender can't be left waiting.
        if (!owner->alive)
            return 0;
        owner->sent.push_back(call);
    }
    owner->wake.notify_all();
    for (;;)
    {
        ServeSentCalls(me);
        PumpIfDue();
        std::unique_lock<std::mutex> lock(me.lock);
        // Wakes for the result or for a call to serve, and at least every 5 ms so that PumpIfDue
        // gets its turn. Complete and posters of sent calls change both conditions under me.lock.
        me.wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return call->done || !me.sent.empty(); });
        if (call->done)
            return call->result;
    }
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg)
{
    // Only key-downs made by the pump carry a text id in lPrivate; PostMessageW stores 0, so a key
    // message posted by the program yields no character.
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) || !msg->lPrivate)
        return FALSE;
    std::u32string text;
    if (!TakeTranslation(msg->lPrivate, text) || text.empty())
        return FALSE;
    const UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // The characters come next, before input that followed the key.
    for (auto it = text.rbegin(); it != text.rend(); ++it)
    {
        // The text is walked backwards because each push goes to the front: for "ab", b is pushed
        // and then a, so a is read first. The copy keeps the key's lParam, time and position.
        MSG c = *msg;
        c.message = charMessage;
        c.wParam = static_cast<WPARAM>(*it);
        c.lPrivate = 0;
        PostToFront(c);
    }
    return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Sent rather than handled here, so the window's own procedure sees WM_CLOSE first and can
        // decline; only if it passes the message on does the case above destroy the window.
        if (wParam == VK_F4)
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETCURSOR:
        // Take packs the hit-test code into the low word. FALSE tells the caller that no cursor
        // was set, as when the class has none.
        if (LOWORD(lParam) == HTCLIENT)
        {
            HCURSOR cursor = nullptr;
            {
                std::lock_guard<std::mutex> lock(TableLock());
                const Window* w = FindWindowLocked(hwnd);
                cursor = w ? w->classCursor : nullptr;
            }
            if (cursor)
            {
                SetCursor(cursor);
                return TRUE;
            }
        }
        return FALSE;
    default:
        return 0;
    }
}
