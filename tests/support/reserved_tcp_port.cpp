/*
 * Holds a loopback TCP port by binding a SO_REUSEADDR socket that never listens. The zeroed
 * address asks the kernel for any free port, which getsockname reads back, and the socket is
 * closed only when the object is destroyed.
 */
#include "support/reserved_tcp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

ReservedTcpPort::ReservedTcpPort()
{
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_socket < 0 || ::setsockopt(_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // errno is read before close(), which could overwrite it.
        const std::string reason = std::strerror(errno);
        if (_socket >= 0)
            ::close(_socket);
        throw std::runtime_error("cannot reserve a TCP port on 127.0.0.1: " + reason);
    }
    // The kernel's chosen port is turned from network into host byte order.
    _port = ntohs(address.sin_port);
}

ReservedTcpPort::~ReservedTcpPort()
{
    ::close(_socket);
}
