#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;
class ReservedTcpPort;
class QWebSocket;
class QWebSocketServer;

// A realtime server for tests: the Pusher channels protocol (version 7) over WebSocket on
// 127.0.0.1 (a free port), speaking it as the hub's server does. It checks the connect path and
// protocol, sends the handshake with a socket id, checks the "auth" signature of private and
// presence subscriptions against its secret, pushes events to a channel's subscribers, pings a
// client that stays idle for the activity timeout and closes it (4201) when no pong follows.
// Tests script errors, closes, aborts and silence, and read what each connection sent.
//
//   PusherTestServer server;
//   QVERIFY(server.start());
//   HubHttp::setRealtimeBaseUrl(server.baseUrl());
class PusherTestServer : public QObject
{
    Q_OBJECT

public:
    // Twenty lower-case letters and digits, as application keys are.
    static constexpr const char *appKey = "tamselrealtimetest01";
    static constexpr const char *appSecret = "tamsel-realtime-test-secret";

    // How the handshake's "data" is written: as the JSON text of an object (as servers do), or
    // as the object itself.
    enum class HandshakeForm { jsonText, object };

    // One accepted connection, numbered 1, 2, ... in accept order.
    struct Connection
    {
        int id = 0;
        QString path;     // of the upgrade request
        QString rawQuery; // as sent, without "?"
        QString socketId; // given in the handshake (also when the handshake was held back)
        bool handshakeSent = false;
        QStringList channels;        // subscribed, in order
        QList<QJsonObject> received; // every JSON frame the client sent, in order
        int pongs = 0;
        bool open = true;
        bool frozen = false; // see freeze()
        bool closedByServer = false;
        int closeCode = -1; // the close code received or sent
        QString closeReason;
        qint64 openedAtMs = 0;  // on the server's clock (elapsedMs())
        qint64 closedAtMs = -1; // when it closed or the server closed it

        // The frames it sent with that event.
        QList<QJsonObject> receivedFrames(const QString &event) const;
    };

    explicit PusherTestServer(QObject *parent = nullptr);
    ~PusherTestServer() override;

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool start();
    // Stops listening and drops every connection; the port stays the server's (a client's
    // new attempt is refused, and meets no other program's server).
    void stop();
    quint16 port() const { return _port; }
    // "ws://127.0.0.1:<port>"
    QString baseUrl() const;

    // The socket id that connection `id` gets: two whole numbers joined by ".".
    static QString socketIdFor(int connection);
    // The signature a hub gives a socket for a channel: "<key>:<HMAC-SHA256 hex>" of
    // "<socket id>:<channel>" (":<channel data>" added for presence channels).
    static QString sign(const QString &socketId, const QString &channel,
                        const QString &channelData = QString());

    void setHandshakeForm(HandshakeForm form) { _handshakeForm = form; }
    // The next `count` connections are accepted and never get a handshake.
    void holdHandshakes(int count) { _silentConnections = count; }
    // The next `count` connections are closed right after the upgrade, before the handshake.
    void closeBeforeHandshake(int count, int code = 1001)
    {
        _closesBeforeHandshake = count;
        _earlyCloseCode = code;
    }
    // Idle time after which a connection is pinged, and how long it then has to answer. The
    // handshake announces the activity timeout in whole seconds (at least 1).
    void setActivityTimeout(std::chrono::milliseconds activity, std::chrono::milliseconds pong);

    // The frames by which servers refuse a subscription: "pusher_internal:subscription_error"
    // or "pusher:subscription_error" for the channel (status 403), or "pusher:error" with code
    // 4009 ("Connection is unauthorized"), naming the channel or not; the connection stays up.
    enum class SubscriptionRefusal {
        internalSubscriptionError,
        subscriptionError,
        unauthorizedWithChannel,
        unauthorized
    };
    // The next `count` subscriptions, however signed, are refused with that frame.
    void
    refuseSubscriptions(int count,
                        SubscriptionRefusal form = SubscriptionRefusal::internalSubscriptionError)
    {
        _refusedSubscriptions = count;
        _refusalForm = form;
    }
    // The connection goes silent without closing, as over a dead network path: nothing more is
    // sent on it (no pings, no answers, no events) and what the client sends is only recorded.
    void freeze(int connection);

    // Sends the handshake now (after holdHandshakes).
    void sendHandshake(int connection);
    // Sends an event to every open connection subscribed to the channel, "data" as the JSON
    // text of an object or list, a text as it stands; answers how many connections it reached.
    int push(const QString &channel, const QString &event, const QJsonValue &data);
    // Sends a frame as it stands.
    void sendText(int connection, const QString &text);
    // Sends one "message.sent" text frame of `bytes` bytes in all to the channel on that
    // connection (a message whose "content" fills it), written a piece at a time as the socket
    // drains, so that the server never holds more than a piece of it. The message has id
    // `messageId`.
    void sendLargeMessage(int connection, const QString &channel, qint64 bytes,
                          qint64 messageId = 1);
    // Sends {"event": "pusher:error", "data": {"code": code, "message": message}}; a null code
    // sends null, as servers do for subscription errors.
    void sendError(int connection, const QJsonValue &code, const QString &message);
    // A close handshake with that code.
    void close(int connection, int code = 1000, const QString &reason = QString());
    // Drops the TCP connection without a close frame.
    void abort(int connection);

    const QList<Connection> &connections() const { return _connections; }
    const Connection &connection(int id) const { return _connections.at(id - 1); }
    int connectionCount() const { return int(_connections.size()); }
    int openConnectionCount() const;
    qint64 elapsedMs() const { return _clock.elapsed(); }

Q_SIGNALS:
    void connectionOpened(int connection);
    void connectionClosed(int connection);
    void frameReceived(int connection, const QJsonObject &frame);
    void subscribed(int connection, const QString &channel);
    void subscriptionRefused(int connection, const QString &channel);
    void pingSent(int connection);
    void pongReceived(int connection);

private:
    struct Link
    {
        QWebSocket *socket = nullptr;
        QTimer *idle = nullptr;
        QTimer *pongWait = nullptr;
        // The TCP connection under the socket, for frames written past it.
        QPointer<QTcpSocket> tcp;
    };

    void _acceptTcp();
    void _accept();
    void _refuse(int connection, int code, const QString &message);
    void _onText(int connection, const QString &text);
    void _onSubscribe(int connection, const QJsonValue &data);
    void _sendRefusal(int connection, const QString &channel);
    void _onUnsubscribe(int connection, const QJsonValue &data);
    void _onDisconnected(int connection);
    void _onIdle(int connection);
    void _send(int connection, const QJsonObject &frame);
    Connection &_record(int connection) { return _connections[connection - 1]; }

    QWebSocketServer *_server = nullptr;
    // Listens in the WebSocket server's place and hands it each connection.
    QTcpServer *_tcpServer = nullptr;
    QList<QPointer<QTcpSocket>> _tcpSockets;
    std::unique_ptr<ReservedTcpPort> _reservedPort;
    quint16 _port = 0;
    QElapsedTimer _clock;
    QList<Connection> _connections;
    std::map<int, Link> _links;
    HandshakeForm _handshakeForm = HandshakeForm::jsonText;
    int _silentConnections = 0;
    int _closesBeforeHandshake = 0;
    int _earlyCloseCode = 1001;
    int _refusedSubscriptions = 0;
    SubscriptionRefusal _refusalForm = SubscriptionRefusal::internalSubscriptionError;
    std::chrono::milliseconds _activityTimeout{120'000};
    std::chrono::milliseconds _pongTimeout{30'000};
};
