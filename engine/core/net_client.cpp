// The client's side of the sessions: the join handshake on the main thread,
// then the receive thread that applies the server's messages under the
// network lock and answers each datagram.
#include "net_session.h"

#include "logging.h"
#include "net_log_limit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace
{
// Hellos go again with growing waits: 100 ms, 150 ms, 225 ms ... 400 ms.
constexpr int kHelloFirstWaitMs = 100;
constexpr int kHelloLongestWaitMs = 400;
constexpr DWORD kReplyPollMs = 10;
// Readies go again, in engine time, until the server is heard.
constexpr double kReadyFirstWait = 0.25;
constexpr double kReadyLongestWait = 2.0;
constexpr DWORD kReceivePauseMs = 1;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

uint32_t NewNonce()
{
    std::random_device device;
    return device() ^ static_cast<uint32_t>(GetTickCount64() * 2654435761u);
}
} // namespace

bool CNetSession::FailConnect(const char* text, const char* caption)
{
    if (text)
        m_Host.ShowMessage(text, caption);
    CloseSocket();
    return false;
}

// Waits up to waitMs for the server's answer to a hello: an intact datagram
// from the server whose body is a text and its zero, followed by nothing
// (a refusal) or by 4 bytes (a map reply). Anything else is passed over.
// The text (cut to capacity - 1 characters) goes to reply, terminated, the
// map reply's 4 bytes to *sequence; the result is the body's length, or -1
// when no answer came.
int CNetSession::AwaitReply(char* reply, int capacity, int waitMs, uint32_t* sequence)
{
    std::vector<char> datagram(kNetDatagramBytes);
    for (int waited = 0;; waited += static_cast<int>(kReplyPollMs))
    {
        sockaddr_in from{};
        int fromLength = sizeof(from);
        const int n = recvfrom(m_Socket, datagram.data(), kNetDatagramBytes, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n > kNetChecksumBytes && SameEndpoint(from, m_ServerAddress) &&
            IsDatagramIntact(datagram.data(), n))
        {
            const char* body = datagram.data() + kNetChecksumBytes;
            const int length = n - kNetChecksumBytes;
            const void* zero = std::memchr(body, 0, static_cast<size_t>(length));
            const int text = zero ? static_cast<int>(static_cast<const char*>(zero) - body) : -1;
            const bool refusal = text >= 6 && std::strncmp(body, "refuse", 6) == 0;
            if (text >= 0 && (refusal || text + 5 == length))
            {
                const int kept = text < capacity - 1 ? text : capacity - 1;
                std::memcpy(reply, body, static_cast<size_t>(kept));
                reply[kept] = '\0';
                *sequence = refusal ? 0 : GetU32(body + text + 1);
                return length;
            }
        }
        if (n < 0 && waited >= waitMs)
            return -1;
        if (n < 0)
            Sleep(kReplyPollMs);
    }
}

bool CNetSession::Connect(const char* host)
{
    EndReceiveThread();
    if (!m_ServerAssembly)
        m_ServerAssembly = std::make_unique<MessageAssembly>();
    if (!m_ClientDatagram)
        m_ClientDatagram = std::make_unique<ReceivedDatagram>();
    ResetAssembly(*m_ServerAssembly);
    m_Clock.sendSequence = 0;
    CloseSocket();

    m_Socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_Socket == INVALID_SOCKET)
        return false;

    m_ServerAddress = sockaddr_in{};
    m_ServerAddress.sin_family = AF_INET;
    m_ServerAddress.sin_port = htons(m_ServerPort);
    m_ServerAddress.sin_addr.s_addr = host ? inet_addr(host) : INADDR_NONE;
    if (m_ServerAddress.sin_addr.s_addr == INADDR_NONE)
    {
        const hostent* found = host ? gethostbyname(host) : nullptr;
        if (!found || found->h_length != 4 || !found->h_addr)
        {
            LogPrintf(LogLevel::Error, "Connect: host \"%s\" not found (%d)", host ? host : "",
                      WSAGetLastError());
            return FailConnect(nullptr, nullptr);
        }
        std::memcpy(&m_ServerAddress.sin_addr.s_addr, found->h_addr, 4);
    }

    char text[64];
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(m_ClientPort);
    if (bind(m_Socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == SOCKET_ERROR)
    {
        std::snprintf(text, sizeof(text), "bind socket : %d", WSAGetLastError());
        return FailConnect(text, "socket error");
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(m_Socket, FIONBIO, &nonBlocking) == SOCKET_ERROR)
    {
        std::snprintf(text, sizeof(text), "ioctlsocket : %d", WSAGetLastError());
        return FailConnect(text, "socket error");
    }

    m_Nonce = NewNonce();
    char hello[kNetHelloBytes];
    WriteHello(hello, m_Nonce);
    char reply[kNetHandshakeBytes];
    int length = -1;
    uint32_t serverSequence = 0;
    int waitMs = kHelloFirstWaitMs;
    for (int attempt = 0; attempt < kNetHelloTries && length < 0; ++attempt)
    {
        sendto(m_Socket, hello, sizeof(hello), 0, reinterpret_cast<const sockaddr*>(&m_ServerAddress),
               sizeof(m_ServerAddress));
        length = AwaitReply(reply, sizeof(reply), waitMs, &serverSequence);
        waitMs = std::min(waitMs * 3 / 2, kHelloLongestWaitMs);
    }
    if (length < 0)
    {
        LogPrintf(LogLevel::Error, "Connect: no answer from %s to %d hellos", host, kNetHelloTries);
        return FailConnect(nullptr, nullptr);
    }

    if (std::strncmp(reply, "refuse", 6) == 0)
        return FailConnect(reply + 6, "Connection refuse");

    for (int i = 0; i < 3; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(reply[i]);
        if (c < 0x30 || c > 0x7A)
        {
            LogPrintf(LogLevel::Error, "Connect: the server's reply is no map path");
            return FailConnect(nullptr, nullptr);
        }
    }
    char mapPath[260];
    int pathLength = 0;
    while (pathLength < static_cast<int>(sizeof(mapPath)) - 1 && reply[pathLength] &&
           !IsBlank(reply[pathLength]))
    {
        mapPath[pathLength] = reply[pathLength];
        ++pathLength;
    }
    mapPath[pathLength] = '\0';
    if (!IsMapPathConfined(mapPath))
    {
        LogPrintf(LogLevel::Error, "Connect: refused the server's map path \"%s\": not under maps/", mapPath);
        return FailConnect(nullptr, nullptr);
    }

    // The server's datagrams are taken from the sequence it named on.
    m_ServerAssembly->lastSequence = serverSequence - 1u;

    if (!m_Host.BeginClientGame(mapPath))
        return FailConnect(nullptr, nullptr);
    char ready[kNetReadyBytes];
    WriteReady(ready, m_Nonce);
    sendto(m_Socket, ready, sizeof(ready), 0, reinterpret_cast<const sockaddr*>(&m_ServerAddress),
           sizeof(m_ServerAddress));
    LogPrintf(LogLevel::Info, "Joined %s:%u, map %s", inet_ntoa(m_ServerAddress.sin_addr), m_ServerPort,
              mapPath);
    return true;
}

void CNetSession::StartReceiving()
{
    if (m_Receiver || m_Socket == INVALID_SOCKET)
        return;
    m_StopReceiving = false;
    m_bServerHeard = false;
    m_ReadyWait = kReadyFirstWait;
    m_NextReady = m_Clock.engineTime + kReadyFirstWait;
    m_ServerAssembly->lastReceiveTime = m_Clock.engineTime;
    m_Receiver = CreateThread(nullptr, 0, &CNetSession::ClientReceiveThread, this, 0, nullptr);
    if (!m_Receiver)
        LogPrintf(LogLevel::Error, "StartReceiving: no receive thread (%u)", GetLastError());
}

// Ends the receive thread (it stops within one poll) and waits for it; the
// thread never stops inside the network lock or a half-applied message.
void CNetSession::EndReceiveThread()
{
    if (!m_Receiver)
        return;
    m_StopReceiving = true;
    WaitForSingleObject(m_Receiver, INFINITE);
    CloseHandle(m_Receiver);
    m_Receiver = nullptr;
}

DWORD WINAPI CNetSession::ClientReceiveThread(LPVOID session)
{
    static_cast<CNetSession*>(session)->ReceiveFromServer();
    return 0;
}

// Until the server is heard, the ready datagram (or the state message that
// answers it) may have been lost: it goes again, ever less often.
void CNetSession::KeepJoining()
{
    const double now = m_Clock.engineTime;
    if (m_bServerHeard || now < m_NextReady)
        return;
    char ready[kNetReadyBytes];
    WriteReady(ready, m_Nonce);
    sendto(m_Socket, ready, sizeof(ready), 0, reinterpret_cast<const sockaddr*>(&m_ServerAddress),
           sizeof(m_ServerAddress));
    m_ReadyWait = std::min(m_ReadyWait * 2.0, kReadyLongestWait);
    m_NextReady = now + m_ReadyWait;
}

void CNetSession::ReceiveFromServer()
{
    ReceivedDatagram& d = *m_ClientDatagram;
    bool errorShown = false;
    // The socket reports the server's closed port before the datagrams the
    // server sent before it closed (its leave among them): those are read
    // first, and the connection ends as a crash only when none says so.
    bool portClosed = false;
    while (!m_StopReceiving)
    {
        KeepJoining();
        const double silent = m_Clock.engineTime - m_ServerAssembly->lastReceiveTime;
        if (silent > kNetSilenceLimitSeconds)
        {
            LogPrintf(LogLevel::Warning,
                      "ClientReceiveThread: nothing taken from the server for %.1f s; the connection ends",
                      silent);
            m_Host.OnServerLost("Server has crashed\n");
            return;
        }
        sockaddr_in from{};
        int fromLength = sizeof(from);
        const int n =
            recvfrom(m_Socket, d.data, kNetDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR)
        {
            const int error = WSAGetLastError();
            if (error == WSAECONNRESET)
            {
                portClosed = true;
                continue;
            }
            if (portClosed && error == WSAEWOULDBLOCK)
            {
                LogPrintf(LogLevel::Warning, "ClientReceiveThread: the server's port is closed");
                m_Host.OnServerLost("Server has crashed\n");
                return;
            }
            if (error == WSAEMSGSIZE)
                NetLogLimited(NetLogPeer(0), LogLevel::Warning,
                              "ClientReceiveThread: oversized datagram dropped");
            else if (error != WSAEWOULDBLOCK && !errorShown)
            {
                // Once per run of failures, not once per attempt.
                ReportSocketError("unknown error");
                errorShown = true;
            }
            Sleep(kReceivePauseMs);
            continue;
        }
        errorShown = false;
        if (!SameEndpoint(from, m_ServerAddress))
            continue;
        d.sender = 0;
        d.length = n;
        d.time = m_Clock.engineTime;
        m_Host.EnterNetworkLock();
        const Outcome outcome = ReceiveDatagram(d, *m_ServerAssembly);
        if (outcome.taken)
        {
            m_bServerHeard = true;
            // Every datagram taken is answered, complete message or not.
            if (!outcome.leave)
            {
                SendSyncMessage(nullptr);
                m_Replication.ResetData();
            }
        }
        m_Host.LeaveNetworkLock();
        if (outcome.leave)
        {
            LogPrintf(LogLevel::Info, "ClientReceiveThread: the server left");
            m_Host.OnServerLost("Disconnected by remote server\n");
            return;
        }
    }
}

void CNetSession::Disconnect()
{
    EndReceiveThread();
    if (m_Socket != INVALID_SOCKET && m_ServerAssembly)
    {
        m_Clock.sendSequence = NextSequence(m_Clock.sendSequence);
        SendLeave(m_ServerAddress, HeaderFor(m_Clock.sendSequence, *m_ServerAssembly));
    }
    CloseSocket();
    NetLogFlush();
}
