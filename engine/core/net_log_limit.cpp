// The per-sender limit on log lines caused by network input.
#include "net_log_limit.h"

#include "windows.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

// Turns a sender key into text for a log line. With bit 63 set, bits 16 to 47 hold an IPv4 address
// and bits 0 to 15 a port, both in network byte order; otherwise the low 32 bits are a peer
// number.
std::string NetLogSenderName(uint64_t sender)
{
    char text[48];
    // Tested first so that this reserved key is never formatted as an address or a peer.
    if (sender == CNetLogLimiter::OtherSenders)
        return "other senders";
    if (sender >> 63)
    {
        in_addr address{};
        address.s_addr = static_cast<uint32_t>(sender >> 16);
        std::snprintf(text, sizeof(text), "%s:%u", inet_ntoa(address), ntohs(static_cast<uint16_t>(sender)));
    }
    else
    {
        std::snprintf(text, sizeof(text), "peer %u", static_cast<unsigned>(sender));
    }
    return text;
}

// Takes no lock itself; WriteLimited calls it under g_lock.
bool CNetLogLimiter::Allow(uint64_t sender, double now, Suppressed* ended)
{
    if (ended)
        *ended = Suppressed{};
    auto it = m_Senders.find(sender);
    if (it == m_Senders.end())
    {
        if (static_cast<int>(m_Senders.size()) >= MaxSenders)
        {
            // Make room from windows that have ended; their counts are lost
            // only when nobody swept them, and then they are reported here.
            for (auto old = m_Senders.begin(); old != m_Senders.end();)
            {
                if (now - old->second.start >= WindowSeconds && old->second.suppressed == 0)
                    old = m_Senders.erase(old);
                else
                    ++old;
            }
        }
        // When no room could be made, new senders share one window, so a flood of different keys
        // adds at most one entry beyond MaxSenders. The changed key also names the count reported
        // later.
        if (static_cast<int>(m_Senders.size()) >= MaxSenders)
            sender = OtherSenders;
        // try_emplace leaves an existing shared window as it is, so its line count carries on.
        it = m_Senders.try_emplace(sender, Window{now, 0, 0}).first;
    }
    Window& w = it->second;
    // A window starts at the sender's first line after the previous one ended, not on a fixed
    // grid. The old count is handed out before the reset erases it.
    if (now - w.start >= WindowSeconds)
    {
        if (ended && w.suppressed > 0)
            *ended = Suppressed{sender, w.suppressed};
        w = Window{now, 0, 0};
    }
    if (w.lines < LinesPerWindow)
    {
        ++w.lines;
        return true;
    }
    ++w.suppressed;
    return false;
}

namespace
{
// Guards g_limiter, which every thread that logs network input shares.
std::mutex g_lock;
CNetLogLimiter g_limiter;

double Now()
{
    return static_cast<double>(GetTickCount64()) / 1000.0;
}

void WriteSuppressed(const CNetLogLimiter::Suppressed& s)
{
    LogPrintf(LogLevel::Warning, "network: %d more lines caused by %s suppressed", s.count,
              NetLogSenderName(s.sender).c_str());
}
} // namespace

namespace
{
// The innermost CNetLogInput of this thread, or null; other threads do not see it.
thread_local const CNetLogInput* t_input = nullptr;

void WriteLimited(uint64_t sender, LogLevel level, const char* format, va_list args)
{
    CNetLogLimiter::Suppressed ended;
    bool allowed;
    {
        // The lock covers only the decision; formatting and writing happen after it is released,
        // so slow log output does not hold up other threads.
        std::lock_guard<std::mutex> guard(g_lock);
        allowed = g_limiter.Allow(sender, Now(), &ended);
    }
    // Written even when the new line is refused, and ahead of it when it is allowed, so the log
    // keeps its order.
    if (ended.count > 0)
        WriteSuppressed(ended);
    if (!allowed)
        return;
    char line[512];
    std::vsnprintf(line, sizeof(line), format, args);
    // The finished text goes through "%s", so a percent sign that came from the network is not
    // read as a format. Lines are cut at 511 characters.
    LogPrintf(level, "%s", line);
}
} // namespace

void NetLogLimited(uint64_t sender, LogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLimited(sender, level, format, args);
    va_end(args);
}

// Scopes nest: each remembers the one it replaces and the destructor puts it back, so they must
// end in reverse order on the thread that made them.
CNetLogInput::CNetLogInput(uint64_t sender) : m_pOuter(t_input), m_Sender(sender)
{
    t_input = this;
}

CNetLogInput::~CNetLogInput()
{
    t_input = m_pOuter;
}

void NetLogInput(LogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Outside any scope there is no sender to charge, so the line is written without a limit.
    if (t_input)
    {
        WriteLimited(t_input->m_Sender, level, format, args);
    }
    else
    {
        char line[512];
        std::vsnprintf(line, sizeof(line), format, args);
        LogPrintf(level, "%s", line);
    }
    va_end(args);
}

namespace
{
void Sweep(bool all)
{
    std::vector<CNetLogLimiter::Suppressed> counts;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The counts are collected under the lock and logged after it, as in WriteLimited.
        g_limiter.Sweep(Now(), all, [&](const CNetLogLimiter::Suppressed& s) { counts.push_back(s); });
    }
    for (const CNetLogLimiter::Suppressed& s : counts)
        WriteSuppressed(s);
}
} // namespace

void NetLogSweep()
{
    Sweep(false);
}

void NetLogFlush()
{
    Sweep(true);
}
