// What both ends of a session share: the socket, the delivery of completed
// messages and the message of entity state.
#include "net_session.h"

#include "crtsecure.h"
#include "gamepath.h"
#include "logging.h"

#include <cstring>

CNetSession::CNetSession(INetSessionHost& host, INetReplication& replication)
    : m_Host(host), m_Replication(replication)
{
}

CNetSession::~CNetSession()
{
    Shutdown();
}

void CNetSession::Shutdown()
{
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

bool CNetSession::ReceiveDatagram(ReceivedDatagram& datagram, MessageAssembly& assembly)
{
    std::vector<char>& message = (&assembly == m_ServerAssembly.get()) ? m_ClientMessage : m_Message;
    const FramingClock clock{m_Clock.sendSequence, m_Clock.tickInterval, m_Clock.engineTime.load()};
    if (AssembleDatagram(datagram, assembly, clock, message) != AssemblyResult::Complete)
        return false;
    if (&assembly == m_ServerAssembly.get() && IsRepeatFromServer(assembly.lastSequence, message))
        return false;
    MessageLayout layout;
    ParseMessageLayout(message.data(), static_cast<int>(message.size()), &layout); // checked by the assembly
    if (!m_Replication.ReceiveData(message.data(), static_cast<int>(message.size()), datagram.sender))
        LogPrintf(LogLevel::Warning, "ReceiveDatagram: the entity manager refused a message from peer %d",
                  datagram.sender);
    return IsLeaveMessage(layout);
}

bool CNetSession::IsRepeatFromServer(uint32_t sequence, const std::vector<char>& message)
{
    constexpr size_t kKept = 4; // more than the server ever sends under one sequence
    if (sequence != m_DeliveredSequence)
    {
        m_Delivered.clear();
        m_DeliveredSequence = sequence;
    }
    for (const std::vector<char>& taken : m_Delivered)
        if (taken == message)
        {
            LogPrintf(LogLevel::Info, "ReceiveDatagram: repeated message of sequence %u from the server dropped",
                      sequence);
            return true;
        }
    if (m_Delivered.size() < kKept)
        m_Delivered.push_back(message);
    return false;
}

void CNetSession::SendSyncMessage(ClientRecord* client)
{
    if (m_Socket == INVALID_SOCKET)
        return;
    char* packet = m_Replication.BuildSyncPacket(client ? client->id : 0);
    if (!packet)
        return;
    // The packet is ours to check too: both sections must lie inside it.
    const uint32_t lengthA = GetU32(packet);
    const uint32_t lengthB =
        (lengthA >= 4 && lengthA <= kNetDatagramBytes - 4) ? GetU32(packet + lengthA) : 0;
    if (lengthA < 4 || lengthB < 4 || lengthA + uint64_t(lengthB) > kNetDatagramBytes)
    {
        LogPrintf(LogLevel::Error, "SendSyncMessage: packet with sections of %u and %u bytes not sent",
                  lengthA, lengthB);
        m_Replication.FreeData(packet);
        return;
    }
    const uint32_t total = 8 + lengthA + lengthB;
    m_Outgoing.resize(total);
    PutU32(m_Outgoing.data(), total);
    std::memcpy(m_Outgoing.data() + 4, packet, lengthA + lengthB);
    PutU32(m_Outgoing.data() + 4 + lengthA + lengthB, 4);
    SendFramed(m_Socket, client ? client->address : m_ServerAddress, m_Clock.sendSequence, m_Outgoing.data(),
               static_cast<int>(total));
    m_Replication.FreeData(packet);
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
    return _strnicmp(rest, "/maps/", 6) == 0 && rest[6] != '\0';
}
