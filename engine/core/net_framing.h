// Datagram framing and message reassembly: the layer between the UDP
// sockets and the sessions.
//
// Wire format. Every integer is little-endian.
//
//   Framed datagram (at most 19024 bytes):
//     offset 0  u32  sequence   the sender's send sequence (one per tick)
//     offset 4  u8   fragment   0 for a message's first datagram, then 1, 2 ...
//     offset 5  ...  payload    the next 1 to 19019 bytes of the message
//
//   Message (the payloads of fragments 0, 1, 2 ... of one sequence, in
//   order; 16 bytes up to 256 x 19019 bytes):
//     u32 total                 length of the whole message, this word included
//     u32 lengthA, then bytes   section A: networked variables
//     u32 lengthB, then bytes   section B: entity commands
//     u32 lengthC, then text    section C: a zero-terminated text, or nothing
//     Each section length counts its own word (an empty section is the
//     word 4 alone) and total = 4 + lengthA + lengthB + lengthC.
//
//   A message whose section C text is "disconnect" is a peer's leave.
//
// Reassembly keeps one MessageAssembly per peer. Sequence rule: a datagram
// with a sequence below the last accepted one is dropped, except while the
// last accepted one lies in 4294967286..4294967290 (the counter wrapped),
// when it is taken as a further fragment; a higher sequence starts a new
// message; an equal one continues the current message (after a completed
// message the state is empty, so an equal sequence starts a new one). Every
// datagram with a readable header refreshes the peer's receive time and
// ping, a dropped one too.
//
// Received bytes are hostile: a datagram shorter than its header or with an
// empty payload, a total outside 16..256 x 19019, fragments that hold more
// bytes than the total or leave a gap, and section lengths that do not add
// up to the total (or a section C text without its zero) drop the datagram
// or the message with a log line and never touch memory outside the slots.
#pragma once

#include "winsock2.h"
#include "wire.h"

#include <cstdint>
#include <vector>

#define NET_API __attribute__((visibility("default")))

constexpr int kNetDatagramBytes = 19024;
constexpr int kNetFrameHeaderBytes = 5;
constexpr int kNetFragmentPayloadBytes = kNetDatagramBytes - kNetFrameHeaderBytes;
constexpr int kNetFragmentSlots = 256;
constexpr int kNetMinMessageBytes = 16;
constexpr int kNetMaxMessageBytes = kNetFragmentSlots * kNetFragmentPayloadBytes;
constexpr int kNetLeaveMessageBytes = 27;

// Reassembly state of one peer; lives as long as the peer's session.
// fragmentLength[k] is 0 for a slot that holds nothing of the current
// message. About 4.9 MB: allocate it on the heap.
struct MessageAssembly
{
    char fragments[kNetFragmentSlots][kNetDatagramBytes];
    uint32_t fragmentLength[kNetFragmentSlots];
    uint32_t lastSequence;
    uint32_t bytesReceived;
    double ping;            // seconds of engine time; negative: ticks behind x tick interval
    double lastSendTime;    // engine time of the last tick message to this peer
    double lastReceiveTime; // engine time of the last datagram from this peer
};

// One datagram as received, header included.
struct ReceivedDatagram
{
    int sender; // the client's id on a server; 0 on a client (the server)
    char data[kNetDatagramBytes];
    int length;
    double time; // engine time at arrival
};

// The engine values that reassembly reads.
struct FramingClock
{
    uint32_t sendSequence;
    double tickInterval;
    double engineTime;
};

// Offsets into a validated message.
struct MessageLayout
{
    uint32_t total;
    uint32_t lengthA;
    uint32_t lengthB;
    uint32_t lengthC;
    uint32_t offsetA; // of the section's length word
    uint32_t offsetB;
    uint32_t offsetC;
    const char* text; // section C's text (zero-terminated), null when empty
};

enum class AssemblyResult
{
    Pending,  // taken in; the message is not complete yet
    Dropped,  // refused by the sequence rule or as malformed
    Complete, // the message is in the output buffer, its layout checked
};

// Empties a peer's state: sequence 0, nothing received, times and ping 0.
NET_API void ResetAssembly(MessageAssembly& assembly);

// Adds one datagram to a peer's state. On Complete, message holds the whole
// message (message.size() == its total) and the state is empty again.
NET_API AssemblyResult AssembleDatagram(const ReceivedDatagram& datagram, MessageAssembly& assembly,
                                        const FramingClock& clock, std::vector<char>& message);

// Checks the section lengths of a message of length bytes; false (with a
// log line) when they do not describe exactly those bytes.
NET_API bool ParseMessageLayout(const char* message, int length, MessageLayout* layout);

// True for a message whose section C text is "disconnect".
NET_API bool IsLeaveMessage(const MessageLayout& layout);

// Writes the 27-byte leave message; returns its length.
NET_API int WriteLeaveMessage(char (&out)[kNetLeaveMessageBytes]);

// Sends one message as framed datagrams of at most kNetDatagramBytes, all
// with this sequence and fragment indices from 0. Never blocks: would-block
// drops the rest silently, any other failure drops it with a "socket error"
// report. False when the message was not sent whole (also for a length
// outside 1..kNetMaxMessageBytes).
NET_API bool SendFramed(SOCKET socket, const sockaddr_in& to, uint32_t sequence, const char* message,
                        int length);

// A socket failure the player or operator should see ("socket error").
NET_API void ReportSocketError(const char* text);

// Process-wide traffic counters: framed bytes sent (headers included) and
// bytes of completed messages received. Safe from any thread.
NET_API int NetBytesSent();
NET_API int NetBytesReceived();
NET_API void NetResetByteCounters();
