// The dedicated server's side of the sessions: its socket, the client
// table, joins, the per-tick send and the per-frame receive step. All of it
// runs on the main thread inside the frame.
#include "net_session.h"

#include "logging.h"
#include "net_log_limit.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
constexpr char kRefusal[] = "refusereason: server is full.";
static_assert(sizeof(kRefusal) == 30);
} // namespace

void CNetSession::BeginServer(const char* mapPath, int maxClients, double tickInterval)
{
    m_Clients.clear();
    m_LastId = 0;
    m_MaxClients = maxClients > 0 ? maxClients : 0;
    m_Clock.tickInterval = tickInterval;
    m_Clock.timeSinceTick = 0.0;
    m_Clock.engineTime = 0.0;
    m_Clock.sendSequence = 1; // sequences skip 0
    std::snprintf(m_MapPath, sizeof(m_MapPath), "%s", mapPath ? mapPath : "");
    if (!m_ServerDatagram)
        m_ServerDatagram = std::make_unique<ReceivedDatagram>();
}

bool CNetSession::OpenServerSocket()
{
    CloseSocket();
    m_Socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_Socket == INVALID_SOCKET)
    {
        LogPrintf(LogLevel::Error, "OpenServerSocket: socket failed (%d)", WSAGetLastError());
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(m_ServerPort);
    u_long nonBlocking = 1;
    if (bind(m_Socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == SOCKET_ERROR ||
        ioctlsocket(m_Socket, FIONBIO, &nonBlocking) == SOCKET_ERROR)
    {
        LogPrintf(LogLevel::Error, "OpenServerSocket: port %u not usable (%d)", m_ServerPort,
                  WSAGetLastError());
        CloseSocket();
        return false;
    }
    // The socket is drained once per frame: room for many clients' replies.
    const int receiveBytes = 1 << 20;
    setsockopt(m_Socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBytes),
               sizeof(receiveBytes));
    LogPrintf(LogLevel::Info, "Server listening on UDP port %u", m_ServerPort);
    return true;
}

void CNetSession::StopServer()
{
    for (auto& client : m_Clients)
    {
        if (client->joinState == JoinState::Joined && m_Socket != INVALID_SOCKET)
            SendLeave(client->address, HeaderFor(m_Clock.sendSequence, client->assembly));
        client->joinState = JoinState::Closed;
    }
    m_Clock.sendSequence = NextSequence(m_Clock.sendSequence);
    CloseSocket();
    m_Clients.clear();
    m_Clients.shrink_to_fit();
    m_StateBuffer.reset();
    NetLogFlush();
}

int CNetSession::FindClient(const sockaddr_in& from) const
{
    for (size_t i = 0; i < m_Clients.size(); ++i)
        if (SameEndpoint(m_Clients[i]->address, from))
            return static_cast<int>(i);
    return -1;
}

int CNetSession::HalfJoinedAt(const sockaddr_in& from) const
{
    int count = 0;
    for (const auto& client : m_Clients)
        count += client->joinState == JoinState::Waiting && client->address.sin_addr.s_addr == from.sin_addr.s_addr;
    return count;
}

bool CNetSession::AcceptClient(const sockaddr_in& from, uint32_t nonce)
{
    if (HalfJoinedAt(from) >= kNetHalfJoinedPerAddress)
    {
        NetLogLimited(NetLogEndpoint(from), LogLevel::Warning,
                      "AcceptClient: hello from %s:%u ignored: %d joins from that address are under way",
                      inet_ntoa(from.sin_addr), ntohs(from.sin_port), kNetHalfJoinedPerAddress);
        return false;
    }
    ClientRecord* record = nullptr;
    if (static_cast<int>(m_Clients.size()) < m_MaxClients)
        record = new (std::nothrow) ClientRecord;
    if (!record)
    {
        SendSealed(m_Socket, from, kRefusal, sizeof(kRefusal));
        return false;
    }
    record->address = from;
    record->id = 0;
    record->joinState = JoinState::Waiting;
    m_Clients.emplace_back(record);
    HandleHello(static_cast<int>(m_Clients.size()) - 1, from, nonce);
    return true;
}

// A hello from the record at index (a record just made, too): with a new
// nonce the client begins a join, and the record starts over under a new
// id; with the record's nonce it is the same join's hello again.
void CNetSession::HandleHello(int index, const sockaddr_in& from, uint32_t nonce)
{
    ClientRecord& record = *m_Clients[static_cast<size_t>(index)];
    const bool fresh = record.id == 0;
    if (!fresh && record.nonce == nonce)
    {
        if (record.joinState == JoinState::Waiting)
            AnswerWithMap(record);
        return;
    }
    if (!fresh && record.joinState == JoinState::Joined)
    {
        // The client started over: the game and the entity state let go of
        // the old join; the record (and its reassembly storage) is reused.
        NetLogLimited(NetLogEndpoint(from), LogLevel::Info, "Client %u at %s:%u started a new join", record.id,
                      inet_ntoa(from.sin_addr), ntohs(from.sin_port));
        m_Replication.ForgetPeer(record.id);
        m_Host.OnClientDisconnected(static_cast<int>(record.id));
    }
    ResetAssembly(record.assembly);
    record.assembly.lastReceiveTime = m_Clock.engineTime;
    record.active = 0;
    record.joinState = JoinState::Waiting;
    record.id = ++m_LastId;
    record.nonce = nonce;
    record.mapAnswers = 0;
    NetLogLimited(NetLogEndpoint(from), LogLevel::Info, "Client %u at %s:%u answered with the map", record.id,
                  inet_ntoa(from.sin_addr), ntohs(from.sin_port));
    AnswerWithMap(record);
}

void CNetSession::AnswerWithMap(ClientRecord& client)
{
    if (client.mapAnswers >= kNetMapAnswersPerJoin)
        return;
    ++client.mapAnswers;
    char reply[kNetMapPathChars + 1 + 4];
    const int pathBytes = static_cast<int>(std::strlen(m_MapPath)) + 1;
    std::memcpy(reply, m_MapPath, static_cast<size_t>(pathBytes));
    PutU32(reply + pathBytes, m_Clock.sendSequence);
    SendSealed(m_Socket, client.address, reply, pathBytes + 4);
}

void CNetSession::CompleteJoin(ClientRecord& client)
{
    client.joinState = JoinState::Joined;
    client.active = 1;
    client.assembly.lastReceiveTime = m_Clock.engineTime;
    m_Host.WakeAllActors();

    // The state message has a sequence of its own, so that its
    // acknowledgement is told apart from the next tick's.
    const uint32_t sequence = m_Clock.sendSequence;
    m_Clock.sendSequence = NextSequence(sequence);
    // Room for the largest message, made once per server run (not cleared:
    // only what WriteState writes is sent).
    if (!m_StateBuffer)
        m_StateBuffer.reset(new (std::nothrow) char[kNetMaxMessageBytes]);
    char* state = m_StateBuffer.get();
    const int length = state ? m_Replication.WriteState(client.id, sequence, state, kNetMaxMessageBytes - 4) : 0;
    if (length >= 12 && length <= kNetMaxMessageBytes - 4)
    {
        PutU32(state + length, 4);
        PutU32(state, static_cast<uint32_t>(length + 4));
        SendFramed(m_Socket, client.address, HeaderFor(sequence, client.assembly), state, length + 4);
    }
    else
    {
        LogPrintf(LogLevel::Error, "Client %u: no state message could be written", client.id);
    }
    LogPrintf(LogLevel::Info, "Client %u joined", client.id);
    m_Host.OnClientConnected(static_cast<int>(client.id));
}

void CNetSession::RemoveClient(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Clients.size()))
        return;
    const std::unique_ptr<ClientRecord> gone = std::move(m_Clients[static_cast<size_t>(index)]);
    m_Clients.erase(m_Clients.begin() + index);
    LogPrintf(LogLevel::Info, "Client %u removed", gone->id);
    // The game module and the entity state only ever saw clients whose join
    // completed.
    if (gone->joinState == JoinState::Joined)
    {
        m_Replication.ForgetPeer(gone->id);
        m_Host.OnClientDisconnected(static_cast<int>(gone->id));
    }
}

void CNetSession::SendToClients()
{
    std::vector<uint32_t> unserved;
    for (auto& client : m_Clients)
    {
        if (!client->active)
            continue;
        if (!SendSyncMessage(client.get()))
            unserved.push_back(client->id);
        client->assembly.lastSendTime = m_Clock.engineTime;
    }
    m_Replication.ResetData();
    for (const uint32_t id : unserved)
        for (size_t i = 0; i < m_Clients.size(); ++i)
            if (m_Clients[i]->id == id)
            {
                LogPrintf(LogLevel::Warning, "Client %u removed: it does not keep up with the entity state", id);
                RemoveClient(static_cast<int>(i));
                break;
            }
}

void CNetSession::ServerTick(float frameStep)
{
    char text[kNetStatisticsChars + 1];
    const double interval = m_Clock.tickInterval;
    int used = std::snprintf(text, sizeof(text),
                             "Sent: %.1f kB/s\r\nReceived: %.1f kB/s\r\nTickRate: %f\r\n FPS: %f\r\n",
                             static_cast<float>(NetBytesSent()) / 1000.0 / interval,
                             static_cast<float>(NetBytesReceived()) / 1000.0 / interval,
                             1.0 / m_Clock.timeSinceTick, 1.0 / frameStep);
    if (used < 0 || used >= static_cast<int>(sizeof(text)))
        used = static_cast<int>(std::strlen(text));
    for (const auto& client : m_Clients)
    {
        const auto& b = client->address.sin_addr.S_un.S_un_b;
        char line[96];
        const int n = std::snprintf(line, sizeof(line), "Client %d.%d.%d.%d: ping: %lf\r\n", b.s_b1, b.s_b2,
                                    b.s_b3, b.s_b4, client->assembly.ping * 1000.0);
        if (n < 0 || used + n > kNetStatisticsChars)
            continue;
        std::memcpy(text + used, line, static_cast<size_t>(n) + 1);
        used += n;
    }
    m_Host.ReportProgress(0.0f, text);
    NetResetByteCounters();

    if (!m_Clients.empty())
        SendToClients();
    m_Clock.sendSequence = NextSequence(m_Clock.sendSequence);
    m_Clock.timeSinceTick = 0.0;
}

void CNetSession::ReceiveFromClients()
{
    m_DatagramsRead = 0;
    int joins = 0;
    if (m_Socket == INVALID_SOCKET || !m_ServerDatagram)
        return;
    ReceivedDatagram& d = *m_ServerDatagram;
    // Bounded work per frame: what is left waits in the socket for the next
    // frame (or is dropped by the system when the socket is full).
    while (m_DatagramsRead < kNetDatagramsPerFrame)
    {
        sockaddr_in from{};
        int fromLength = sizeof(from);
        const int n =
            recvfrom(m_Socket, d.data, kNetDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR)
        {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                break;
            ++m_DatagramsRead;
            if (error == WSAECONNRESET)
            {
                RemoveClient(FindClient(from));
                continue;
            }
            if (error == WSAEMSGSIZE)
            {
                NetLogLimited(NetLogEndpoint(from), LogLevel::Warning,
                              "ReceiveFromClients: oversized datagram from %s:%u dropped", inet_ntoa(from.sin_addr),
                              ntohs(from.sin_port));
                continue;
            }
            ReportSocketError("unknown error");
            break;
        }
        ++m_DatagramsRead;
        const int index = FindClient(from);
        uint32_t nonce = 0;
        const ClientHandshake handshake = ReadClientHandshake(d.data, n, &nonce);
        if (handshake == ClientHandshake::Hello)
        {
            if (index >= 0)
                HandleHello(index, from, nonce);
            else
                AcceptClient(from, nonce);
            continue;
        }
        // Anything else from an address without a record is not looked at.
        if (index < 0)
            continue;
        ClientRecord& client = *m_Clients[static_cast<size_t>(index)];
        if (handshake == ClientHandshake::Ready)
        {
            // A late or repeated ready of this join, or one of an earlier
            // join, changes nothing. A join writes the whole entity state:
            // a few per frame (the client sends its ready again).
            if (client.joinState == JoinState::Waiting && nonce == client.nonce && joins < kNetJoinsPerFrame)
            {
                ++joins;
                CompleteJoin(client);
            }
            continue;
        }
        if (client.joinState != JoinState::Joined)
            continue;
        d.sender = static_cast<int>(client.id);
        d.length = n;
        d.time = m_Clock.engineTime;
        // A leave is acted on only once the assembly is done with the record.
        if (ReceiveDatagram(d, client.assembly).leave)
            RemoveClient(index);
    }
    ApplySilenceRule();
    NetLogSweep();
}

void CNetSession::ApplySilenceRule()
{
    const double now = m_Clock.engineTime;
    for (size_t i = 0; i < m_Clients.size(); ++i)
    {
        const ClientRecord& c = *m_Clients[i];
        const double limit =
            c.joinState == JoinState::Joined ? kNetSilenceLimitSeconds : kNetJoinLimitSeconds;
        if (now - c.assembly.lastReceiveTime > limit)
        {
            LogPrintf(LogLevel::Info, "Client %u silent for %.1f s", c.id, now - c.assembly.lastReceiveTime);
            RemoveClient(static_cast<int>(i));
            return;
        }
    }
}
