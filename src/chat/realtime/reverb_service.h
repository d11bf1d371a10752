#pragma once

#include "chat/realtime/reverb_settings.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

// The client of the hub's realtime server (Pusher channels protocol, version 7): one instance
// per open conversation. It opens the socket, waits for the server's handshake, signs private
// channels through the hub, subscribes, hands every received frame to its listeners, answers the
// server's pings, and reconnects by itself with a growing delay until it is disconnected.
//
// A connection that stays silent for the server's activity timeout is pinged; when nothing at
// all arrives within the pong limit after that, the path counts as dead and a new connection is
// opened at once. A subscription the server refuses (in whichever frame it says so) or the hub
// will not sign is logged and tried again on a new connection, opened after the reconnect delay.
// The server's refusals of the connection itself ("pusher:error" 4000 to 4099) are logged with
// their code. Refusals on three connections in a row, of the connection or of a subscription,
// are reported once (connectionsRefused, subscriptionsRefused), while the retries go on.
//
// A received frame or message larger than maxIncomingBytes is not read: the socket closes with
// 1009 (too much data), one log line says so, and the usual reconnect (and the owner's catch-up)
// follows. So a connection never holds more than that limit of unread frame.
//
// Only the current socket is listened to: a socket that is replaced, times out or fails is
// closed, and nothing it sends afterwards reaches the listeners or the reconnect logic.
class ReverbService : public QObject
{
    Q_OBJECT

public:
    // Signs a private or presence channel for a socket; nothing refuses the subscription.
    using Authorizer = std::function<QCoro::Task<std::optional<QString>>(QString socketId,
                                                                         QString channelName)>;

    // The settings of ReverbSettings::defaults(); nothing is opened.
    explicit ReverbService(QObject *parent = nullptr);
    explicit ReverbService(ReverbSettings settings, QObject *parent = nullptr);
    // Closes the socket as disconnect() does.
    ~ReverbService() override;

    // Opens the socket and waits for the handshake. Fails on a handshake time-out, a socket
    // error or a close before the handshake; a reconnect is then already scheduled.
    QCoro::Task<> connect();
    // Sends a subscribe frame for the channel, signed through the authorizer for private and
    // presence channels. Never fails: without a socket, socket id or signature it logs and
    // sends nothing. It does not wait for the server's confirmation.
    QCoro::Task<> subscribe(QString channelName);
    // Stops everything: no reconnect, the socket closed with 1000 and forgotten, no further
    // frames to the listeners. connect() opens again.
    void disconnect();

    // The largest frame, and the largest message of one or more frames, that is read. The hub's
    // events are a few KiB (one message with its attachments, reactions and quote); 2 MiB leaves
    // room for the longest of them many times over.
    static constexpr quint64 maxIncomingBytes = 2 * 1024 * 1024;

    // The reconnect delay in steps for a retry count: 2 to the count clamped to 0..5, at most 30.
    static int backoffSeconds(int retry);

    const ReverbSettings &settings() const { return _settings; }
    // The "socket_id" of the current socket's handshake.
    std::optional<QString> socketId() const { return _socketId; }

    // ChatApiService::authorizeChannel unless replaced.
    Authorizer authorizer;
    // Run after each successful automatic reconnect; the owner subscribes its channels again
    // there (the server forgets them with the old socket).
    std::function<void()> onReconnected;

Q_SIGNALS:
    // Every received text frame that is a JSON object, in arrival order, the protocol's own
    // "pusher:" frames included. Emitted from the event loop after the socket's callback.
    void messages(const QJsonObject &frame);
    // The server refused three connections in a row with the same code; emitted once.
    void connectionsRefused(int code);
    // Subscriptions of the channel were refused on three connections in a row; emitted once,
    // and not after connectionsRefused.
    void subscriptionsRefused(const QString &channelName);

private:
    struct PendingOpen;

    QCoro::Task<> _open();
    QCoro::Task<> _reconnect();
    void _startReconnect();
    void _scheduleReconnect();
    // The next delay of the schedule (the retry count goes up), logged with `logLine` ("%1" the
    // delay in ms, "%2" the new retry count).
    void _startReconnectTimer(const QString &logLine);
    void _send(const QJsonObject &frame);

    void _onText(QWebSocket *socket, const QString &text);
    void _onHandshake(const QJsonObject &frame);
    void _onError(QWebSocket *socket);
    void _onDisconnected(QWebSocket *socket);
    void _onClosed(QWebSocket *socket);
    void _onHandshakeTimeout();
    void _onServerError(const QJsonObject &frame);
    void _onSubscriptionAnswer(const QString &event, const QJsonObject &frame);
    void _onSubscriptionRefused(const QString &channelName, const QString &detail);
    void _refuseSubscriptions(const std::optional<QString> &channelName, const QString &detail);
    void _noteSubscriptionRefused(const QString &channelName);
    void _reportRefusal(const QString &logLine, std::function<void()> emitSignal);
    void _scheduleFreshConnection();
    void _noteConnectionEnd(QWebSocket *socket);
    void _onActivityTimeout();
    void _onPongTimeout();

    bool _awaitsHandshake(QWebSocket *socket) const;
    void _finishOpen(std::exception_ptr failure);
    void _dropSocket();
    void _queueFrame(QJsonObject frame);
    void _deliverFrames();

    ReverbSettings _settings;
    QWebSocket *_socket = nullptr;
    // Counts the sockets opened, so that a step that waited can tell whether its socket is
    // still the current one.
    quint64 _socketGeneration = 0;
    std::optional<QString> _socketId;
    bool _closed = false;
    int _retry = 0;
    QTimer _reconnectTimer;
    QTimer _handshakeTimer;
    // The silence after which the current connection is pinged, and the wait for any frame
    // after that ping.
    QTimer _activityTimer;
    QTimer _pongTimer;
    // Sent subscribe frames that the server has neither confirmed nor refused.
    QSet<QString> _pendingSubscriptions;
    // A refused subscription is to be tried on a new connection; the reconnect delay keeps
    // growing until a subscription succeeds.
    bool _resubscribing = false;
    // The refusal code of the current connection, and the row of connections refused alike.
    std::optional<int> _refusalCode;
    std::optional<int> _lastRefusalCode;
    int _refusalsInRow = 0;
    bool _refusalReported = false;
    // The subscription refusals in a row, one at most per connection.
    int _subscriptionRefusalsInRow = 0;
    quint64 _lastRefusedGeneration = 0;
    std::shared_ptr<PendingOpen> _pendingOpen;
    QList<QJsonObject> _undelivered;
    bool _deliveryPosted = false;
};
