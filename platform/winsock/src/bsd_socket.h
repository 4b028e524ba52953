// The BSD socket calls behind the Winsock surface. Kept apart from
// winsock2.h, whose names and structs are the Windows ones: this header
// uses plain values only, so that each side can be compiled without the
// other's headers. Every call returns a non-negative result, or the
// negated WSAE* code of the failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bsd
{
// An IPv4 endpoint, both fields in network byte order.
struct Endpoint
{
    uint32_t address;
    uint16_t port;
};

int OpenUdp();
int Close(int fd);
int Bind(int fd, Endpoint local);
int SetNonBlocking(int fd, bool nonBlocking);
int SetBufferBytes(int fd, bool receive, int bytes);
// Sends one datagram; the result is the number of bytes sent.
int SendTo(int fd, const void* data, int length, Endpoint to);
// Receives one datagram into at most capacity bytes. A larger datagram is
// cut to capacity and fails with WSAEMSGSIZE (from is filled). A pending
// port-unreachable report fails with WSAECONNRESET and puts the closed
// endpoint in from.
int ReceiveFrom(int fd, void* data, int capacity, Endpoint* from);

// Dotted IPv4 text in its one- to four-part forms.
bool ParseDotted(const char* text, uint32_t* address);
void FormatDotted(uint32_t address, char* out, size_t outSize);
// Up to capacity IPv4 addresses of a host; 0 or the negated WSA look-up code.
int LookUpHost(const char* name, uint32_t* addresses, int capacity, int* count);
} // namespace bsd
