// Winsock 2 as the engine uses it: IPv4 UDP sockets, non-blocking receive,
// name look-up and the byte-order helpers, on BSD sockets.
//
// Contract differences from BSD sockets that callers rely on:
// - Errors are reported as SOCKET_ERROR / INVALID_SOCKET with the reason in
//   WSAGetLastError() (per thread), as WSAE* codes.
// - recvfrom on a datagram larger than the buffer fills the buffer and the
//   sender's address and fails with WSAEMSGSIZE; the rest is lost.
// - After a datagram was sent to a closed port, the next recvfrom on that
//   socket fails with WSAECONNRESET and reports that port's address in from.
// - Calls interrupted by a signal are retried; they never report EINTR.
// - Every call but WSAStartup fails with WSANOTINITIALISED until
//   WSAStartup has succeeded (and after the last WSACleanup).
#pragma once

#include "wintypes.h"

// u_char, u_short, u_int and u_long are the C library's own (its u_long is
// 64 bits wide here); every field of a socket struct has its fixed width.
#include <sys/types.h>

typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_DGRAM 2
#define IPPROTO_UDP 17

#define INADDR_ANY ((uint32_t)0x00000000)
#define INADDR_LOOPBACK ((uint32_t)0x7f000001)
#define INADDR_NONE ((uint32_t)0xffffffff)

#define FIONBIO ((LONG)0x8004667E)

#define SOL_SOCKET 0xffff
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData
{
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

typedef struct in_addr
{
    union
    {
        struct
        {
            uint8_t s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct
        {
            uint16_t s_w1, s_w2;
        } S_un_w;
        uint32_t S_addr;
    } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
#define s_addr S_un.S_addr

struct sockaddr
{
    uint16_t sa_family;
    char sa_data[14];
};
typedef struct sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

struct sockaddr_in
{
    int16_t sin_family;
    uint16_t sin_port; // network byte order
    struct in_addr sin_addr;
    char sin_zero[8];
};
typedef struct sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;

static_assert(sizeof(in_addr) == 4);
static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16);
static_assert(offsetof(sockaddr_in, sin_port) == 2 && offsetof(sockaddr_in, sin_addr) == 4);

// The look-up result lives in per-thread storage until the thread's next
// gethostbyname call.
struct hostent
{
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;
#define h_addr h_addr_list[0]

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const struct sockaddr* name, int nameLength);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, LONG command, u_long* argument);
int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength);
int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to, int toLength);
int recvfrom(SOCKET s, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength);

// Dotted IPv4 text (the one- to four-part forms) to an address in network
// order; INADDR_NONE when the text is not one.
uint32_t inet_addr(const char* text);
// The address as dotted text, in per-thread storage valid until the
// thread's next call.
char* inet_ntoa(struct in_addr address);
// IPv4 addresses of a host name; null with WSAHOST_NOT_FOUND (or another
// WSA look-up code) when there are none.
struct hostent* gethostbyname(const char* name);

constexpr uint16_t htons(uint16_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap16(v);
#else
    return v;
#endif
}
constexpr uint32_t htonl(uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}
constexpr uint16_t ntohs(uint16_t v)
{
    return htons(v);
}
constexpr uint32_t ntohl(uint32_t v)
{
    return htonl(v);
}
