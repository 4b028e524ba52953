#include "net_framing.h"

#include "logging.h"
#include "windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// Process lifetime; reset by the server's statistics report.
std::atomic<int> g_bytesSent{0};
std::atomic<int> g_bytesReceived{0};

constexpr uint32_t kWrapWindowFirst = 4294967286u;
constexpr uint32_t kWrapWindowLast = 4294967290u;
constexpr char kLeaveText[] = "disconnect";

// Forgets the fragments of the current message; the sequence stays.
void ClearFragments(MessageAssembly& a)
{
    a.bytesReceived = 0;
    std::memset(a.fragmentLength, 0, sizeof(a.fragmentLength));
}

AssemblyResult DropMessage(MessageAssembly& a, int sender, const char* why)
{
    LogPrintf(LogLevel::Warning, "AssembleDatagram: message from peer %d dropped: %s", sender, why);
    ClearFragments(a);
    return AssemblyResult::Dropped;
}
} // namespace

void ResetAssembly(MessageAssembly& assembly)
{
    ClearFragments(assembly);
    assembly.lastSequence = 0;
    assembly.ping = 0.0;
    assembly.lastSendTime = 0.0;
    assembly.lastReceiveTime = 0.0;
}

AssemblyResult AssembleDatagram(const ReceivedDatagram& datagram, MessageAssembly& assembly,
                                const FramingClock& clock, std::vector<char>& message)
{
    const int length = datagram.length;
    if (length < kNetFrameHeaderBytes || length > kNetDatagramBytes)
    {
        LogPrintf(LogLevel::Warning, "AssembleDatagram: datagram of %d bytes from peer %d dropped", length,
                  datagram.sender);
        return AssemblyResult::Dropped;
    }
    const uint32_t sequence = GetU32(datagram.data);
    const unsigned fragment = static_cast<unsigned char>(datagram.data[4]);

    // A reply that echoes the last tick measures the round trip; any other
    // sequence tells how many ticks the peer is behind.
    if (sequence == clock.sendSequence - 1u)
        assembly.ping = datagram.time - assembly.lastSendTime;
    else
        assembly.ping = -static_cast<double>(clock.sendSequence - sequence) * clock.tickInterval;
    assembly.lastReceiveTime = clock.engineTime;

    if (sequence < assembly.lastSequence)
    {
        const bool wrapped =
            assembly.lastSequence >= kWrapWindowFirst && assembly.lastSequence <= kWrapWindowLast;
        if (!wrapped)
            return AssemblyResult::Dropped;
    }
    else if (sequence > assembly.lastSequence)
    {
        ClearFragments(assembly);
    }

    const uint32_t payload = static_cast<uint32_t>(length - kNetFrameHeaderBytes);
    if (payload == 0)
    {
        LogPrintf(LogLevel::Warning, "AssembleDatagram: empty fragment from peer %d dropped",
                  datagram.sender);
        return AssemblyResult::Dropped;
    }
    // A repeated fragment replaces its earlier copy instead of counting twice.
    assembly.bytesReceived -= assembly.fragmentLength[fragment];
    std::memcpy(assembly.fragments[fragment], datagram.data + kNetFrameHeaderBytes, payload);
    assembly.fragmentLength[fragment] = payload;
    assembly.bytesReceived += payload;
    assembly.lastSequence = sequence;

    if (assembly.fragmentLength[0] < 4)
        return AssemblyResult::Pending;
    const uint32_t total = GetU32(assembly.fragments[0]);
    if (total < static_cast<uint32_t>(kNetMinMessageBytes) ||
        total > static_cast<uint32_t>(kNetMaxMessageBytes))
        return DropMessage(assembly, datagram.sender, "total out of range");
    if (assembly.bytesReceived < total)
        return AssemblyResult::Pending;
    if (assembly.bytesReceived > total)
        return DropMessage(assembly, datagram.sender, "fragments hold more than the total");

    // Complete only when the fragments are 0..n-1 without a gap.
    uint32_t gathered = 0;
    int slots = 0;
    while (slots < kNetFragmentSlots && assembly.fragmentLength[slots] != 0)
        gathered += assembly.fragmentLength[slots++];
    if (gathered != total)
        return DropMessage(assembly, datagram.sender, "fragments leave a gap");

    message.resize(total);
    size_t at = 0;
    for (int k = 0; k < slots; ++k)
    {
        std::memcpy(message.data() + at, assembly.fragments[k], assembly.fragmentLength[k]);
        at += assembly.fragmentLength[k];
    }
    ClearFragments(assembly);
    MessageLayout layout;
    if (!ParseMessageLayout(message.data(), static_cast<int>(total), &layout))
    {
        LogPrintf(LogLevel::Warning, "AssembleDatagram: message from peer %d dropped: bad sections",
                  datagram.sender);
        return AssemblyResult::Dropped;
    }
    g_bytesReceived.fetch_add(static_cast<int>(total));
    return AssemblyResult::Complete;
}

bool ParseMessageLayout(const char* message, int length, MessageLayout* layout)
{
    if (!message || length < kNetMinMessageBytes || length > kNetMaxMessageBytes)
        return false;
    const uint32_t size = static_cast<uint32_t>(length);
    MessageLayout l{};
    l.total = GetU32(message);
    if (l.total != size)
        return false;
    // Each section's word must lie inside the message before it is read;
    // sums are taken in 64 bits so that no length can wrap them.
    uint64_t at = 4;
    uint32_t* lengths[3] = {&l.lengthA, &l.lengthB, &l.lengthC};
    uint32_t* offsets[3] = {&l.offsetA, &l.offsetB, &l.offsetC};
    for (int s = 0; s < 3; ++s)
    {
        if (at + 4 > size)
            return false;
        *offsets[s] = static_cast<uint32_t>(at);
        *lengths[s] = GetU32(message + at);
        if (*lengths[s] < 4)
            return false;
        at += *lengths[s];
        if (at > size)
            return false;
    }
    if (at != size)
        return false;
    if (l.lengthC > 4)
    {
        const char* text = message + l.offsetC + 4;
        if (!std::memchr(text, '\0', l.lengthC - 4))
            return false;
        l.text = text;
    }
    *layout = l;
    return true;
}

bool IsLeaveMessage(const MessageLayout& layout)
{
    return layout.text && std::strcmp(layout.text, kLeaveText) == 0;
}

int WriteLeaveMessage(char (&out)[kNetLeaveMessageBytes])
{
    PutU32(out, kNetLeaveMessageBytes);
    PutU32(out + 4, 4);
    PutU32(out + 8, 4);
    PutU32(out + 12, 4 + sizeof(kLeaveText));
    std::memcpy(out + 16, kLeaveText, sizeof(kLeaveText));
    static_assert(16 + sizeof(kLeaveText) == kNetLeaveMessageBytes);
    return kNetLeaveMessageBytes;
}

bool SendFramed(SOCKET socket, const sockaddr_in& to, uint32_t sequence, const char* message, int length)
{
    if (!message || length <= 0 || length > kNetMaxMessageBytes)
    {
        LogPrintf(LogLevel::Error, "SendFramed: message of %d bytes not sent (at most %d)", length,
                  kNetMaxMessageBytes);
        return false;
    }
    char datagram[kNetDatagramBytes];
    PutU32(datagram, sequence);
    int offset = 0;
    int fragment = 0;
    int sentBytes = 0;
    while (offset < length && fragment < kNetFragmentSlots)
    {
        const int chunk = std::min(length - offset, kNetFragmentPayloadBytes);
        datagram[4] = static_cast<char>(fragment);
        std::memcpy(datagram + kNetFrameHeaderBytes, message + offset, static_cast<size_t>(chunk));
        const int sent = sendto(socket, datagram, chunk + kNetFrameHeaderBytes, 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent == SOCKET_ERROR)
        {
            if (WSAGetLastError() != WSAEWOULDBLOCK)
                ReportSocketError("unknown error");
            break;
        }
        if (sent <= kNetFrameHeaderBytes)
            break;
        sentBytes += sent;
        offset += sent - kNetFrameHeaderBytes;
        ++fragment;
    }
    g_bytesSent.fetch_add(sentBytes);
    return offset == length;
}

void ReportSocketError(const char* text)
{
    // Shown once per run: the failing call repeats every datagram, and a box
    // per datagram would hold the frame (or, on a client, the network lock).
    static std::atomic<bool> shown{false};
    LogPrintf(LogLevel::Error, "socket error: %s (%d)", text, WSAGetLastError());
    if (!shown.exchange(true))
        MessageBoxA(nullptr, text, "socket error", MB_OK);
}

int NetBytesSent()
{
    return g_bytesSent.load();
}

int NetBytesReceived()
{
    return g_bytesReceived.load();
}

void NetResetByteCounters()
{
    g_bytesSent.store(0);
    g_bytesReceived.store(0);
}
