// The Winsock surface: argument checks, struct conversion and the
// per-thread last error. The socket work itself is in bsd_socket.cpp.
#include "winsock2.h"

#include "bsd_socket.h"
#include "logging.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace
{
// Process lifetime: WSAStartup calls not yet matched by WSACleanup.
std::atomic<int> g_startups{0};
// Keeps the log line to one per process, however often the layer is started and stopped.
std::once_flag g_backendLogged;
// Sockets not yet closed; the last WSACleanup closes them, as Winsock does.
std::mutex g_openLock;
std::set<int> g_open;
// Per thread, as on Windows.
thread_local int t_lastError = 0;

int Fail(int code)
{
    t_lastError = code;
    return SOCKET_ERROR;
}

// Sets the error itself, so callers just return. It comes first in their checks, so a missing
// start is reported ahead of a bad argument.
bool Started()
{
    if (g_startups.load() > 0)
        return true;
    t_lastError = WSANOTINITIALISED;
    return false;
}

// A SOCKET is the descriptor itself; anything out of int range is none.
bool ToFd(SOCKET s, int* fd)
{
    if (s == INVALID_SOCKET || s > 0x7fffffffu)
    {
        t_lastError = WSAENOTSOCK;
        return false;
    }
    *fd = static_cast<int>(s);
    return true;
}

bool ToEndpoint(const sockaddr* name, int nameLength, bsd::Endpoint* e)
{
    // The cast keeps the comparison signed; against a plain sizeof a negative length would turn
    // into a huge one and pass.
    if (!name || nameLength < static_cast<int>(sizeof(sockaddr_in)))
    {
        t_lastError = WSAEFAULT;
        return false;
    }
    sockaddr_in in;
    std::memcpy(&in, name, sizeof(in));
    if (in.sin_family != AF_INET)
    {
        t_lastError = WSAEAFNOSUPPORT;
        return false;
    }
    e->address = in.sin_addr.s_addr;
    e->port = in.sin_port;
    return true;
}

// Result of a backend call: negative values carry the WSA code.
int Result(int r)
{
    // -10035 sets the last error to 10035 and returns -1; a result of 0 or more passes through and
    // leaves the last error as it was.
    return r < 0 ? Fail(-r) : r;
}

// Backs one hostent result: entry points into the other members, so it holds only while they stay
// in place and unchanged. addressList has one slot more than addresses for the closing null.
struct HostStorage
{
    char name[256];
    char* aliases[1];
    uint32_t addresses[16];
    char* addressList[17];
    hostent entry;
};
thread_local HostStorage t_host;
thread_local char t_dotted[16];
} // namespace

// Errors are the return value itself and are not put in t_lastError; a failed call does not count
// as a start.
int WSAStartup(WORD versionRequested, LPWSADATA data)
{
    if (!data)
        return WSAEFAULT;
    const int major = LOBYTE(versionRequested);
    const int minor = HIBYTE(versionRequested);
    if (major < 2)
        return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof(*data));
    // The major version is the low byte: 0x0102 asks for 2.1 and is granted as asked, while 0x0003
    // (3.0) gets 2.2.
    data->wVersion = (major == 2 && minor < 2) ? versionRequested : MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
    data->iMaxUdpDg = 0;
    std::strncpy(data->szDescription, "BSD sockets", WSADESCRIPTION_LEN);
    std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    g_startups.fetch_add(1);
    std::call_once(g_backendLogged, [] { LogPrintf(LogLevel::Info, "Winsock: BSD sockets, IPv4 UDP"); });
    return 0;
}

int WSACleanup()
{
    int current = g_startups.load();
    // A plain decrement could take the count below zero when calls race. A failed exchange reloads
    // current, which ends up as the count before this call.
    while (current > 0 && !g_startups.compare_exchange_weak(current, current - 1))
    {
    }
    if (current <= 0)
        return Fail(WSANOTINITIALISED);
    // A count of 1 before the decrement means this call matched the last open start. The count is
    // already 0 here, so a socket() call that begins now is refused.
    if (current == 1)
    {
        std::lock_guard<std::mutex> guard(g_openLock);
        for (int fd : g_open)
            bsd::Close(fd);
        g_open.clear();
    }
    return 0;
}

int WSAGetLastError()
{
    return t_lastError;
}

void WSASetLastError(int error)
{
    t_lastError = error;
}

SOCKET socket(int af, int type, int protocol)
{
    if (!Started())
        return INVALID_SOCKET;
    if (af != AF_INET)
    {
        t_lastError = WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    if (type != SOCK_DGRAM)
    {
        t_lastError = WSAESOCKTNOSUPPORT;
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_UDP)
    {
        t_lastError = WSAEPROTONOSUPPORT;
        return INVALID_SOCKET;
    }
    const int fd = bsd::OpenUdp();
    if (fd < 0)
    {
        t_lastError = -fd;
        return INVALID_SOCKET;
    }
    std::lock_guard<std::mutex> guard(g_openLock);
    g_open.insert(fd);
    return static_cast<SOCKET>(fd);
}

int bind(SOCKET s, const sockaddr* name, int nameLength)
{
    int fd;
    bsd::Endpoint local;
    if (!Started() || !ToFd(s, &fd) || !ToEndpoint(name, nameLength, &local))
        return SOCKET_ERROR;
    return Result(bsd::Bind(fd, local));
}

int closesocket(SOCKET s)
{
    int fd;
    if (!Started() || !ToFd(s, &fd))
        return SOCKET_ERROR;
    {
        // Only descriptors that socket() made are sockets of ours.
        std::lock_guard<std::mutex> guard(g_openLock);
        // Erased before the close: afterwards the system may give the number to a new socket(),
        // whose entry would then be the one removed. A second closesocket() fails here and closes
        // nothing.
        if (g_open.erase(fd) == 0)
            return Fail(WSAENOTSOCK);
    }
    return Result(bsd::Close(fd));
}

int ioctlsocket(SOCKET s, LONG command, u_long* argument)
{
    int fd;
    if (!Started() || !ToFd(s, &fd))
        return SOCKET_ERROR;
    if (command != FIONBIO)
        return Fail(WSAEINVAL);
    if (!argument)
        return Fail(WSAEFAULT);
    return Result(bsd::SetNonBlocking(fd, *argument != 0));
}

int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength)
{
    int fd;
    if (!Started() || !ToFd(s, &fd))
        return SOCKET_ERROR;
    // These are the Windows numbers from winsock2.h; only the choice of buffer goes on to the
    // backend, which has its own.
    if (level != SOL_SOCKET || (name != SO_RCVBUF && name != SO_SNDBUF))
        return Fail(WSAENOPROTOOPT);
    if (!value || valueLength < static_cast<int>(sizeof(int)))
        return Fail(WSAEFAULT);
    int bytes;
    std::memcpy(&bytes, value, sizeof(bytes));
    return Result(bsd::SetBufferBytes(fd, name == SO_RCVBUF, bytes));
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength)
{
    int fd;
    bsd::Endpoint target;
    if (!Started() || !ToFd(s, &fd) || !ToEndpoint(to, toLength, &target))
        return SOCKET_ERROR;
    if (flags != 0)
        return Fail(WSAEOPNOTSUPP);
    // A null buffer is accepted with length 0, which sends an empty datagram.
    if (length < 0 || (!buffer && length > 0))
        return Fail(WSAEFAULT);
    return Result(bsd::SendTo(fd, buffer, length, target));
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength)
{
    int fd;
    if (!Started() || !ToFd(s, &fd))
        return SOCKET_ERROR;
    if (flags != 0)
        return Fail(WSAEOPNOTSUPP);
    if (length < 0 || (!buffer && length > 0))
        return Fail(WSAEFAULT);
    // Checked before the receive, since a datagram taken off the socket by a call that then failed
    // would be lost.
    if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in))))
        return Fail(WSAEFAULT);
    bsd::Endpoint sender{0, 0};
    const int r = bsd::ReceiveFrom(fd, buffer, length, &sender);
    // The sender is reported with a datagram, with a cut one and with a
    // reset (the closed endpoint), as Winsock does.
    if (from && (r >= 0 || r == -WSAEMSGSIZE || r == -WSAECONNRESET))
    {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = sender.port;
        in.sin_addr.s_addr = sender.address;
        std::memcpy(from, &in, sizeof(in));
        *fromLength = sizeof(in);
    }
    // A cut datagram or a reset still returns SOCKET_ERROR although from has been filled; 0 means
    // an empty datagram.
    return Result(r);
}

uint32_t inet_addr(const char* text)
{
    uint32_t address;
    return bsd::ParseDotted(text, &address) ? address : INADDR_NONE;
}

char* inet_ntoa(in_addr address)
{
    bsd::FormatDotted(address.s_addr, t_dotted, sizeof(t_dotted));
    return t_dotted;
}

hostent* gethostbyname(const char* name)
{
    if (!Started())
        return nullptr;
    if (!name)
    {
        t_lastError = WSAEFAULT;
        return nullptr;
    }
    HostStorage& h = t_host;
    int count = 0;
    // The limit matches the size of addresses, and further addresses are left out. A failed
    // look-up writes none, so the thread's earlier result stays intact.
    const int r = bsd::LookUpHost(name, h.addresses, 16, &count);
    if (r < 0)
    {
        t_lastError = -r;
        return nullptr;
    }
    std::strncpy(h.name, name, sizeof(h.name) - 1);
    h.name[sizeof(h.name) - 1] = '\0';
    h.aliases[0] = nullptr;
    // The entries point at binary addresses already in network order, not at text.
    for (int i = 0; i < count; ++i)
        h.addressList[i] = reinterpret_cast<char*>(&h.addresses[i]);
    h.addressList[count] = nullptr;
    h.entry.h_name = h.name;
    h.entry.h_aliases = h.aliases;
    h.entry.h_addrtype = AF_INET;
    h.entry.h_length = 4;
    h.entry.h_addr_list = h.addressList;
    return &h.entry;
}
