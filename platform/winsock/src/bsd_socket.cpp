/*
 * Does the IPv4 UDP work on Linux sockets and hands socket failures back as negated Winsock codes.
 * Addresses go to the kernel through ToSockaddr, and errno values come back through ToWsa.
 * OpenUdp, SendTo and ReceiveFrom depend on one another: the first turns on the socket's error
 * queue, a send steps over a pending port-unreachable report, and a receive takes that report off
 * the queue and returns it as a connection reset. No state is kept here beyond what the kernel
 * holds for the descriptor.
 */
#include "bsd_socket.h"

#include "logging.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Winsock codes used here; the values are the public Winsock ones.
namespace
{
constexpr int kWouldBlock = 10035;
constexpr int kMsgSize = 10040;
constexpr int kConnReset = 10054;

// Gives the positive code; the functions below negate it.
int ToWsa(int err)
{
    switch (err)
    {
    case EAGAIN:
        return kWouldBlock;
    case EMSGSIZE:
        return kMsgSize;
    // On a UDP socket this comes from an ICMP port-unreachable answer to an earlier datagram,
    // which Winsock calls a reset.
    case ECONNREFUSED:
        return kConnReset;
    case EBADF:
    case ENOTSOCK:
        return 10038; // WSAENOTSOCK
    case EACCES:
    case EPERM:
        return 10013; // WSAEACCES
    case EFAULT:
        return 10014; // WSAEFAULT
    case EINVAL:
        return 10022; // WSAEINVAL
    case EMFILE:
    case ENFILE:
        return 10024; // WSAEMFILE
    case EDESTADDRREQ:
        return 10039; // WSAEDESTADDRREQ
    case EPROTONOSUPPORT:
        return 10043; // WSAEPROTONOSUPPORT
    case EOPNOTSUPP:
        return 10045; // WSAEOPNOTSUPP
    case EAFNOSUPPORT:
        return 10047; // WSAEAFNOSUPPORT
    case EADDRINUSE:
        return 10048; // WSAEADDRINUSE
    case EADDRNOTAVAIL:
        return 10049; // WSAEADDRNOTAVAIL
    case ENETDOWN:
        return 10050; // WSAENETDOWN
    case ENETUNREACH:
        return 10051; // WSAENETUNREACH
    case ENOBUFS:
    case ENOMEM:
        return 10055; // WSAENOBUFS
    case EHOSTUNREACH:
        return 10065; // WSAEHOSTUNREACH
    // The log keeps the errno, which the caller can no longer tell apart from EINVAL.
    default:
        LogPrintf(LogLevel::Warning, "winsock: unmapped socket error %d (%s)", err, std::strerror(err));
        return 10022;
    }
}

sockaddr_in ToSockaddr(bsd::Endpoint e)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = e.address;
    sa.sin_port = e.port;
    return sa;
}

// Takes one report off the socket's error queue. True when it was a
// port-unreachable report; its endpoint (the datagram's destination) goes
// to from. Other reports (host unreachable, ...) are taken off and skipped.
bool TakePortUnreachable(int fd, bsd::Endpoint* from)
{
    // The bound keeps a run of other reports from holding the caller here: one call drops at most
    // 16 and leaves the rest queued.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // The queue also returns data of the datagram that failed; one byte will do, as only its
        // address matters.
        char payload[1];
        char control[512];
        sockaddr_in original{};
        iovec iov{payload, sizeof(payload)};
        msghdr msg{};
        // For the error queue the kernel fills this with the failed datagram's destination, not
        // with a sender.
        msg.msg_name = &original;
        msg.msg_namelen = sizeof(original);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        if (recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        {
            if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err report;
            std::memcpy(&report, CMSG_DATA(c), sizeof(report));
            if (report.ee_origin == SO_EE_ORIGIN_ICMP && report.ee_errno == ECONNREFUSED)
            {
                if (from)
                {
                    from->address = original.sin_addr.s_addr;
                    from->port = original.sin_port;
                }
                return true;
            }
        }
    }
    return false;
}
} // namespace

namespace bsd
{
int OpenUdp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -ToWsa(errno);
    // Port-unreachable reports of an unconnected socket reach it only
    // through the error queue; the receive side turns them into resets.
    const int on = 1;
    if (setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof(on)) != 0)
    {
        // Saved first, since close may change errno.
        const int err = errno;
        ::close(fd);
        return -ToWsa(err);
    }
    return fd;
}

int Close(int fd)
{
    // Linux has released the descriptor even when close reports EINTR, so a second close could hit
    // a number already given to another open.
    if (::close(fd) != 0 && errno != EINTR)
        return -ToWsa(errno);
    return 0;
}

int Bind(int fd, Endpoint local)
{
    const sockaddr_in sa = ToSockaddr(local);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0)
        return -ToWsa(errno);
    return 0;
}

int SetNonBlocking(int fd, bool nonBlocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -ToWsa(errno);
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(fd, F_SETFL, wanted) != 0)
        return -ToWsa(errno);
    return 0;
}

// The direction comes as a bool because the Winsock option numbers (SO_RCVBUF is 0x1002 there)
// differ from the ones used here.
int SetBufferBytes(int fd, bool receive, int bytes)
{
    if (setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof(bytes)) != 0)
        return -ToWsa(errno);
    return 0;
}

int SendTo(int fd, const void* data, int length, Endpoint to)
{
    const sockaddr_in sa = ToSockaddr(to);
    // Allows one retry after a refusal, so a second one in the same call is returned as
    // WSAECONNRESET.
    bool retried = false;
    for (;;)
    {
        const ssize_t n = ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        // A pending port-unreachable report surfaces on the next call of
        // any kind; a send is not about it, so it is sent again (the report
        // stays queued for the receive side).
        if (errno == ECONNREFUSED && !retried)
        {
            retried = true;
            continue;
        }
        return -ToWsa(errno);
    }
}

int ReceiveFrom(int fd, void* data, int capacity, Endpoint* from)
{
    for (;;)
    {
        sockaddr_in sa{};
        socklen_t saLength = sizeof(sa);
        // MSG_TRUNC makes the result the datagram's full length even when it was cut: with
        // capacity 100 and a 150-byte datagram, n is 150 and the call returns -10040 with the
        // first 100 bytes in data.
        const ssize_t n = ::recvfrom(fd, data, static_cast<size_t>(capacity), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&sa), &saLength);
        if (n >= 0)
        {
            if (from)
            {
                from->address = sa.sin_addr.s_addr;
                from->port = sa.sin_port;
            }
            return n > capacity ? -kMsgSize : static_cast<int>(n);
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        // The queue is checked even though no error is pending: a send may have consumed the
        // pending error already, leaving the queued report as its only trace.
        if (err == EAGAIN || err == EWOULDBLOCK)
            return TakePortUnreachable(fd, from) ? -kConnReset : -kWouldBlock;
        if (err == ECONNREFUSED)
        {
            // Without a matching report the closed endpoint is unknown, so from is zeroed and does
            // not keep an old address.
            if (!TakePortUnreachable(fd, from) && from)
                *from = Endpoint{0, 0};
            return -kConnReset;
        }
        return -ToWsa(err);
    }
}

// Leaves address untouched on failure. The short forms fill in zeros: "127.1" gives 127.0.0.1.
bool ParseDotted(const char* text, uint32_t* address)
{
    in_addr a{};
    if (!text || inet_aton(text, &a) == 0)
        return false;
    *address = a.s_addr;
    return true;
}

// Reads the bytes in memory order, which for a network-order value is the printed order on any
// host.
void FormatDotted(uint32_t address, char* out, size_t outSize)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(out, outSize, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

int LookUpHost(const char* name, uint32_t* addresses, int capacity, int* count)
{
    *count = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0)
    {
        switch (rc)
        {
        case EAI_AGAIN:
            return -11002; // WSATRY_AGAIN
        case EAI_FAIL:
            return -11003; // WSANO_RECOVERY
        case EAI_NODATA:
            return -11004; // WSANO_DATA
        default:
            return -11001; // WSAHOST_NOT_FOUND
        }
    }
    for (addrinfo* a = result; a && *count < capacity; a = a->ai_next)
    {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        // An address the resolver lists twice is stored once and takes up one slot of capacity.
        for (int i = 0; i < *count; ++i)
            seen = seen || addresses[i] == address;
        if (!seen)
            addresses[(*count)++] = address;
    }
    freeaddrinfo(result);
    // A result of 0 comes with at least one address; a list with nothing usable counts as no data.
    return *count > 0 ? 0 : -11004;
}
} // namespace bsd
