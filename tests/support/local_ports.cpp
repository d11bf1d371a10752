#include "support/local_ports.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <stdexcept>

namespace LocalPorts {

quint16 freeUdpAndTcp()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, tcp.serverPort()))
            return tcp.serverPort();
    }
    throw std::runtime_error("no free UDP and TCP port on 127.0.0.1");
}

quint16 freeUdp()
{
    QUdpSocket udp;
    if (!udp.bind(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free UDP port on 127.0.0.1");
    return udp.localPort();
}

} // namespace LocalPorts
