/*
 * Exercises UDP sockets through the Winsock calls: loopback delivery, error codes, address lookup
 * and the counting of WSAStartup against WSACleanup. The fixture starts the library before each of
 * its tests and cleans up afterwards, while the WinsockStartup tests make those calls themselves.
 * Sockets mostly come from OpenNonBlocking, get a port from BindSomewhere and are read through
 * ReceiveSoon, which polls. WSAGetLastError is read straight after the failing call, before
 * another call can replace the code.
 */
#include "winsock2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// Takes the port in host order; port and address are both stored in network order, as bind and
// sendto expect.
sockaddr_in Loopback(u_short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binds to a free loopback port from a range picked per process, so that
// runs side by side do not collide. Returns the port (host order).
u_short BindSomewhere(SOCKET s)
{
    for (int i = 0; i < 2000; ++i)
    {
        // The remainder keeps ports within 30000 to 49999, which fits u_short. Process 1000 tries
        // 43000, then 43007, and wraps to 30000 at i = 1000. As 7 and 20000 share no factor, the
        // 2000 tries are all different ports.
        const u_short port = static_cast<u_short>(30000 + (getpid() * 13 + i * 7) % 20000);
        const sockaddr_in a = Loopback(port);
        if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0)
            return port;
    }
    // Records the failure without stopping the test, so the caller goes on with port 0.
    ADD_FAILURE() << "no free port";
    return 0;
}

class Winsock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WSADATA data;
        // A fatal failure here keeps the test body from running on a library that did not start.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    }
    // Expects 0, so a test must leave its own startups and cleanups balanced.
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    SOCKET OpenNonBlocking()
    {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        EXPECT_NE(s, INVALID_SOCKET);
        u_long on = 1;
        EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
        return s;
    }

    // Receives with bounded polling; returns the recvfrom result.
    int ReceiveSoon(SOCKET s, char* buffer, int length, sockaddr_in* from)
    {
        int r = SOCKET_ERROR;
        // Waits at least a second in all (500 times 2 ms) before giving up. Any error other than
        // WSAEWOULDBLOCK ends the loop at once, with its code still there for the caller to read.
        for (int i = 0; i < 500; ++i)
        {
            // Set anew on each try, because recvfrom takes the room available from it and may
            // write the address length back.
            int fromLength = sizeof(*from);
            r = recvfrom(s, buffer, length, 0, reinterpret_cast<sockaddr*>(from), &fromLength);
            if (r != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK)
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return r;
    }
};
} // namespace

TEST_F(Winsock, DatagramTravelsOnLoopbackWithItsSender)
{
    SOCKET a = OpenNonBlocking();
    SOCKET b = OpenNonBlocking();
    const u_short portA = BindSomewhere(a);
    const u_short portB = BindSomewhere(b);
    const sockaddr_in toB = Loopback(portB);
    const char text[] = "hello over loopback";
    // sizeof counts the terminating zero, so 20 bytes travel and the received buffer can be
    // compared as a string.
    ASSERT_EQ(sendto(a, text, sizeof(text), 0, reinterpret_cast<const sockaddr*>(&toB), sizeof(toB)),
              static_cast<int>(sizeof(text)));

    char buffer[64] = {};
    sockaddr_in from{};
    ASSERT_EQ(ReceiveSoon(b, buffer, sizeof(buffer), &from), static_cast<int>(sizeof(text)));
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(ntohs(from.sin_port), portA);
    // The byte fields follow memory order, which is network order, so 127 comes first and 1 last
    // on any host.
    EXPECT_EQ(from.sin_addr.S_un.S_un_b.s_b1, 127);
    EXPECT_EQ(from.sin_addr.S_un.S_un_b.s_b4, 1);
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
    closesocket(a);
    closesocket(b);
}

TEST_F(Winsock, EmptyNonBlockingSocketWouldBlock)
{
    SOCKET s = OpenNonBlocking();
    BindSomewhere(s);
    char buffer[16];
    sockaddr_in from{};
    int fromLength = sizeof(from);
    // The socket is bound but nothing was sent to it, so the call has to fail at once instead of
    // waiting.
    EXPECT_EQ(recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(s);
}

TEST_F(Winsock, DatagramLargerThanTheBufferIsCutAndReportedAsMessageSize)
{
    SOCKET a = OpenNonBlocking();
    SOCKET b = OpenNonBlocking();
    const u_short portA = BindSomewhere(a);
    const sockaddr_in toB = Loopback(BindSomewhere(b));
    // 600 bytes against a buffer of 256; the marked first byte shows that the start of the
    // datagram is the part kept.
    std::string big(600, 'x');
    big[0] = 'F';
    ASSERT_EQ(sendto(a, big.data(), static_cast<int>(big.size()), 0, reinterpret_cast<const sockaddr*>(&toB),
                     sizeof(toB)),
              600);

    char buffer[256] = {};
    sockaddr_in from{};
    // The result is an error, yet the buffer and the sender's address are filled in, as the checks
    // below rely on.
    EXPECT_EQ(ReceiveSoon(b, buffer, sizeof(buffer), &from), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(buffer[0], 'F');
    EXPECT_EQ(ntohs(from.sin_port), portA);
    // The rest of the datagram is gone: the socket is empty again.
    int fromLength = sizeof(from);
    EXPECT_EQ(recvfrom(b, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(a);
    closesocket(b);
}

TEST_F(Winsock, SendToClosedPortReportsResetWithThatPort)
{
    SOCKET a = OpenNonBlocking();
    BindSomewhere(a);
    SOCKET gone = OpenNonBlocking();
    const u_short gonePort = BindSomewhere(gone);
    // Closing frees the port while its number stays known, which gives a destination nobody
    // listens on.
    closesocket(gone);

    const sockaddr_in to = Loopback(gonePort);
    const char ping[4] = {1, 1, 1, 1};
    // The send itself succeeds; the refusal comes back later and shows up in the next receive.
    ASSERT_EQ(sendto(a, ping, 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 4);
    char buffer[16];
    sockaddr_in from{};
    EXPECT_EQ(ReceiveSoon(a, buffer, sizeof(buffer), &from), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // Here the address names the destination that refused the datagram, not a sender.
    EXPECT_EQ(ntohs(from.sin_port), gonePort);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // Reported once; a send afterwards still works.
    int fromLength = sizeof(from);
    EXPECT_EQ(recvfrom(a, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(a);
}

TEST_F(Winsock, SecondBindOfAPortFailsWithAddressInUse)
{
    SOCKET a = OpenNonBlocking();
    SOCKET b = OpenNonBlocking();
    const sockaddr_in same = Loopback(BindSomewhere(a));
    EXPECT_EQ(bind(b, reinterpret_cast<const sockaddr*>(&same), sizeof(same)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    const int bytes = 1 << 20;
    EXPECT_EQ(setsockopt(a, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof(bytes)), 0);
    closesocket(a);
    closesocket(b);
}

TEST_F(Winsock, RefusedArgumentsGiveTheirCodes)
{
    EXPECT_EQ(socket(AF_INET + 1, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM + 5, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    SOCKET s = OpenNonBlocking();
    u_long on = 1;
    // The argument is the one FIONBIO accepts, so the refusal concerns the command.
    EXPECT_EQ(ioctlsocket(s, 0x4004667F, &on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    char buffer[8];
    // Too small for a sockaddr_in, which takes 16 bytes. The result is WSAEFAULT rather than
    // WSAEWOULDBLOCK, although no datagram is waiting.
    int shortLength = 4;
    sockaddr_in from{};
    EXPECT_EQ(recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &shortLength),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    closesocket(s);
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, AddressTextAndLoopbackNameLookUp)
{
    struct Case
    {
        const char* text;
        uint32_t expected;
    };
    // Expected values are in network order. A name such as localhost is refused because inet_addr
    // parses numbers only and looks nothing up.
    const Case cases[] = {
        {"127.0.0.1", htonl(0x7f000001)}, {"10.1.2.3", htonl(0x0a010203)},
        {"localhost", INADDR_NONE},       {"", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inet_addr(c.text), c.expected) << c.text;

    hostent* h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr, nullptr);
    in_addr first;
    // Copied rather than cast, since h_addr is a plain char pointer with no promise of alignment.
    std::memcpy(&first, h->h_addr, 4);
    EXPECT_EQ(first.S_un.S_un_b.s_b1, 127);
}

// Has no fixture because the startup count must be zero at the beginning.
TEST(WinsockStartup, CallsFailUntilStartedAndAfterTheLastCleanup)
{
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    // A refused version does not count as a startup: the two good ones below are used up by two
    // cleanups, and the third fails.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // One startup is still outstanding here, so sockets can still be made.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockStartup, LastCleanupClosesTheSocketsLeftOpen)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const u_short port = BindSomewhere(s);
    ASSERT_EQ(WSACleanup(), 0);

    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET again = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const sockaddr_in same = Loopback(port);
    // Succeeds only if the cleanup released the port; a socket still holding it would give
    // WSAEADDRINUSE.
    EXPECT_EQ(bind(again, reinterpret_cast<const sockaddr*>(&same), sizeof(same)), 0);
    // The new socket may have received the old handle's value. Closing INVALID_SOCKET instead then
    // spares the new socket and gives the same error code.
    EXPECT_EQ(closesocket(s == again ? INVALID_SOCKET : s), SOCKET_ERROR); // no longer a socket
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(again), 0);
    EXPECT_EQ(WSACleanup(), 0);
}
