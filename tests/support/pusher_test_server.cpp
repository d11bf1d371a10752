/*
 * Serves a realtime WebSocket protocol for tests on a reserved local port: a QTcpServer accepts
 * each raw TCP connection and passes it to a QWebSocketServer through handleConnection, so the raw
 * socket stays at hand for hand-built frames. Each accepted WebSocket gets a Connection record in
 * _connections, kept after it closes, and a Link in _links (socket, raw TCP socket, idle and pong
 * timers), which exists only while the connection is open. Client text goes through _onText, which
 * records the frame, rearms the idle timer and dispatches ping, pong, subscribe and unsubscribe.
 * When the idle timer fires, the server pings; when pongWait then fires, the connection is refused
 * with 4201. Counters set beforehand (early closes, silent connections, refused subscriptions) are
 * used up one per connection or subscription; start() must succeed before clients can connect.
 */
#include "support/pusher_test_server.h"

#include "support/reserved_tcp_port.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <algorithm>

namespace {

// Turns an object or an array into compact JSON text; any other value goes through toArray() and
// comes out as "[]".
QString compactJson(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

// The envelope every frame shares; callers that address a channel insert "channel" themselves.
QJsonObject frame(const QString &event, const QJsonValue &data)
{
    return QJsonObject{{"event", event}, {"data", data}};
}

// Clients send "data" as an object; a JSON text of one is read too.
QJsonObject dataObject(const QJsonValue &data)
{
    // Text that is not a JSON object yields an empty object, so the channel then reads empty and
    // _onSubscribe refuses it as missing.
    if (data.isString())
        return QJsonDocument::fromJson(data.toString().toUtf8()).object();
    return data.toObject();
}

} // namespace

// Matching frames in the order they arrived, including those received while frozen.
QList<QJsonObject> PusherTestServer::Connection::receivedFrames(const QString &event) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &frame : received) {
        if (frame.value("event").toString() == event)
            found.append(frame);
    }
    return found;
}

PusherTestServer::PusherTestServer(QObject *parent) : QObject(parent)
{
    _clock.start();
}

PusherTestServer::~PusherTestServer()
{
    // Aborts the open sockets and marks their records closed before the servers are deleted.
    stop();
}

bool PusherTestServer::start()
{
    _server = new QWebSocketServer(QStringLiteral("tamsel-realtime-test"),
                                   QWebSocketServer::NonSecureMode, this);
    _tcpServer = new QTcpServer(this);
    // The port comes from a ReservedTcpPort, kept alive in _reservedPort while the server runs;
    // false when listening on it fails, with both servers already created.
    _reservedPort = std::make_unique<ReservedTcpPort>();
    _port = _reservedPort->port();
    if (!_tcpServer->listen(QHostAddress::LocalHost, _port))
        return false;
    // Signals are connected only after a successful listen, so a failed start accepts nothing.
    QObject::connect(_tcpServer, &QTcpServer::newConnection, this, &PusherTestServer::_acceptTcp);
    QObject::connect(_server, &QWebSocketServer::newConnection, this, &PusherTestServer::_accept);
    return true;
}

void PusherTestServer::_acceptTcp()
{
    // The QPointer kept for each raw socket lets _accept pair it with its WebSocket by peer port;
    // removeAll(nullptr) drops entries whose sockets have been deleted.
    while (QTcpSocket *tcp = _tcpServer->nextPendingConnection()) {
        _tcpSockets.removeAll(nullptr);
        _tcpSockets.append(tcp);
        _server->handleConnection(tcp);
    }
}

void PusherTestServer::stop()
{
    if (_tcpServer)
        _tcpServer->close();
    if (_server)
        _server->close();
    // disconnect(this) comes before abort so that the abort's disconnected signal cannot reach
    // _onDisconnected, which erases from _links while this loop walks it.
    for (auto &[id, link] : _links) {
        link.socket->disconnect(this);
        link.socket->abort();
        link.socket->deleteLater();
        _record(id).open = false;
    }
    _links.clear();
}

QString PusherTestServer::baseUrl() const
{
    return QStringLiteral("ws://127.0.0.1:") + QString::number(_port);
}

QString PusherTestServer::socketIdFor(int connection)
{
    // Socket ids follow from the connection number, so tests can predict them: connection 1 gives
    // "100001.7000013".
    return QString::number(100000 + connection) + QLatin1Char('.')
            + QString::number(7000000 + connection * 13);
}

QString PusherTestServer::sign(const QString &socketId, const QString &channel,
                               const QString &channelData)
{
    // The signed text is socketId:channel, followed by :channelData only when that is non-empty;
    // the HMAC-SHA256 hex digest is prefixed with the app key and a colon, the form _onSubscribe
    // compares "auth" against.
    QString signed_ = socketId + QLatin1Char(':') + channel;
    if (!channelData.isEmpty())
        signed_ += QLatin1Char(':') + channelData;
    const QByteArray digest = QMessageAuthenticationCode::hash(
            signed_.toUtf8(), QByteArray(appSecret), QCryptographicHash::Sha256);
    return QLatin1String(appKey) + QLatin1Char(':') + QString::fromLatin1(digest.toHex());
}

void PusherTestServer::setActivityTimeout(std::chrono::milliseconds activity,
                                          std::chrono::milliseconds pong)
{
    // Only timers started after this call use the new values.
    _activityTimeout = activity;
    _pongTimeout = pong;
}

int PusherTestServer::openConnectionCount() const
{
    return int(std::count_if(_connections.begin(), _connections.end(),
                             [](const Connection &c) { return c.open; }));
}

void PusherTestServer::_accept()
{
    while (QWebSocket *socket = _server->nextPendingConnection()) {
        Connection record;
        // Records are never removed, so each id equals its position in _connections plus one.
        record.id = int(_connections.size()) + 1;
        record.path = socket->requestUrl().path();
        record.rawQuery = socket->requestUrl().query(QUrl::FullyEncoded);
        record.socketId = socketIdFor(record.id);
        record.openedAtMs = elapsedMs();
        _connections.append(record);
        const int id = record.id;

        Link link;
        link.socket = socket;
        // Pairs the raw TCP socket by matching peer ports; if none matches, tcp stays null and
        // sendLargeMessage does nothing for this connection.
        for (const QPointer<QTcpSocket> &tcp : std::as_const(_tcpSockets)) {
            if (tcp && tcp->peerPort() == socket->peerPort())
                link.tcp = tcp;
        }
        // The timers are children of the socket, so they are deleted along with it.
        link.idle = new QTimer(socket);
        link.idle->setSingleShot(true);
        link.pongWait = new QTimer(socket);
        link.pongWait->setSingleShot(true);
        _links[id] = link;
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, id](const QString &text) { _onText(id, text); });
        QObject::connect(socket, &QWebSocket::disconnected, this,
                         [this, id] { _onDisconnected(id); });
        QObject::connect(link.idle, &QTimer::timeout, this, [this, id] { _onIdle(id); });
        QObject::connect(link.pongWait, &QTimer::timeout, this, [this, id] {
            _refuse(id, 4201, QStringLiteral("Pong reply not received"));
        });
        // Emitted before the checks below, so refused connections are still reported and recorded.
        Q_EMIT connectionOpened(id);

        const QUrlQuery query(record.rawQuery);
        // The checks run in order: app key in the path, then protocol present, then protocol equal
        // to 7. For "/app/other", section 2 is "other", which the 4001 message names.
        if (record.path != QStringLiteral("/app/") + QLatin1String(appKey)) {
            _refuse(id, 4001,
                    QStringLiteral("App key %1 not in this cluster")
                            .arg(record.path.section(QLatin1Char('/'), 2)));
        } else if (!query.hasQueryItem("protocol")) {
            _refuse(id, 4008, QStringLiteral("No protocol version supplied"));
        } else if (query.queryItemValue("protocol") != QLatin1String("7")) {
            _refuse(id, 4007, QStringLiteral("Unsupported protocol version"));
        } else if (_closesBeforeHandshake > 0) {
            --_closesBeforeHandshake;
            close(id, _earlyCloseCode);
        } else if (_silentConnections > 0) {
            --_silentConnections;
            link.idle->start(_activityTimeout);
        } else {
            sendHandshake(id);
        }
    }
}

void PusherTestServer::sendHandshake(int connection)
{
    // Rounds up to whole seconds, at least 1: 1500 ms gives 2 and 200 ms gives 1.
    const auto timeoutSeconds = std::max<qint64>(1, (_activityTimeout.count() + 999) / 1000);
    const QJsonObject data{{"socket_id", _record(connection).socketId},
                           {"activity_timeout", timeoutSeconds}};
    // _handshakeForm chooses whether "data" goes as an object or as JSON text.
    const QJsonValue written =
            _handshakeForm == HandshakeForm::jsonText ? QJsonValue(compactJson(data)) : data;
    _send(connection, frame(QStringLiteral("pusher:connection_established"), written));
    _record(connection).handshakeSent = true;
    _links.at(connection).idle->start(_activityTimeout);
}

int PusherTestServer::push(const QString &channel, const QString &event, const QJsonValue &data)
{
    // Object and array data go out as JSON text, other values as they are. The returned count
    // includes frozen subscribers, whose copy _send drops.
    const QJsonValue written = data.isObject() || data.isArray() ? compactJson(data) : data;
    QJsonObject message = frame(event, written);
    message.insert("channel", channel);
    int reached = 0;
    for (const Connection &c : std::as_const(_connections)) {
        if (c.open && c.channels.contains(channel)) {
            _send(c.id, message);
            ++reached;
        }
    }
    return reached;
}

void PusherTestServer::sendText(int connection, const QString &text)
{
    // Skips the frozen check, so a test can still write to a frozen connection; does nothing once
    // the connection's link is gone.
    if (_links.count(connection))
        _links.at(connection).socket->sendTextMessage(text);
}

void PusherTestServer::sendLargeMessage(int connection, const QString &channel, qint64 bytes,
                                        qint64 messageId)
{
    if (!_links.count(connection) || !_links.at(connection).tcp)
        return;
    QTcpSocket *tcp = _links.at(connection).tcp;
    // The payload is head, then `bytes` minus head and tail of 'x' as the message content, then
    // tail, so the frame's declared length equals `bytes`.
    const QByteArray head = R"({"event":"message.sent","channel":")" + channel.toUtf8()
            + R"(","data":"{\"id\":)" + QByteArray::number(messageId)
            + R"(,\"user_id\":3,\"content\":\")";
    const QByteArray tail = R"(\"}"})";
    // A final text frame with a 64-bit length, unmasked as a server's frames are.
    QByteArray header(10, '\0');
    // 0x81 sets FIN with the text opcode; 127 means bytes 2 to 9 hold the length as a big-endian
    // 64-bit number.
    header[0] = char(0x81);
    header[1] = char(127);
    qToBigEndian<quint64>(quint64(bytes), header.data() + 2);
    tcp->write(header + head);
    // Shared so that every copy of the pump lambda counts down the same remainder.
    auto left = std::make_shared<qint64>(bytes - head.size() - tail.size());
    const QByteArray piece(64 * 1024, 'x');
    // Writes 64 KiB pieces only while fewer than four are still buffered, and runs again on each
    // bytesWritten, so a payload of many megabytes is never held whole; the tail goes out right
    // after the last piece.
    const auto pump = [tcp, left, piece, tail] {
        while (*left > 0 && tcp->bytesToWrite() < 4 * piece.size()) {
            const qint64 size = std::min<qint64>(*left, piece.size());
            tcp->write(piece.constData(), size);
            *left -= size;
            if (*left == 0)
                tcp->write(tail);
        }
    };
    QObject::connect(tcp, &QTcpSocket::bytesWritten, tcp, pump);
    pump();
}

void PusherTestServer::sendError(int connection, const QJsonValue &code, const QString &message)
{
    _send(connection,
          frame(QStringLiteral("pusher:error"), QJsonObject{{"code", code}, {"message", message}}));
}

void PusherTestServer::freeze(int connection)
{
    if (!_links.count(connection))
        return;
    // A frozen connection keeps recording what it receives, but never answers, never pings and
    // never times out, because its timers stay stopped and _send drops everything.
    _record(connection).frozen = true;
    _links.at(connection).idle->stop();
    _links.at(connection).pongWait->stop();
}

void PusherTestServer::close(int connection, int code, const QString &reason)
{
    if (!_links.count(connection))
        return;
    // The code, reason and time are stored first; _onDisconnected keeps them because
    // closedByServer is set.
    Connection &record = _record(connection);
    record.closedByServer = true;
    record.closeCode = code;
    record.closeReason = reason;
    record.closedAtMs = elapsedMs();
    _links.at(connection).socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

void PusherTestServer::abort(int connection)
{
    if (!_links.count(connection))
        return;
    // An abort sends no close frame, so closeCode is not set here.
    Connection &record = _record(connection);
    record.closedByServer = true;
    record.closedAtMs = elapsedMs();
    _links.at(connection).socket->abort();
}

void PusherTestServer::_refuse(int connection, int code, const QString &message)
{
    // The error frame goes out before the close, both with the same code.
    sendError(connection, code, message);
    close(connection, code, message);
}

void PusherTestServer::_onText(int connection, const QString &text)
{
    const QJsonObject received = QJsonDocument::fromJson(text.toUtf8()).object();
    // A frozen connection records the frame and returns before the timers are touched or any event
    // is handled.
    if (_record(connection).frozen) {
        _record(connection).received.append(received);
        Q_EMIT frameReceived(connection, received);
        return;
    }
    Link &link = _links.at(connection);
    // Whatever the client sends counts as activity.
    link.pongWait->stop();
    link.idle->start(_activityTimeout);
    _record(connection).received.append(received);
    Q_EMIT frameReceived(connection, received);

    const QString event = received.value("event").toString();
    const QJsonValue data = received.value("data");
    // Events not listed below are only recorded.
    if (event == QLatin1String("pusher:ping")) {
        _send(connection, frame(QStringLiteral("pusher:pong"), QJsonObject()));
    } else if (event == QLatin1String("pusher:pong")) {
        ++_record(connection).pongs;
        Q_EMIT pongReceived(connection);
    } else if (event == QLatin1String("pusher:subscribe")) {
        _onSubscribe(connection, data);
    } else if (event == QLatin1String("pusher:unsubscribe")) {
        _onUnsubscribe(connection, data);
    }
}

void PusherTestServer::_onSubscribe(int connection, const QJsonValue &data)
{
    const QJsonObject fields = dataObject(data);
    const QString channel = fields.value("channel").toString();
    Connection &record = _record(connection);
    // The checks run in order: empty name, duplicate subscription, test-forced refusal, then the
    // signature for private- and presence- channels; the first three answer pusher:error with a
    // null code.
    if (channel.isEmpty()) {
        sendError(connection, QJsonValue::Null, QStringLiteral("Missing channel name"));
        Q_EMIT subscriptionRefused(connection, channel);
        return;
    }
    if (record.channels.contains(channel)) {
        sendError(connection, QJsonValue::Null,
                  QStringLiteral("Existing subscription to channel ") + channel);
        Q_EMIT subscriptionRefused(connection, channel);
        return;
    }
    if (_refusedSubscriptions > 0) {
        --_refusedSubscriptions;
        _sendRefusal(connection, channel);
        Q_EMIT subscriptionRefused(connection, channel);
        return;
    }
    const bool signedChannel = channel.startsWith(QLatin1String("private-"))
            || channel.startsWith(QLatin1String("presence-"));
    if (signedChannel) {
        const QString channelData = fields.value("channel_data").toString();
        const QString expected = sign(record.socketId, channel, channelData);
        const QString given = fields.value("auth").toString();
        if (given != expected) {
            // The message repeats the text that should have been signed and the digest part of the
            // given auth, without the key before the colon.
            QString signedText = record.socketId + QLatin1Char(':') + channel;
            if (!channelData.isEmpty())
                signedText += QLatin1Char(':') + channelData;
            sendError(connection, QJsonValue::Null,
                      QStringLiteral("Invalid signature: Expected HMAC SHA256 hex digest of %1, "
                                     "but got %2")
                              .arg(signedText, given.section(QLatin1Char(':'), 1)));
            Q_EMIT subscriptionRefused(connection, channel);
            return;
        }
    }
    record.channels.append(channel);
    // The success frame carries "{}" as text, not as an object.
    QJsonObject succeeded =
            frame(QStringLiteral("pusher_internal:subscription_succeeded"), QStringLiteral("{}"));
    succeeded.insert("channel", channel);
    _send(connection, succeeded);
    Q_EMIT subscribed(connection, channel);
}

void PusherTestServer::_sendRefusal(int connection, const QString &channel)
{
    const QJsonObject status{
            {"type", "AuthError"}, {"error", "Subscription refused"}, {"status", 403}};
    const QJsonObject unauthorized{{"code", 4009}, {"message", "Connection is unauthorized"}};
    QJsonObject refused;
    // The four forms differ in event name, in whether the data is an object or JSON text, and in
    // whether "channel" is present; only the unauthorized form leaves it out.
    switch (_refusalForm) {
    case SubscriptionRefusal::internalSubscriptionError:
        refused = frame(QStringLiteral("pusher_internal:subscription_error"), status);
        refused.insert("channel", channel);
        break;
    case SubscriptionRefusal::subscriptionError:
        refused = frame(QStringLiteral("pusher:subscription_error"), compactJson(status));
        refused.insert("channel", channel);
        break;
    case SubscriptionRefusal::unauthorizedWithChannel:
        refused = frame(QStringLiteral("pusher:error"), compactJson(unauthorized));
        refused.insert("channel", channel);
        break;
    case SubscriptionRefusal::unauthorized:
        refused = frame(QStringLiteral("pusher:error"), compactJson(unauthorized));
        break;
    }
    _send(connection, refused);
}

void PusherTestServer::_onUnsubscribe(int connection, const QJsonValue &data)
{
    // Removes every entry of that name; an unknown channel changes nothing.
    _record(connection).channels.removeAll(dataObject(data).value("channel").toString());
}

void PusherTestServer::_onDisconnected(int connection)
{
    // Returns when the link has already been erased, so a connection is closed only once.
    auto found = _links.find(connection);
    if (found == _links.end())
        return;
    QWebSocket *socket = found->second.socket;
    Connection &record = _record(connection);
    record.open = false;
    // A close the server initiated keeps the values close() or abort() recorded; otherwise they
    // are taken from the socket.
    if (!record.closedByServer) {
        record.closeCode = socket->closeCode();
        record.closeReason = socket->closeReason();
        record.closedAtMs = elapsedMs();
    }
    _links.erase(found);
    // deleteLater, because this runs inside the socket's own disconnected signal.
    socket->deleteLater();
    Q_EMIT connectionClosed(connection);
}

void PusherTestServer::_onIdle(int connection)
{
    // Any text from the client stops pongWait in _onText; if none arrives in time, the connection
    // is refused with 4201.
    _send(connection, frame(QStringLiteral("pusher:ping"), QJsonObject()));
    _links.at(connection).pongWait->start(_pongTimeout);
    Q_EMIT pingSent(connection);
}

void PusherTestServer::_send(int connection, const QJsonObject &message)
{
    // Frozen connections send nothing through here; sendText still writes.
    if (_record(connection).frozen)
        return;
    sendText(connection, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}
