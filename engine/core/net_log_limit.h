// Log lines that network input causes, limited per sender. A peer or an
// address that keeps sending what is refused (bad checksums, malformed
// messages, oversized datagrams, floods of hellos) must not be able to
// fill the log: each sender may cause a few lines per window of time; the
// rest are counted, and the count is written once the window has ended
// (NetLogSweep) or the session ends (NetLogFlush).
//
// Senders are keys: a peer's id as the session numbers it (a client's id on
// a server, 0 for the server on a client), or an IPv4 endpoint for datagrams
// from addresses that have no record yet.
#pragma once

#include "logging.h"
#include "winsock2.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>

#define NET_LOG_API __attribute__((visibility("default")))

// Sender keys.
inline uint64_t NetLogPeer(int peer)
{
    return static_cast<uint32_t>(peer);
}
inline uint64_t NetLogEndpoint(const sockaddr_in& from)
{
    return (uint64_t{1} << 63) | (uint64_t{from.sin_addr.s_addr} << 16) | from.sin_port;
}
// "peer 3" or "127.0.0.1:27015".
NET_LOG_API std::string NetLogSenderName(uint64_t sender);

// The bookkeeping behind the limit, with time given by the caller (seconds
// on any steady clock). Not thread-safe; the process-wide limit below locks.
class NET_LOG_API CNetLogLimiter
{
  public:
    static constexpr int LinesPerWindow = 5;
    static constexpr double WindowSeconds = 10.0;
    // Senders followed one by one; beyond them all others share one count.
    static constexpr int MaxSenders = 256;
    static constexpr uint64_t OtherSenders = ~uint64_t{0};

    // Whether sender may cause one more line at now. A window that had
    // ended with lines suppressed is reported through *ended (its sender and
    // count) before the new one starts; *ended.count is 0 otherwise.
    struct Suppressed
    {
        uint64_t sender = 0;
        int count = 0;
    };
    bool Allow(uint64_t sender, double now, Suppressed* ended);
    // Calls report(Suppressed) for every sender whose window has ended by
    // now (or every sender, when all is set) with lines suppressed, and
    // forgets the senders whose window has ended.
    template <typename Report> void Sweep(double now, bool all, Report report)
    {
        for (auto it = m_Senders.begin(); it != m_Senders.end();)
        {
            const bool ended = now - it->second.start >= WindowSeconds;
            if ((ended || all) && it->second.suppressed > 0)
            {
                report(Suppressed{it->first, it->second.suppressed});
                it->second.suppressed = 0;
            }
            it = ended || all ? m_Senders.erase(it) : std::next(it);
        }
    }
    int SenderCount() const { return static_cast<int>(m_Senders.size()); }

  private:
    struct Window
    {
        double start;
        int lines;
        int suppressed;
    };
    std::unordered_map<uint64_t, Window> m_Senders;
};

// Writes the line when the sender's share allows it; counts it otherwise.
NET_LOG_API void NetLogLimited(uint64_t sender, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// While one lives on a thread, the lines that thread writes through
// NetLogInput count as caused by sender's network input (a client carrying
// out the server's entity commands, for instance) and are limited as
// NetLogLimited's are. Scopes nest.
class NET_LOG_API CNetLogInput
{
  public:
    explicit CNetLogInput(uint64_t sender);
    ~CNetLogInput();
    CNetLogInput(const CNetLogInput&) = delete;
    CNetLogInput& operator=(const CNetLogInput&) = delete;

  private:
    const CNetLogInput* m_pOuter;
    uint64_t m_Sender;
    friend void NetLogInput(LogLevel, const char*, ...);
};
// A line of code that may run on network input: limited per sender inside
// a CNetLogInput scope of this thread, written as it is otherwise.
NET_LOG_API void NetLogInput(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the counts of the windows that have ended (a server frame calls it).
NET_LOG_API void NetLogSweep();
// Writes every count now and starts afresh (the end of a session).
NET_LOG_API void NetLogFlush();
