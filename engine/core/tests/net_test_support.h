// Loopback sockets for the network tests: bounded waits only, ports picked
// per process so that runs side by side do not collide.
#pragma once

#include "net_session.h"
#include "winsock2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nettest
{
inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port from a per-process range that nothing is bound to right now.
inline uint16_t PickPort(int salt = 0)
{
    static int next = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const uint16_t port =
            static_cast<uint16_t>(20000 + (getpid() * 17 + salt * 101 + next++ * 3) % 30000);
        SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const sockaddr_in a = Loopback(port);
        const bool free = bind(probe, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
        closesocket(probe);
        if (free)
        {
            return port;
        }
    }
    ADD_FAILURE() << "no free port";
    return 0;
}

// A non-blocking UDP socket bound to 127.0.0.1 on a free port.
inline SOCKET OpenBound(uint16_t* port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    for (int i = 0; i < 100; ++i)
    {
        *port = PickPort(i);
        const sockaddr_in a = Loopback(*port);
        if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0)
            return s;
    }
    ADD_FAILURE() << "bind failed";
    return s;
}

// Receives one datagram, waiting at most about a second; returns its
// length, or -1 when none came.
inline int ReceiveWithin(SOCKET s, char* buffer, int capacity, sockaddr_in* from = nullptr)
{
    for (int i = 0; i < 500; ++i)
    {
        sockaddr_in sender{};
        int senderLength = sizeof(sender);
        const int n = recvfrom(s, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n >= 0)
        {
            if (from)
                *from = sender;
            return n;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// A datagram of body behind its checksum, as every datagram travels.
inline std::string Sealed(const std::string& body)
{
    std::string d(kNetChecksumBytes, '\0');
    d += body;
    SealDatagram(d.data(), static_cast<int>(d.size()));
    return d;
}

// The server's answer to a hello: the map path, its zero and the sequence
// the server's datagrams start from.
inline std::string MapReply(const std::string& path, uint32_t sequence)
{
    std::string body = path;
    body.push_back('\0');
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<char>(sequence >> (8 * i)));
    return Sealed(body);
}

// A message with section A holding variables and empty B and C.
inline std::vector<char> Message(const std::string& variables)
{
    const uint32_t total = 16 + static_cast<uint32_t>(variables.size());
    std::vector<char> m(total);
    PutU32(m.data(), total);
    PutU32(m.data() + 4, 4 + static_cast<uint32_t>(variables.size()));
    std::memcpy(m.data() + 8, variables.data(), variables.size());
    PutU32(m.data() + total - 8, 4);
    PutU32(m.data() + total - 4, 4);
    return m;
}

inline FrameHeader Header(uint32_t sequence, uint32_t ack = 0, uint32_t ackBits = 0)
{
    FrameHeader h;
    h.sequence = sequence;
    h.ack = ack;
    h.ackBits = ackBits;
    return h;
}

// A socket that plays one side of the handshake by hand.
struct RawSocket
{
    SOCKET socket = INVALID_SOCKET;
    uint16_t port = 0;
    RawSocket() { socket = OpenBound(&port); }
    ~RawSocket()
    {
        if (socket != INVALID_SOCKET)
            closesocket(socket);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    void SendTo(const sockaddr_in& to, const std::string& bytes) const
    {
        sendto(socket, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    }
    void SendMessageTo(const sockaddr_in& to, const FrameHeader& header, const std::vector<char>& m) const
    {
        SendFramed(socket, to, header, m.data(), static_cast<int>(m.size()));
    }
    // One datagram within about a second; "" when none came.
    std::string Receive(sockaddr_in* from = nullptr) const
    {
        std::vector<char> buffer(kNetDatagramBytes);
        const int n = ReceiveWithin(socket, buffer.data(), kNetDatagramBytes, from);
        return n < 0 ? std::string() : std::string(buffer.data(), static_cast<size_t>(n));
    }
    void Close()
    {
        closesocket(socket);
        socket = INVALID_SOCKET;
    }
};

// The body of a datagram whose checksum matches; "<bad>" otherwise.
inline std::string Body(const std::string& datagram)
{
    if (!IsDatagramIntact(datagram.data(), static_cast<int>(datagram.size())))
        return "<bad>";
    return datagram.substr(kNetChecksumBytes);
}

// Polls until done() holds, for about two seconds at most.
template <typename F> bool Eventually(F done)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Starts Winsock for one test.
class WinsockScope
{
  public:
    WinsockScope()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockScope() { WSACleanup(); }
};
} // namespace nettest
