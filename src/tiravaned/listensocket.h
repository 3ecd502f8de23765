// The one rule for the addresses the daemon listens on, shared by the protocol listener and the
// web view: "*" is every address (one IPv6 socket with V6ONLY off, which takes IPv4 too), a name
// binds IPv4 first (the family clients reach by default), and socket addresses are written as
// HOST:PORT with IPv6 in brackets.
#ifndef TIRAVANED_LISTENSOCKET_H
#define TIRAVANED_LISTENSOCKET_H

#include <netdb.h>
#include <sys/socket.h>

#include <string>

// "*": every address.
bool IsEveryAddress(const std::string& host);

// The addresses a host to listen on stands for, as binding looks them up: 0 or getaddrinfo's
// error code. The caller frees found. Not for "*".
int LookUpListenHost(const std::string& host, int port, addrinfo*& found);

// A non-blocking, close-on-exec TCP socket bound to host and port and listening, or -1 with
// error set to "cannot listen on HOST:PORT: why". The caller owns the descriptor.
int OpenListenSocket(const std::string& host, int port, int backlog, std::string& error);

// "HOST:PORT" of a socket address, IPv6 in brackets; an IPv4-mapped one (::ffff:a.b.c.d) as IPv4.
std::string SocketAddressText(const sockaddr* address);

// The port of an IPv4 or IPv6 socket address; 0 for any other family.
int SocketPort(const sockaddr* address);

#endif
