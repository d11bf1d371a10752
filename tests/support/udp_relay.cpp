/*
 * Forwards datagrams between two localhost sockets. The client-facing socket takes what a client
 * sends and passes it to the server's port through the server-facing socket, and the server's
 * replies go back to whoever sent last. Each read handler drains every pending datagram. The mute
 * flag and the counters are shared with the header's accessors.
 */
#include "support/udp_relay.h"

#include <QNetworkDatagram>

UdpRelay::UdpRelay(quint16 serverPort, QObject *parent) : QObject(parent), _serverPort(serverPort)
{
    // Port 0 lets the system pick a free port; port() reports the one the client-facing socket
    // got.
    _client.bind(QHostAddress::LocalHost, 0);
    _server.bind(QHostAddress::LocalHost, 0);
    connect(&_client, &QUdpSocket::readyRead, this, &UdpRelay::_fromClient);
    connect(&_server, &QUdpSocket::readyRead, this, &UdpRelay::_fromServer);
}

bool UdpRelay::isListening() const
{
    return _client.state() == QAbstractSocket::BoundState
            && _server.state() == QAbstractSocket::BoundState;
}

void UdpRelay::resetCounts()
{
    _toServer = {};
    _toClient = {};
}

void UdpRelay::_fromClient()
{
    while (_client.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _client.receiveDatagram();
        // Recorded even while muted, so replies after unmuting go to the latest sender.
        _clientAddress = datagram.senderAddress();
        _clientPort = quint16(datagram.senderPort());
        if (_muted) {
            _droppedFromClient.append(datagram.data());
            continue;
        }
        _server.writeDatagram(datagram.data(), QHostAddress::LocalHost, _serverPort);
        ++_toServer.datagrams;
        _toServer.bytes += datagram.data().size();
    }
}

void UdpRelay::_fromServer()
{
    while (_server.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _server.receiveDatagram();
        // A port of 0 means no client has sent yet, so there is nowhere to reply; such answers are
        // dropped and not counted.
        if (_muted || _clientPort == 0)
            continue;
        _client.writeDatagram(datagram.data(), _clientAddress, _clientPort);
        ++_toClient.datagrams;
        _toClient.bytes += datagram.data().size();
    }
}
