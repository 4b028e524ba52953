/*
 * Splits outgoing messages into checksummed datagrams and joins received ones back into whole
 * messages. On the way out SendFramed cuts a message, FrameDatagram writes each header and
 * SealDatagram puts the checksum in front. On the way in AssembleDatagram checks a datagram,
 * stores its payload in the peer's MessageAssembly, and hands over the message once its bytes add
 * up and ParseMessageLayout accepts them. The caller owns that state, and nothing here locks it;
 * only the byte counters and the error-box flag are shared, and these are atomic.
 */
#include "net_framing.h"

#include "logging.h"
#include "net_log_limit.h"
#include "windows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace
{
// Process lifetime; reset by the server's statistics report.
std::atomic<int> g_bytesSent{0};
// Counts whole messages without their frame headers, so it is not the exact counterpart of
// g_bytesSent, which includes headers.
std::atomic<int> g_bytesReceived{0};

constexpr char kLeaveText[] = "disconnect";

// CRC-32, reflected, polynomial 0xEDB88320, eight bytes a step.
struct CrcTables
{
    // t[s][i] is the checksum step for byte i with s zero bytes after it, which lets NetChecksum
    // look up eight bytes independently and XOR the results.
    uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables()
{
    CrcTables c{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t v = i;
        // One round per bit: 0 - (v & 1) is all ones when the low bit is set and zero otherwise,
        // so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            v = (v >> 1) ^ (0xEDB88320u & (0u - (v & 1u)));
        c.t[0][i] = v;
    }
    // Each table pushes the previous one through one more zero byte, so table s - 1 must be
    // finished before table s.
    for (int s = 1; s < 8; ++s)
        for (uint32_t i = 0; i < 256; ++i)
            c.t[s][i] = (c.t[s - 1][i] >> 8) ^ c.t[0][c.t[s - 1][i] & 0xFFu];
    return c;
}

constexpr CrcTables kCrc = MakeCrcTables();

// Forgets the fragments of the current message; the sequence stays.
void ClearFragments(MessageAssembly& a)
{
    // The payload bytes stay in their slots; a length of 0 alone marks a slot as empty. Both
    // resets belong together, because bytesReceived must equal the sum of the lengths.
    a.bytesReceived = 0;
    std::memset(a.fragmentLength, 0, sizeof(a.fragmentLength));
}

// lastSequence stays and the sequence is not recorded as completed, so later datagrams of the same
// sequence are still taken and can build the message afresh.
AssemblyResult DropMessage(MessageAssembly& a, int sender, const char* why)
{
    NetLogLimited(NetLogPeer(sender), LogLevel::Warning, "AssembleDatagram: message from peer %d dropped: %s",
                  sender, why);
    ClearFragments(a);
    return AssemblyResult::Dropped;
}

// Reads up to byte 16 without a check of its own; AssembleDatagram has verified the length and the
// checksum before the call.
FrameHeader ReadFrameHeader(const char* d)
{
    FrameHeader h;
    h.sequence = GetU32(d + 4);
    h.fragment = static_cast<uint8_t>(d[8]);
    h.ack = GetU32(d + 9);
    h.ackBits = GetU32(d + 13);
    return h;
}

// Records that the message of sequence s was completed.
void RecordCompleted(MessageAssembly& a, uint32_t s)
{
    // With no earlier message there is nothing to shift, and a bit set here would claim a message
    // that never arrived.
    if (a.completedSequence == 0)
    {
        a.completedBits = 0;
    }
    else
    {
        // The old bits move up by the distance and the previous message gets bit shift - 1. From
        // 10 to 12 the shift is 2, so bit 1 stands for 12 - 1 - 1 = 10. The shift is never 0,
        // because AssembleDatagram refuses a repeat of a completed sequence.
        const uint32_t shift = s - a.completedSequence;
        // Shifting a 32-bit value by 32 or more is undefined in C++, hence the explicit 0. At
        // exactly 32 the previous message still fits, as bit 31.
        a.completedBits = shift >= 32 ? 0 : a.completedBits << shift;
        if (shift <= 32)
            a.completedBits |= 1u << (shift - 1);
    }
    a.completedSequence = s;
}
} // namespace

// Starts from all ones and inverts at the end, as the standard CRC-32 does; zero bytes of input
// give 0.
uint32_t NetChecksum(const void* data, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    const auto& t = kCrc.t;
    for (; length >= 8; p += 8, length -= 8)
    {
        // The eight bytes as one little-endian word (one load where the
        // machine is little-endian).
        uint64_t word;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&word, p, 8);
        else
            word = uint64_t{GetU32(reinterpret_cast<const char*>(p))} |
                   uint64_t{GetU32(reinterpret_cast<const char*>(p + 4))} << 32;
        // The running value only overlaps the first four bytes. The first byte has seven more
        // behind it and so uses t[7], the last uses t[0].
        const uint32_t a = crc ^ static_cast<uint32_t>(word);
        const uint32_t b = static_cast<uint32_t>(word >> 32);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    // The zero to seven bytes left over go one at a time through the plain table.
    for (; length > 0; ++p, --length)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

// Must run after every other byte is written, since any later change to bytes 4 onward breaks the
// checksum. A length below 4 would wrap to a huge size_t.
void SealDatagram(char* datagram, int length)
{
    PutU32(datagram,
           NetChecksum(datagram + kNetChecksumBytes, static_cast<size_t>(length - kNetChecksumBytes)));
}

bool IsDatagramIntact(const char* datagram, int length)
{
    // The order matters: the length tests come before the first read and keep the subtraction from
    // going negative.
    return datagram && length >= kNetChecksumBytes && length <= kNetDatagramBytes &&
           GetU32(datagram) ==
               NetChecksum(datagram + kNetChecksumBytes, static_cast<size_t>(length - kNetChecksumBytes));
}

// An empty body is allowed and goes out as the four checksum bytes alone. These bytes are not
// added to g_bytesSent.
bool SendSealed(SOCKET socket, const sockaddr_in& to, const char* body, int length)
{
    char datagram[kNetDatagramBytes];
    if (!body || length < 0 || length > kNetDatagramBytes - kNetChecksumBytes)
        return false;
    std::memcpy(datagram + kNetChecksumBytes, body, static_cast<size_t>(length));
    const int total = length + kNetChecksumBytes;
    SealDatagram(datagram, total);
    const int sent = sendto(socket, datagram, total, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    // A full send buffer is an ordinary loss here: the caller gets false, but nothing is reported.
    if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
        ReportSocketError("unknown error");
    return sent == total;
}

// With lastSequence at 0 the next datagram is taken only if its sequence is 1 to 4096, unless the
// caller sets lastSequence to a later starting point.
void ResetAssembly(MessageAssembly& assembly)
{
    ClearFragments(assembly);
    assembly.lastSequence = 0;
    assembly.ping = 0.0;
    assembly.lastSendTime = 0.0;
    assembly.lastReceiveTime = 0.0;
    assembly.completedSequence = 0;
    assembly.completedBits = 0;
}

AssemblyResult AssembleDatagram(const ReceivedDatagram& datagram, MessageAssembly& assembly,
                                const FramingClock& clock, std::vector<char>& message, FrameHeader* header)
{
    const int length = datagram.length;
    const uint64_t peer = NetLogPeer(datagram.sender);
    // A payload of at least one byte is required because a fragment length of 0 means an empty
    // slot.
    if (length <= kNetFrameHeaderBytes || length > kNetDatagramBytes)
    {
        NetLogLimited(peer, LogLevel::Warning, "AssembleDatagram: datagram of %d bytes from peer %d dropped",
                      length, datagram.sender);
        return AssemblyResult::Refused;
    }
    if (!IsDatagramIntact(datagram.data, length))
    {
        NetLogLimited(peer, LogLevel::Warning, "AssembleDatagram: datagram from peer %d fails its checksum",
                      datagram.sender);
        return AssemblyResult::Refused;
    }
    const FrameHeader h = ReadFrameHeader(datagram.data);

    // The sequence rule; the difference wraps with the counter.
    const uint32_t ahead = h.sequence - assembly.lastSequence;
    // With lastSequence 10, sequence 9 gives 0xFFFFFFFF and is refused as too old, while 12 gives
    // 2 and is taken. Across the wrap, 0xFFFFFFFE followed by 1 gives 3.
    if (h.sequence == 0 || (ahead == 0 && assembly.completedSequence == h.sequence) ||
        (ahead != 0 && ahead > kNetSequenceWindow))
        return AssemblyResult::Refused;
    if (ahead != 0)
    {
        // Slots left from an unfinished message must go first, or its fragments would be counted
        // into the new one.
        ClearFragments(assembly);
        assembly.lastSequence = h.sequence;
    }
    if (header)
        *header = h;

    // A datagram that acknowledges the last tick measures the round trip;
    // any other acknowledgement tells how many ticks the peer is behind.
    if (h.ack != 0)
    {
        // With sendSequence 100 and a tick of 0.05 s, ack 99 gives a measured time, while ack 95
        // gives -5 x 0.05 = -0.25. An ack of 0 leaves ping as it was.
        if (h.ack == clock.sendSequence - 1u)
            assembly.ping = datagram.time - assembly.lastSendTime;
        else
            assembly.ping = -static_cast<double>(clock.sendSequence - h.ack) * clock.tickInterval;
    }
    assembly.lastReceiveTime = clock.engineTime;

    const uint32_t payload = static_cast<uint32_t>(length - kNetFrameHeaderBytes);
    // A repeated fragment replaces its earlier copy instead of counting twice.
    assembly.bytesReceived -= assembly.fragmentLength[h.fragment];
    std::memcpy(assembly.fragments[h.fragment], datagram.data + kNetFrameHeaderBytes, payload);
    assembly.fragmentLength[h.fragment] = payload;
    assembly.bytesReceived += payload;

    // Fragments may arrive in any order, and the total stands in the first word of fragment 0, so
    // nothing can be judged until that one is here.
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
    // If slots 0, 1 and 3 hold 300 bytes each and the total is 900, the byte count matches but
    // this stops at slot 2 with 600, which exposes the gap.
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
    // The output buffer is already overwritten at this point, so its content counts only when the
    // result is Complete.
    if (!ParseMessageLayout(message.data(), static_cast<int>(total), &layout))
        return DropMessage(assembly, datagram.sender, "bad sections");
    // Recorded only after the layout check, so a malformed message is never marked as completed.
    RecordCompleted(assembly, h.sequence);
    g_bytesReceived.fetch_add(static_cast<int>(total));
    return AssemblyResult::Complete;
}

// *layout is written only on success. Its text points into message and is valid only as long as
// that buffer is.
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
        // A length includes its own word, so a smaller value is malformed, and 0 would leave the
        // position standing still. The smallest message, 16 bytes, moves it 4, 8, 12, 16.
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
        // IsLeaveMessage runs strcmp on this text and relies on the zero lying inside the section.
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

// Sections A and B are empty, and C holds its word plus ten letters and the zero, 15 bytes: 4 + 4
// + 4 + 15 = 27.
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

int FrameDatagram(char (&out)[kNetDatagramBytes], const FrameHeader& header, const char* payload, int length)
{
    if (!payload || length < 1 || length > kNetFragmentPayloadBytes)
        return 0;
    PutU32(out + 4, header.sequence);
    out[8] = static_cast<char>(header.fragment);
    PutU32(out + 9, header.ack);
    PutU32(out + 13, header.ackBits);
    std::memcpy(out + kNetFrameHeaderBytes, payload, static_cast<size_t>(length));
    // Sealing comes last because the checksum covers the header and payload written above.
    SealDatagram(out, kNetFrameHeaderBytes + length);
    return kNetFrameHeaderBytes + length;
}

bool SendFramed(SOCKET socket, const sockaddr_in& to, const FrameHeader& header, const char* message,
                int length)
{
    if (!message || length <= 0 || length > kNetMaxMessageBytes)
    {
        LogPrintf(LogLevel::Error, "SendFramed: message of %d bytes not sent (at most %d)", length,
                  kNetMaxMessageBytes);
        return false;
    }
    char datagram[kNetDatagramBytes];
    FrameHeader fragment = header;
    int offset = 0;
    int sentBytes = 0;
    // A message of 40000 bytes goes out as payloads of 19007, 19007 and 1986 with indices 0 to 2.
    // The length check above keeps the index within 255, so it fits its byte.
    for (int index = 0; offset < length && index < kNetFragmentSlots; ++index)
    {
        fragment.fragment = static_cast<uint8_t>(index);
        const int size = FrameDatagram(datagram, fragment, message + offset,
                                       std::min(length - offset, kNetFragmentPayloadBytes));
        const int sent =
            sendto(socket, datagram, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent == SOCKET_ERROR)
        {
            if (WSAGetLastError() != WSAEWOULDBLOCK)
                ReportSocketError("unknown error");
            break;
        }
        // Without one fragment the receiver cannot complete the message, so sending the rest would
        // be wasted.
        if (sent != size)
            break;
        sentBytes += sent;
        offset += size - kNetFrameHeaderBytes;
    }
    // Fragments that went out before a failure are counted too.
    g_bytesSent.fetch_add(sentBytes);
    return offset == length;
}

void ReportSocketError(const char* text)
{
    // Shown once per run: the failing call repeats every datagram, and a box
    // per datagram would hold the frame (or, on a client, the network lock).
    static std::atomic<bool> shown{false};
    LogPrintf(LogLevel::Error, "socket error: %s (%d)", text, WSAGetLastError());
    // exchange lets just one thread see false, so two failing at once still open a single box. The
    // log line above is written on every call.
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
