#include "support/local_ports.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace LocalPorts {

quint16 freeUdpAndTcp()
{
    // Each try takes a new TCP port from the system; it counts only if UDP can also bind that same
    // number, so up to 50 ports are tried.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0))
            continue;
        // Without address sharing, the bind fails while any socket holds the port (Qt's
        // default would share it with a socket that allows reuse, as the SIP stack's do).
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, tcp.serverPort(), QAbstractSocket::DontShareAddress))
            return tcp.serverPort();
    }
    throw std::runtime_error("no free UDP and TCP port on 127.0.0.1");
}

quint16 freeUdp()
{
    QUdpSocket udp;
    if (!udp.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        throw std::runtime_error("no free UDP port on 127.0.0.1");
    return udp.localPort();
}

int boundUdpSocket(quint16 &port)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The zeroed address has port 0, so bind lets the system choose a free port; getsockname then
    // reads back which port it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (socket >= 0)
            ::close(socket);
        throw std::runtime_error("no free UDP port on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

} // namespace LocalPorts
