#pragma once

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

// A UDP relay on 127.0.0.1 between one client and a server: what the client sends to port()
// goes on to the server, and what the server answers goes back to the client that last sent.
// Muted, it drops everything both ways, like a server that has stopped answering (without the
// "port unreachable" a stopped process would give). It counts what passed, for the bench, and
// keeps what it dropped from the client.
class UdpRelay : public QObject
{
    Q_OBJECT

public:
    struct Traffic
    {
        qint64 datagrams = 0;
        qint64 bytes = 0;
    };

    // Relays to the server's port on 127.0.0.1. False from isListening() when no port could be
    // taken.
    explicit UdpRelay(quint16 serverPort, QObject *parent = nullptr);

    bool isListening() const;
    quint16 port() const { return _client.localPort(); }

    void setMuted(bool muted) { _muted = muted; }

    // What reached the server and what came back, since the start or the last reset.
    const Traffic &toServer() const { return _toServer; }
    const Traffic &toClient() const { return _toClient; }
    void resetCounts();
    // What the client sent while the relay was muted, oldest first.
    const QList<QByteArray> &droppedFromClient() const { return _droppedFromClient; }

private:
    void _fromClient();
    void _fromServer();

    quint16 _serverPort;
    QUdpSocket _client;
    QUdpSocket _server;
    QHostAddress _clientAddress;
    quint16 _clientPort = 0;
    bool _muted = false;
    Traffic _toServer;
    Traffic _toClient;
    QList<QByteArray> _droppedFromClient;
};
