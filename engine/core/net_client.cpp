// The client's side of the sessions: the join handshake on the main thread,
// then the receive thread that applies the server's messages under the
// network lock and answers each datagram.
#include "net_session.h"

#include "logging.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr unsigned char kHello[4] = {1, 1, 1, 1};
constexpr char kReady[] = "asd";
constexpr int kReplyTries = 11;
constexpr DWORD kReplyPauseMs = 100;
constexpr DWORD kReceivePauseMs = 1;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

bool CNetSession::FailConnect(const char* text, const char* caption)
{
    if (text)
        m_Host.ShowMessage(text, caption);
    CloseSocket();
    return false;
}

bool CNetSession::Connect(const char* host)
{
    EndReceiveThread();
    if (!m_ServerAssembly)
        m_ServerAssembly = std::make_unique<MessageAssembly>();
    if (!m_ClientDatagram)
        m_ClientDatagram = std::make_unique<ReceivedDatagram>();
    ResetAssembly(*m_ServerAssembly);
    m_Delivered.clear();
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

    sendto(m_Socket, reinterpret_cast<const char*>(kHello), sizeof(kHello), 0,
           reinterpret_cast<const sockaddr*>(&m_ServerAddress), sizeof(m_ServerAddress));

    // The reply is bounded and terminated whatever arrives: a longer one is
    // cut to kNetHandshakeBytes - 1 bytes.
    char reply[kNetHandshakeBytes];
    int length = -1;
    for (int attempt = 0; attempt < kReplyTries && length < 0; ++attempt)
    {
        sockaddr_in from{};
        int fromLength = sizeof(from);
        const int n = recvfrom(m_Socket, reply, kNetHandshakeBytes - 1, 0, reinterpret_cast<sockaddr*>(&from),
                               &fromLength);
        const bool cut = n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE;
        if ((n >= 0 || cut) && SameEndpoint(from, m_ServerAddress))
            length = cut ? kNetHandshakeBytes - 1 : n;
        else
            Sleep(kReplyPauseMs);
    }
    if (length < 0)
    {
        LogPrintf(LogLevel::Error, "Connect: no answer from %s", host);
        return FailConnect(nullptr, nullptr);
    }
    reply[length] = '\0';

    if (std::strncmp(reply, "refuse", 6) == 0)
        return FailConnect(reply + 6, "Connection refuse");

    for (int i = 0; i < 3; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(reply[i]);
        if (i >= length || c < 0x30 || c > 0x7A)
        {
            LogPrintf(LogLevel::Error, "Connect: the server's reply is no map path");
            return FailConnect(nullptr, nullptr);
        }
    }
    char mapPath[260];
    int pathLength = 0;
    while (pathLength < length && pathLength < static_cast<int>(sizeof(mapPath)) - 1 && reply[pathLength] &&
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

    if (!m_Host.BeginClientGame(mapPath))
        return FailConnect(nullptr, nullptr);
    sendto(m_Socket, kReady, sizeof(kReady), 0, reinterpret_cast<const sockaddr*>(&m_ServerAddress),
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

void CNetSession::ReceiveFromServer()
{
    ReceivedDatagram& d = *m_ClientDatagram;
    bool errorShown = false;
    while (!m_StopReceiving)
    {
        sockaddr_in from{};
        int fromLength = sizeof(from);
        const int n =
            recvfrom(m_Socket, d.data, kNetDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR)
        {
            const int error = WSAGetLastError();
            if (error == WSAECONNRESET)
            {
                m_Host.OnServerLost("Server has crashed\n");
                return;
            }
            if (error == WSAEMSGSIZE)
                LogPrintf(LogLevel::Warning, "ClientReceiveThread: oversized datagram dropped");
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
        if (n == 0)
        {
            m_Host.OnServerLost("Disconnected by remote server\n");
            return;
        }
        d.sender = 0;
        d.length = n;
        d.time = m_Clock.engineTime;
        m_Host.EnterNetworkLock();
        const bool leave = ReceiveDatagram(d, *m_ServerAssembly);
        if (!leave)
        {
            // The reply carries the sequence of the server's datagram.
            m_Clock.sendSequence = m_ServerAssembly->lastSequence;
            SendSyncMessage(nullptr);
            m_Replication.ResetData();
        }
        m_Host.LeaveNetworkLock();
        if (leave)
        {
            m_Host.OnServerLost("Disconnected by remote server\n");
            return;
        }
    }
}

void CNetSession::Disconnect()
{
    EndReceiveThread();
    if (m_Socket != INVALID_SOCKET)
    {
        char leave[kNetLeaveMessageBytes];
        WriteLeaveMessage(leave);
        SendFramed(m_Socket, m_ServerAddress, m_Clock.sendSequence, leave, kNetLeaveMessageBytes);
    }
    CloseSocket();
}
