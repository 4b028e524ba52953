// Datagram framing and message reassembly: the layer between the UDP
// sockets and the sessions.
//
// Wire format. Every integer is little-endian.
//
//   Every datagram, framed or not (the sessions' handshake datagrams too),
//   begins with a checksum:
//     offset 0  u32  checksum   CRC-32 (the polynomial of zlib and Ethernet)
//                               of every byte after this field
//   A datagram whose checksum does not match is dropped before anything in
//   it is read, and it counts as nothing: not as a sign of life, not for the
//   sequence rule.
//
//   Framed datagram (at most 19024 bytes):
//     offset 0   u32  checksum
//     offset 4   u32  sequence  the sender's send sequence: on a server one
//                               per tick (and one per state message of a
//                               join), on a client one per message; never 0
//     offset 8   u8   fragment  0 for a message's first datagram, then 1, 2 ...
//     offset 9   u32  ack       sequence of the last message the sender
//                               completed from its peer (0: none yet)
//     offset 13  u32  ackBits   bit k set: the message of sequence
//                               ack - 1 - k was completed too
//     offset 17  ...  payload   the next 1 to 19007 bytes of the message
//   The checksum, ack and ackBits are what recovery from loss needs: the
//   peer learns which messages arrived (the session hands the
//   acknowledgements to the entity state, which sends again what was lost).
//
//   Message (the payloads of fragments 0, 1, 2 ... of one sequence, in
//   order; 16 bytes up to 256 x 19007 bytes):
//     u32 total                 length of the whole message, this word included
//     u32 lengthA, then bytes   section A: networked variables
//     u32 lengthB, then bytes   section B: entity commands
//     u32 lengthC, then text    section C: a zero-terminated text, or nothing
//     Each section length counts its own word (an empty section is the
//     word 4 alone) and total = 4 + lengthA + lengthB + lengthC.
//
//   A message whose section C text is "disconnect" is a peer's leave.
//
// Reassembly keeps one MessageAssembly per peer. Sequence rule, applied only
// to datagrams whose checksum matched: with d = sequence - lastSequence
// (unsigned, so that the counter may wrap), 1 <= d <= 4096 starts a new
// message (a partial one is abandoned); d = 0 continues the current message
// unless that message was already completed (a repeat, dropped); anything
// else, older or too far ahead, is dropped. A peer's sequence starts above
// 0: lastSequence 0 means nothing was taken yet. Only datagrams taken by
// this rule refresh the peer's receive time and ping and carry
// acknowledgements; a completed message is then recorded for the ack and
// ackBits this side sends back.
//
// What the wire carries for recovery from loss, damage, repeats and
// reordering, beyond the plain framing (one sequence and fragment index in
// a 5-byte header, handshake datagrams as bare texts):
//   - every datagram: the CRC-32 in front (above);
//   - framed datagrams: ack and ackBits (above); a server gives the state
//     message of a join a sequence of its own, so that every message of a
//     sender has its own sequence, and a repeat of a completed message is
//     refused;
//   - handshake (net_session.h): the hello and the ready carry the client's
//     nonce for the join (4 bytes each); the map reply carries, behind the
//     path's zero, the server's send sequence (4 bytes), from which on the
//     client takes framed datagrams;
//   - section B (entity_manager.h): from the server, when it holds records,
//     the number of its first record in the client's stream (4 bytes); from
//     a client, the count of records it has carried out (4 bytes);
//   - leaving: the leave message goes three times (repeats are refused).
//
// Received bytes are hostile: a datagram shorter than its header or with an
// empty payload, a total outside 16..256 x 19007, fragments that hold more
// bytes than the total or leave a gap, and section lengths that do not add
// up to the total (or a section C text without its zero) drop the datagram
// or the message with a log line (limited per peer) and never touch memory
// outside the slots.
#pragma once

#include "winsock2.h"
#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#define NET_API __attribute__((visibility("default")))

constexpr int kNetDatagramBytes = 19024;
constexpr int kNetChecksumBytes = 4;
constexpr int kNetFrameHeaderBytes = 17;
constexpr int kNetFragmentPayloadBytes = kNetDatagramBytes - kNetFrameHeaderBytes;
constexpr int kNetFragmentSlots = 256;
constexpr int kNetMinMessageBytes = 16;
constexpr int kNetMaxMessageBytes = kNetFragmentSlots * kNetFragmentPayloadBytes;
constexpr int kNetLeaveMessageBytes = 27;
// How far ahead of the last taken sequence a datagram may be.
constexpr uint32_t kNetSequenceWindow = 4096;

// Reassembly state of one peer; lives as long as the peer's session.
// fragmentLength[k] is 0 for a slot that holds nothing of the current
// message. About 4.9 MB: allocate it on the heap.
struct MessageAssembly
{
    char fragments[kNetFragmentSlots][kNetDatagramBytes];
    uint32_t fragmentLength[kNetFragmentSlots];
    uint32_t lastSequence; // last taken; 0 none yet
    uint32_t bytesReceived;
    double ping;            // seconds of engine time; negative: ticks behind x tick interval
    double lastSendTime;    // engine time of the last tick message to this peer
    double lastReceiveTime; // engine time of the last datagram taken from this peer
    uint32_t completedSequence; // sequence of the last completed message; 0 none
    uint32_t completedBits;     // bit k: message completedSequence - 1 - k completed too
};

// One datagram as received, checksum and header included.
struct ReceivedDatagram
{
    int sender; // the client's id on a server; 0 on a client (the server)
    char data[kNetDatagramBytes];
    int length;
    double time; // engine time at arrival
};

// The fields of a framed datagram's header after its checksum.
struct FrameHeader
{
    uint32_t sequence = 0;
    uint8_t fragment = 0;
    uint32_t ack = 0;
    uint32_t ackBits = 0;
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
    Refused,  // not taken: checksum, header, sequence rule or a repeat
    Pending,  // taken; the message is not complete yet
    Dropped,  // taken, but its message was dropped as malformed
    Complete, // the message is in the output buffer, its layout checked
};

// CRC-32 of length bytes.
NET_API uint32_t NetChecksum(const void* data, size_t length);
// Writes the checksum of bytes 4..length-1 into bytes 0..3 (length >= 4).
NET_API void SealDatagram(char* datagram, int length);
// Whether a received datagram is long enough to hold a checksum and the
// checksum matches its bytes.
NET_API bool IsDatagramIntact(const char* datagram, int length);
// Sends body (at most kNetDatagramBytes - 4 bytes) as one datagram behind
// its checksum; false when it did not go out whole.
NET_API bool SendSealed(SOCKET socket, const sockaddr_in& to, const char* body, int length);

// The send sequence after sequence; 0 is skipped.
inline uint32_t NextSequence(uint32_t sequence)
{
    return sequence + 1u == 0u ? 1u : sequence + 1u;
}

// Empties a peer's state: sequence 0, nothing received, completed or
// acknowledged, times and ping 0.
NET_API void ResetAssembly(MessageAssembly& assembly);

// Adds one datagram to a peer's state. When it was taken (any result but
// Refused), *header (if given) holds its header. On Complete, message holds
// the whole message (message.size() == its total) and the state is empty
// again.
NET_API AssemblyResult AssembleDatagram(const ReceivedDatagram& datagram, MessageAssembly& assembly,
                                        const FramingClock& clock, std::vector<char>& message,
                                        FrameHeader* header = nullptr);

// Checks the section lengths of a message of length bytes; false when they
// do not describe exactly those bytes.
NET_API bool ParseMessageLayout(const char* message, int length, MessageLayout* layout);

// True for a message whose section C text is "disconnect".
NET_API bool IsLeaveMessage(const MessageLayout& layout);

// Writes the 27-byte leave message; returns its length.
NET_API int WriteLeaveMessage(char (&out)[kNetLeaveMessageBytes]);

// Writes one framed datagram of header and length (1..kNetFragmentPayloadBytes)
// bytes of payload, sealed; returns its length (0 for a length out of range).
NET_API int FrameDatagram(char (&out)[kNetDatagramBytes], const FrameHeader& header, const char* payload,
                          int length);

// Sends one message as framed datagrams of at most kNetDatagramBytes, all
// with the header's sequence, ack and ackBits and fragment indices from 0.
// Never blocks: would-block drops the rest silently, any other failure
// drops it with a "socket error" report. False when the message was not
// sent whole (also for a length outside 1..kNetMaxMessageBytes).
NET_API bool SendFramed(SOCKET socket, const sockaddr_in& to, const FrameHeader& header, const char* message,
                        int length);

// A socket failure the player or operator should see ("socket error").
NET_API void ReportSocketError(const char* text);

// Process-wide traffic counters: framed bytes sent (headers included) and
// bytes of completed messages received. Safe from any thread.
NET_API int NetBytesSent();
NET_API int NetBytesReceived();
NET_API void NetResetByteCounters();
