// The dedicated server's side of the sessions: its socket, the client
// table, joins, the per-tick send and the per-frame receive step. All of it
// runs on the main thread inside the frame.
#include "net_session.h"

#include "logging.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
constexpr char kRefusal[] = "refusereason: server is full.";
static_assert(sizeof(kRefusal) == 30);
constexpr unsigned char kHello[4] = {1, 1, 1, 1};

void SendRaw(SOCKET s, const sockaddr_in& to, const char* data, int length)
{
    if (sendto(s, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        ReportSocketError("unknown error");
}
} // namespace

void CNetSession::BeginServer(const char* mapPath, int maxClients, double tickInterval)
{
    m_Clients.clear();
    m_LastId = 0;
    m_MaxClients = maxClients > 0 ? maxClients : 0;
    m_Clock.tickInterval = tickInterval;
    m_Clock.timeSinceTick = 0.0;
    m_Clock.engineTime = 0.0;
    m_Clock.sendSequence = 0;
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
        client->joinState = JoinState::Closed;
    CloseSocket();
    m_Clients.clear();
    m_Clients.shrink_to_fit();
}

int CNetSession::FindClient(const sockaddr_in& from) const
{
    for (size_t i = 0; i < m_Clients.size(); ++i)
        if (SameEndpoint(m_Clients[i]->address, from))
            return static_cast<int>(i);
    return -1;
}

bool CNetSession::AcceptClient(const sockaddr_in& from)
{
    ClientRecord* record = nullptr;
    if (static_cast<int>(m_Clients.size()) < m_MaxClients)
        record = new (std::nothrow) ClientRecord;
    if (!record)
    {
        SendRaw(m_Socket, from, kRefusal, sizeof(kRefusal));
        return false;
    }
    ResetAssembly(record->assembly);
    record->assembly.lastReceiveTime = m_Clock.engineTime;
    record->active = 0;
    record->joinState = JoinState::Waiting;
    record->address = from;
    record->id = ++m_LastId;
    m_Clients.emplace_back(record);
    LogPrintf(LogLevel::Info, "Client %u at %s:%u answered with the map", record->id,
              inet_ntoa(from.sin_addr), ntohs(from.sin_port));
    SendRaw(m_Socket, from, m_MapPath, static_cast<int>(std::strlen(m_MapPath)) + 1);
    return true;
}

void CNetSession::CompleteJoin(ClientRecord& client)
{
    client.joinState = JoinState::Joined;
    client.active = 1;
    client.assembly.lastReceiveTime = m_Clock.engineTime;
    m_Host.WakeAllActors();

    // The state dump, with an empty section C appended.
    std::vector<char> state(kNetMaxMessageBytes);
    const int length = m_Replication.WriteState(state.data(), kNetMaxMessageBytes - 4);
    if (length >= 12 && length <= kNetMaxMessageBytes - 4)
    {
        PutU32(state.data() + length, 4);
        PutU32(state.data(), static_cast<uint32_t>(length + 4));
        SendFramed(m_Socket, client.address, m_Clock.sendSequence, state.data(), length + 4);
    }
    else
    {
        LogPrintf(LogLevel::Error, "Client %u: the entity state does not fit in a message", client.id);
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
    // The game module only ever saw clients whose join completed.
    if (gone->joinState == JoinState::Joined)
        m_Host.OnClientDisconnected(static_cast<int>(gone->id));
}

void CNetSession::SendToClients()
{
    for (auto& client : m_Clients)
    {
        if (!client->active)
            continue;
        SendSyncMessage(client.get());
        client->assembly.lastSendTime = m_Clock.engineTime;
    }
    m_Replication.ResetData();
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
    ++m_Clock.sendSequence;
    m_Clock.timeSinceTick = 0.0;
}

void CNetSession::ReceiveFromClients()
{
    if (m_Socket == INVALID_SOCKET || !m_ServerDatagram)
        return;
    ReceivedDatagram& d = *m_ServerDatagram;
    for (;;)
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
            if (error == WSAECONNRESET)
            {
                RemoveClient(FindClient(from));
                continue;
            }
            if (error == WSAEMSGSIZE)
            {
                LogPrintf(LogLevel::Warning, "ReceiveFromClients: oversized datagram from %s:%u dropped",
                          inet_ntoa(from.sin_addr), ntohs(from.sin_port));
                continue;
            }
            ReportSocketError("unknown error");
            break;
        }
        int index = FindClient(from);
        // A hello is never framed (framed datagrams are longer): one from a
        // known peer means it started over, and its old record goes.
        if (index >= 0 && n == 4 && std::memcmp(d.data, kHello, 4) == 0)
        {
            RemoveClient(index);
            index = -1;
        }
        if (index < 0)
        {
            if (n >= 4 && std::memcmp(d.data, kHello, 4) == 0)
                AcceptClient(from);
            continue;
        }
        ClientRecord& client = *m_Clients[static_cast<size_t>(index)];
        if (client.joinState == JoinState::Waiting)
        {
            CompleteJoin(client);
            continue;
        }
        d.sender = static_cast<int>(client.id);
        d.length = n;
        d.time = m_Clock.engineTime;
        // A leave is acted on only once the assembly is done with the record.
        if (ReceiveDatagram(d, client.assembly))
            RemoveClient(index);
    }
    ApplySilenceRule();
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
