// Loopback sockets for the network tests: bounded waits only, ports picked
// per process so that runs side by side do not collide.
#pragma once

#include "winsock2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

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
