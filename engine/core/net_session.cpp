// What both ends of a session share: the socket, the handshake datagrams'
// layout, the delivery of received datagrams (their acknowledgements and
// completed messages) and the message of entity state.
#include "net_session.h"

#include "crtsecure.h"
#include "gamepath.h"
#include "logging.h"
#include "net_log_limit.h"

#include <cstring>

CNetSession::CNetSession(INetSessionHost& host, INetReplication& replication)
    : m_Host(host), m_Replication(replication)
{
}

CNetSession::~CNetSession()
{
    // Shutdown may already have run by now; a second pass finds no socket left to close.
    Shutdown();
}

void CNetSession::Shutdown()
{
    // The thread ends first because it uses m_Socket, which CloseSocket closes and overwrites
    // without a lock.
    EndReceiveThread();
    CloseSocket();
}

void CNetSession::SetPorts(uint16_t serverPort, uint16_t clientPort)
{
    m_ServerPort = serverPort;
    m_ClientPort = clientPort;
}

void CNetSession::AdvanceClock(double dt)
{
    m_Clock.timeSinceTick += dt;
    // The load and the store are two separate atomic steps, so only one thread may advance the
    // clock; other threads may read it meanwhile.
    m_Clock.engineTime = m_Clock.engineTime.load() + dt;
}

void CNetSession::CloseSocket()
{
    if (m_Socket != INVALID_SOCKET)
    {
        closesocket(m_Socket);
        m_Socket = INVALID_SOCKET;
    }
}

namespace
{
constexpr unsigned char kHello[4] = {1, 1, 1, 1};
constexpr char kReady[4] = {'a', 's', 'd', 0};

// Puts the tag right behind the checksum and the nonce behind the tag. Sealing comes last because
// the checksum must match the finished bytes.
template <int N> void WriteClientHandshake(char (&out)[N], const void* tag, uint32_t nonce)
{
    static_assert(N == kNetChecksumBytes + 8);
    std::memcpy(out + kNetChecksumBytes, tag, 4);
    PutU32(out + kNetChecksumBytes + 4, nonce);
    SealDatagram(out, N);
}
} // namespace

void WriteHello(char (&out)[kNetHelloBytes], uint32_t nonce)
{
    WriteClientHandshake(out, kHello, nonce);
}

void WriteReady(char (&out)[kNetReadyBytes], uint32_t nonce)
{
    WriteClientHandshake(out, kReady, nonce);
}

ClientHandshake ReadClientHandshake(const char* datagram, int length, uint32_t* nonce)
{
    static_assert(kNetHelloBytes == kNetReadyBytes);
    // The exact length also bounds the reads below: four bytes of tag and four of nonce. Framed
    // datagrams normally end here as None, and the server then passes them on to the assembly.
    if (length != kNetHelloBytes || !IsDatagramIntact(datagram, length))
        return ClientHandshake::None;
    const char* body = datagram + kNetChecksumBytes;
    // Stored before the tag is known, so the value means something only when the result is Hello
    // or Ready.
    if (nonce)
        *nonce = GetU32(body + 4);
    if (std::memcmp(body, kHello, 4) == 0)
        return ClientHandshake::Hello;
    if (std::memcmp(body, kReady, 4) == 0)
        return ClientHandshake::Ready;
    return ClientHandshake::None;
}

CNetSession::Outcome CNetSession::ReceiveDatagram(ReceivedDatagram& datagram, MessageAssembly& assembly)
{
    // The assembly's address tells the two sides apart: the server's assembly belongs to the
    // client's receive thread, any other to the server's main thread. Each side reassembles into
    // its own buffer.
    std::vector<char>& message = (&assembly == m_ServerAssembly.get()) ? m_ClientMessage : m_Message;
    const FramingClock clock{m_Clock.sendSequence, m_Clock.tickInterval, m_Clock.engineTime.load()};
    FrameHeader header;
    const AssemblyResult result = AssembleDatagram(datagram, assembly, clock, message, &header);
    Outcome outcome;
    if (result == AssemblyResult::Refused)
        return outcome;
    outcome.taken = true;
    const unsigned peer = static_cast<unsigned>(datagram.sender);
    // Acknowledgements are passed on even when the datagram leaves its message incomplete, since
    // the header of each accepted datagram carries them.
    m_Replication.Acknowledge(peer, header.ack, header.ackBits);
    if (result != AssemblyResult::Complete)
        return outcome;
    MessageLayout layout;
    ParseMessageLayout(message.data(), static_cast<int>(message.size()), &layout); // checked by the assembly
    if (!m_Replication.ReceiveData(message.data(), static_cast<int>(message.size()), datagram.sender))
        NetLogLimited(NetLogPeer(datagram.sender), LogLevel::Warning,
                      "ReceiveDatagram: the entity manager refused (part of) a message from peer %d",
                      datagram.sender);
    outcome.leave = IsLeaveMessage(layout);
    return outcome;
}

// Acknowledges what this side completed from the peer. With completedSequence 9 and completedBits
// 5 (bits 0 and 2), the header confirms messages 9, 8 and 6.
FrameHeader CNetSession::HeaderFor(uint32_t sequence, const MessageAssembly& peer)
{
    FrameHeader header;
    header.sequence = sequence;
    header.ack = peer.completedSequence;
    header.ackBits = peer.completedBits;
    return header;
}

// A null client means this side is the client and sends to the server, so m_ServerAssembly must
// exist. False is returned only when no packet could be built; SendToClients removes such a
// client.
bool CNetSession::SendSyncMessage(ClientRecord* client)
{
    if (m_Socket == INVALID_SOCKET)
        return true;
    // A server's tick messages carry the tick's sequence; a client numbers
    // each of its messages.
    if (!client)
        m_Clock.sendSequence = NextSequence(m_Clock.sendSequence);
    const uint32_t sequence = m_Clock.sendSequence;
    const MessageAssembly& peer = client ? client->assembly : *m_ServerAssembly;
    // Sections that fit one datagram beside the total and section C.
    char* packet =
        m_Replication.BuildSyncPacket(client ? client->id : 0, sequence, kNetFragmentPayloadBytes - 8);
    if (!packet)
        return false;
    // The packet is ours to check too: both sections must lie inside it.
    const uint32_t lengthA = GetU32(packet);
    // The second length is read only if its four bytes lie inside the packet; otherwise it becomes
    // 0 and fails the next test.
    const uint32_t lengthB =
        (lengthA >= 4 && lengthA <= kNetDatagramBytes - 4) ? GetU32(packet + lengthA) : 0;
    // The sum is taken in 64 bits: lengths 8 and 0xFFFFFFFF would wrap to 7 in 32 bits and pass.
    if (lengthA < 4 || lengthB < 4 || lengthA + uint64_t(lengthB) > kNetDatagramBytes)
    {
        LogPrintf(LogLevel::Error, "SendSyncMessage: packet with sections of %u and %u bytes not sent",
                  lengthA, lengthB);
        m_Replication.FreeData(packet);
        return true;
    }
    // Each section length includes its own four bytes. Two empty sections give 8 + 4 + 4 = 16,
    // with section C's length at offset 12.
    const uint32_t total = 8 + lengthA + lengthB;
    m_Outgoing.resize(total);
    PutU32(m_Outgoing.data(), total);
    std::memcpy(m_Outgoing.data() + 4, packet, lengthA + lengthB);
    PutU32(m_Outgoing.data() + 4 + lengthA + lengthB, 4);
    SendFramed(m_Socket, client ? client->address : m_ServerAddress, HeaderFor(sequence, peer),
               m_Outgoing.data(), static_cast<int>(total));
    m_Replication.FreeData(packet);
    return true;
}

void CNetSession::SendLeave(const sockaddr_in& to, const FrameHeader& header)
{
    char leave[kNetLeaveMessageBytes];
    WriteLeaveMessage(leave);
    // All copies go out under the same header, and so the same sequence, which lets the receiver
    // recognise repeats.
    for (int copy = 0; copy < kNetLeaveCopies; ++copy)
        SendFramed(m_Socket, to, header, leave, kNetLeaveMessageBytes);
}

bool IsMapPathConfined(const char* path)
{
    if (!path || !*path)
        return false;
    char resolved[1024];
    if (!ResolveGamePathA(path, resolved, sizeof(resolved)))
        return false;
    // The resolved path must be <root>/maps/<something>; the folder's case
    // may differ when it was matched on disk.
    const char* root = GetGameRootA();
    const size_t rootLength = std::strlen(root);
    if (std::strncmp(resolved, root, rootLength) != 0)
        return false;
    const char* rest = resolved + rootLength;
    // The leading slash matters: with root /game, the path /game2/maps/x passes the prefix test
    // but leaves 2/maps/x and is refused here. The folder alone, with nothing behind it, is
    // refused too.
    return _strnicmp(rest, "/maps/", 6) == 0 && rest[6] != '\0';
}
