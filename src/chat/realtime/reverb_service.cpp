/*
 * Keeps one WebSocket to a Pusher-protocol server alive. _open creates a socket and waits until
 * its connection_established frame, an error, a close or the handshake timer settles the pending
 * open. Each later failure drops the socket and schedules another open after a jittered, growing
 * delay. A generation number, bumped for every socket, lets callbacks and awaited authorizations
 * notice that their socket was replaced and back out. Every received frame is re-emitted through
 * messages from the event loop in arrival order, while protocol frames also drive pongs,
 * subscription answers and refusal counting. disconnect() stops all of this until connect() is
 * called again.
 */
#include "chat/realtime/reverb_service.h"

#include "chat/realtime/pusher_frames.h"
#include "chat/services/chat_api_service.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/network_exception.h"
#include "utils/timeout_exception.h"
#include "utils/unawaited.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebSocket>

#include <algorithm>
#include <stdexcept>

// The open that waits for its socket's handshake.
struct ReverbService::PendingOpen
{
    // _awaitsHandshake compares against this pointer, so events from a replaced socket cannot
    // settle this open. failure stays null when the handshake arrived, and _open rethrows it
    // otherwise.
    QWebSocket *socket = nullptr;
    Completion done;
    std::exception_ptr failure;
};

namespace {

// How long a dropped socket may take over its closing handshake before it is cut.
constexpr int closeGraceMs = 2'000;

void console(const QString &line)
{
    qDebug().noquote() << line;
}

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

std::exception_ptr closedBeforeConnect()
{
    return std::make_exception_ptr(std::runtime_error("WebSocket closed before connect"));
}

// A socket no longer listened to: closed with 1000 and freed once the close is done. It is no
// child of the service, so that its close frame still goes out when the service is destroyed.
void release(QWebSocket *socket)
{
    // An unconnected socket, never opened or already closed, has no close handshake to wait for.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Whichever comes first frees the socket: the disconnect after a clean close, or the timer
    // that cuts a peer which never answers. The timer uses the socket as its context, so Qt drops
    // it if the socket is deleted first.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(closeGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

// The log lines of the client, kept out of the coroutine bodies.

void logConnectFailed(const QString &endpoint, const std::exception_ptr &error)
{
    console(QStringLiteral("Reverb: connect failed"));
    log(QStringLiteral("ReverbService: connect 失敗 host=") + endpoint, errorText(error));
}

void logSocketIdUnreadable(const std::exception_ptr &error)
{
    log(QStringLiteral("ReverbService: connection_established の socket_id 解析に失敗"),
        errorText(error));
}

void logNotConnected(const QString &channelName)
{
    console(QStringLiteral("Reverb: not connected, cannot subscribe"));
    log(QStringLiteral("ReverbService: 未接続のため購読できず破棄 channel=") + channelName);
}

void logNoSocketId(const QString &channelName, bool hasAuthorizer)
{
    console(QStringLiteral("Reverb: cannot authorize private channel"));
    log(QStringLiteral("ReverbService: private channel を認可できず破棄 channel=") + channelName
        + QStringLiteral(" socketId=null authorizer=")
        + (hasAuthorizer ? QStringLiteral("あり") : QStringLiteral("なし")));
}

void logAuthorizationRefused(const QString &channelName, const std::exception_ptr &error)
{
    console(QStringLiteral("Reverb: authorization failed, not subscribing"));
    log(QStringLiteral("ReverbService: broadcasting 認可に失敗し購読を中止 channel=") + channelName,
        errorText(error));
}

void logSocketReplaced(const QString &channelName)
{
    console(QStringLiteral("Reverb: socket replaced during authorization, not subscribing"));
    log(QStringLiteral("ReverbService: 認可中に接続が替わったため購読を破棄 channel=")
        + channelName);
}

void logSubscribed(const QString &channelName)
{
    console(QStringLiteral("Reverb: subscribed to ") + channelName);
}

QString codeText(const std::optional<int> &code)
{
    return code ? QString::number(*code) : QStringLiteral("null");
}

void logServerError(const PusherFrames::ServerError &error)
{
    console(QStringLiteral("Reverb: server error ") + codeText(error.code));
    log(QStringLiteral("ReverbService: サーバーがエラーを通知 code=") + codeText(error.code)
        + QStringLiteral(" message=") + error.message);
}

void logClosed(const QString &endpoint, QWebSocket *socket)
{
    log(QStringLiteral("ReverbService: WebSocket がクローズ host=") + endpoint
        + QStringLiteral(" code=") + QString::number(int(socket->closeCode()))
        + QStringLiteral(" reason=") + socket->closeReason());
}

void logTooLarge(const QString &endpoint, QWebSocket *socket)
{
    console(QStringLiteral("Reverb: frame too large, connection closed"));
    log(QStringLiteral("ReverbService: 上限 %1 バイトを超える受信を破棄し接続を閉じた host=")
                .arg(ReverbService::maxIncomingBytes)
        + endpoint + QStringLiteral(" reason=") + socket->closeReason());
}

void logSubscriptionRefused(const QString &channelName, const QString &detail)
{
    console(QStringLiteral("Reverb: subscription refused for ") + channelName);
    log(QStringLiteral("ReverbService: 購読を拒否された channel=") + channelName
                + QStringLiteral("（次の接続で購読し直す）"),
        detail);
}

} // namespace

ReverbService::ReverbService(QObject *parent)
    : ReverbService(ReverbSettings::defaults(), parent) { }

ReverbService::ReverbService(ReverbSettings settings, QObject *parent)
    : QObject(parent), authorizer(&ChatApiService::authorizeChannel), _settings(std::move(settings))
{
    // All four timers are single-shot, and each handler restarts its own timer when one is needed.
    _reconnectTimer.setSingleShot(true);
    _reconnectTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_reconnectTimer, &QTimer::timeout, this, &ReverbService::_startReconnect);
    _handshakeTimer.setSingleShot(true);
    _handshakeTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_handshakeTimer, &QTimer::timeout, this, &ReverbService::_onHandshakeTimeout);
    _activityTimer.setSingleShot(true);
    QObject::connect(&_activityTimer, &QTimer::timeout, this, &ReverbService::_onActivityTimeout);
    _pongTimer.setSingleShot(true);
    _pongTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_pongTimer, &QTimer::timeout, this, &ReverbService::_onPongTimeout);
}

ReverbService::~ReverbService()
{
    // Marks the service closed and releases the socket with a normal close, so a pending open
    // fails and no reconnect or delivery follows.
    disconnect();
}

int ReverbService::backoffSeconds(int retry)
{
    // The retry is clamped to 0..5 before shifting. So 0 gives 1, 3 gives 8, and 5 or more gives
    // 32, which is clamped to 30; a negative retry gives 1.
    return std::clamp(1 << std::clamp(retry, 0, 5), 1, 30);
}

QCoro::Task<> ReverbService::connect()
{
    // Clearing _closed lets the failure handlers schedule reconnects again, so a failed connect
    // both throws and leaves a retry scheduled.
    _closed = false;
    // An explicit connect replaces a pending automatic one.
    _reconnectTimer.stop();
    co_await _open();
}

void ReverbService::disconnect()
{
    // _closed is set before the drop, so the open that the drop fails does not lead _reconnect
    // into another attempt.
    _closed = true;
    _reconnectTimer.stop();
    _dropSocket();
    _undelivered.clear();
}

QCoro::Task<> ReverbService::subscribe(QString channelName)
{
    // The request is dropped here, not queued; the owner has to subscribe again after connecting.
    if (!_socket) {
        logNotConnected(channelName);
        co_return;
    }
    std::optional<QString> auth;
    if (PusherFrames::isPrivateChannel(channelName)) {
        // A private channel's signature is made for the socket id, and that id exists only after
        // the handshake.
        if (!_socketId) {
            logNoSocketId(channelName, bool(authorizer));
            co_return;
        }
        // The authorizer is kept here so that whatever it captured outlives its task.
        const Authorizer authorize = authorizer;
        const QString socketId = *_socketId;
        // The generation and a guarded self-pointer are taken before the await, because the socket
        // may be replaced or the service destroyed while the authorizer runs.
        const quint64 generation = _socketGeneration;
        QPointer<ReverbService> self(this);
        std::exception_ptr failure;
        try {
            auth = co_await authorize(socketId, channelName);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A signature for an earlier socket is of no use on a new one; the owner subscribes
        // again once the new socket is up.
        if (!_socket || _socketGeneration != generation) {
            logSocketReplaced(channelName);
            co_return;
        }
        // auth is empty both when the authorizer threw (failure set) and when it returned none
        // (failure null). Either case counts as a refusal and asks for a fresh connection.
        if (!auth) {
            logAuthorizationRefused(channelName, failure);
            _noteSubscriptionRefused(channelName);
            _scheduleFreshConnection();
            co_return;
        }
    }
    // Public channels come straight here with no auth. The channel then waits in
    // _pendingSubscriptions until the server answers.
    _send(PusherFrames::buildSubscribePayload(channelName, auth));
    _pendingSubscriptions.insert(channelName);
    logSubscribed(channelName);
}

QCoro::Task<> ReverbService::_open()
{
    // Dropping first fails any earlier pending open with closedBeforeConnect, so only one open
    // waits at a time.
    _dropSocket();
    // The coroutine holds its own reference, so this state outlives _finishOpen clearing
    // _pendingOpen.
    auto pending = std::make_shared<PendingOpen>();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    // Qt reads a frame's length before its payload and closes with 1009 when it is too much.
    socket->setMaxAllowedIncomingFrameSize(maxIncomingBytes);
    socket->setMaxAllowedIncomingMessageSize(maxIncomingBytes);
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString &text) { _onText(socket, text); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket] { _onError(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this,
                     [this, socket] { _onDisconnected(socket); });
    // The pending open, the current socket and the generation are all set before the socket is
    // opened, so any handler it fires already sees this socket as current.
    pending->socket = socket;
    _pendingOpen = pending;
    _socket = socket;
    ++_socketGeneration;
    _handshakeTimer.start(_settings.handshakeTimeout);
    // The endpoint is copied now, because the service may be gone by the time a failure is logged.
    const QString endpoint = _settings.endpoint();
    // Opening may already fail (and drop the socket) before it returns.
    socket->open(_settings.connectUrl());

    QPointer<ReverbService> self(this);
    co_await pending->done.wait();
    if (!pending->failure)
        co_return;
    // A failure is logged only if the service survived, but it is rethrown either way.
    if (self)
        logConnectFailed(endpoint, pending->failure);
    std::rethrow_exception(pending->failure);
}

void ReverbService::_startReconnect()
{
    if (!_closed)
        runUnawaited(_reconnect());
}

QCoro::Task<> ReverbService::_reconnect()
{
    QPointer<ReverbService> self(this);
    bool opened = true;
    try {
        co_await _open();
    } catch (...) {
        opened = false;
    }
    // A destroyed or disconnected service gets neither another attempt nor the reconnected
    // callback.
    if (!self || _closed)
        co_return;
    if (!opened) {
        // Each failed attempt schedules the next one, so retries go on with growing delays until
        // one succeeds or disconnect is called.
        _scheduleReconnect();
        co_return;
    }
    console(QStringLiteral("Reverb: reconnected"));
    // The callback lets the owner subscribe again, because a new socket starts with no
    // subscriptions.
    if (onReconnected)
        onReconnected();
}

void ReverbService::_scheduleReconnect()
{
    if (_closed)
        return;
    // A new connection may already be due for a refused subscription; the socket it kept
    // meanwhile has failed now.
    if (_reconnectTimer.isActive()) {
        // Returning here keeps the delay already due and skips a second increment of _retry.
        _dropSocket();
        return;
    }
    _dropSocket();
    _startReconnectTimer(
            QStringLiteral("ReverbService: WebSocket 切断、再接続を %1ms 後に試行 (retry=%2)"));
}

void ReverbService::_startReconnectTimer(const QString &logLine)
{
    const qint64 jitterLimit = _settings.jitterLimit.count();
    const qint64 jitter =
            jitterLimit > 0 ? qint64(QRandomGenerator::global()->bounded(quint64(jitterLimit))) : 0;
    // Both durations' counts are used as milliseconds. For example, retry 3, a step count of 1000
    // and a jitter limit of 500 give 8 × 1000 plus 0 to 499, which is 8000 to 8499 ms.
    const qint64 delayMs = backoffSeconds(_retry) * _settings.backoffStep.count() + jitter;
    // _retry is reset only by a handshake or, while resubscribing, by a successful subscription.
    ++_retry;
    log(logLine.arg(delayMs).arg(_retry));
    _reconnectTimer.start(std::chrono::milliseconds(delayMs));
}

void ReverbService::_send(const QJsonObject &frame)
{
    // A frame sent with no socket is dropped silently; a socket that is not open, or a short
    // write, is logged with only the frame's event.
    if (!_socket)
        return;
    const QString text = PusherFrames::encode(frame);
    QString failure;
    // sendTextMessage returns the bytes written, which are compared with the text's UTF-8 size.
    if (_socket->state() != QAbstractSocket::ConnectedState)
        failure = QStringLiteral("WebSocket is not open");
    else if (_socket->sendTextMessage(text) < text.toUtf8().size())
        failure = _socket->errorString();
    if (failure.isNull())
        return;
    console(QStringLiteral("Reverb: send error"));
    log(QStringLiteral("ReverbService: WebSocket 送信に失敗 event=") + PusherFrames::eventOf(frame),
        failure);
}

void ReverbService::_onText(QWebSocket *socket, const QString &text)
{
    QJsonObject frame;
    try {
        // A frame that is not a JSON object is reported and skipped, and the connection stays up.
        frame = PusherFrames::decode(text);
    } catch (...) {
        logUncaughtZoneError(std::current_exception());
        return;
    }
    const QString event = PusherFrames::eventOf(frame);
    // Every decoded frame goes to listeners, protocol frames included, and it is queued before any
    // handling so delivery keeps arrival order.
    _queueFrame(frame);
    // Any frame shows that the path is alive.
    _pongTimer.stop();
    // Before the handshake the interval may still belong to an earlier socket, or be 0 on the
    // first one, so _onHandshake starts the timer instead.
    if (_activityTimer.interval() > 0 && !_awaitsHandshake(socket))
        _activityTimer.start();
    if (event == QLatin1String(PusherFrames::connectionEstablished)) {
        // A second connection_established on the same socket is ignored once its open has settled.
        if (_awaitsHandshake(socket))
            _onHandshake(frame);
    } else if (event == QLatin1String(PusherFrames::ping)) {
        // The server drops a connection that leaves its pings unanswered.
        _send(PusherFrames::pongFrame());
    } else if (event == QLatin1String(PusherFrames::error)) {
        _onServerError(frame);
    } else if (event == QLatin1String(PusherFrames::subscriptionSucceeded)
               || event == QLatin1String(PusherFrames::subscriptionError)
               || event == QLatin1String(PusherFrames::publicSubscriptionError)) {
        _onSubscriptionAnswer(event, frame);
    }
}

void ReverbService::_onServerError(const QJsonObject &frame)
{
    const PusherFrames::ServerError error =
            PusherFrames::serverErrorOf(frame.value(QStringLiteral("data")));
    logServerError(error);
    const std::optional<QString> channel = PusherFrames::refusedChannelOf(frame);
    // A signature refused in answer to a subscribe leaves the connection up; only without a
    // subscription to refer to does it refuse the connection.
    const bool unauthorizedSubscription = error.code == PusherFrames::unauthorizedCode
            && (channel || !_pendingSubscriptions.isEmpty());
    // For example, code 4001 is stored for _noteConnectionEnd to count when the socket ends, and
    // closing is left to the server. Code 4009 with neither a channel nor a pending subscription
    // also ends up here.
    if (!unauthorizedSubscription && error.code && PusherFrames::isConnectionRefusal(*error.code)) {
        _refusalCode = error.code;
        return;
    }
    // Servers also answer a refused subscription with an error without a code.
    if (!unauthorizedSubscription && error.code)
        return;
    // This is reached for a 4009 about a subscription and for any error without a code.
    _refuseSubscriptions(channel, PusherFrames::encode(frame));
}

void ReverbService::_onSubscriptionAnswer(const QString &event, const QJsonObject &frame)
{
    if (event != QLatin1String(PusherFrames::subscriptionSucceeded)) {
        // Both names of the error event are handled alike, with the channel taken from the frame
        // or from its data.
        _refuseSubscriptions(PusherFrames::refusedChannelOf(frame), PusherFrames::encode(frame));
        return;
    }
    const std::optional<QString> channel = PusherFrames::channelOf(frame);
    // A success that names no channel cannot be matched to a pending subscription.
    if (!channel)
        return;
    _pendingSubscriptions.remove(*channel);
    _subscriptionRefusalsInRow = 0;
    // Only a success ends a resubscribe's backoff, because the handshake kept _retry, so repeated
    // refusals wait longer each time.
    if (_resubscribing) {
        _resubscribing = false;
        _retry = 0;
    }
}

// A refusal that names no channel concerns the subscriptions still waiting for an answer.
void ReverbService::_refuseSubscriptions(const std::optional<QString> &channelName,
                                         const QString &detail)
{
    const QList<QString> refused =
            channelName ? QList<QString>{*channelName} : _pendingSubscriptions.values();
    for (const QString &channel : refused)
        _onSubscriptionRefused(channel, detail);
}

void ReverbService::_onSubscriptionRefused(const QString &channelName, const QString &detail)
{
    // The second refused channel finds the reconnect timer already running, so one fresh
    // connection serves all of them.
    _pendingSubscriptions.remove(channelName);
    logSubscriptionRefused(channelName, detail);
    _noteSubscriptionRefused(channelName);
    _scheduleFreshConnection();
}

void ReverbService::_noteSubscriptionRefused(const QString &channelName)
{
    // A server may say it twice for one subscribe; the row counts connections.
    if (_lastRefusedGeneration == _socketGeneration)
        return;
    _lastRefusedGeneration = _socketGeneration;
    // For example, refusals on generations 5, 6 and 7 raise the count to 3 and report, while a
    // successful subscription resets it to 0.
    if (++_subscriptionRefusalsInRow < 3)
        return;
    _reportRefusal(QStringLiteral("ReverbService: 購読が続けて拒否されたためリアルタイム更新を"
                                  "停止中と通知 channel=")
                           + channelName,
                   [this, channelName] { Q_EMIT subscriptionsRefused(channelName); });
}

void ReverbService::_reportRefusal(const QString &logLine, std::function<void()> emitSignal)
{
    // While the flag is set, later rows of refusals are counted but not reported, and a closed
    // service reports nothing.
    if (_refusalReported || _closed)
        return;
    // The flag is set before the queued emit, so a second refusal in the same callback cannot
    // queue another one.
    _refusalReported = true;
    log(logLine);
    // Emitted from the event loop: the caller is in the middle of a socket's callback.
    QMetaObject::invokeMethod(this, std::move(emitSignal), Qt::QueuedConnection);
}

void ReverbService::_scheduleFreshConnection()
{
    // A pending reconnect already brings a fresh connection, so a second refusal neither restarts
    // the timer nor bumps _retry.
    if (_closed || _reconnectTimer.isActive())
        return;
    // The refused channel is subscribed again by the owner once the new connection is up; the
    // current one serves its other channels until then.
    _resubscribing = true;
    _startReconnectTimer(QStringLiteral(
            "ReverbService: 購読を拒否されたため、新しい接続を %1ms 後に試行 (retry=%2)"));
}

void ReverbService::_onActivityTimeout()
{
    if (!_socket)
        return;
    console(QStringLiteral("Reverb: ping after silence"));
    _send(PusherFrames::pingFrame());
    // Any frame that arrives first stops this timer in _onText, so only an unanswered ping reaches
    // _onPongTimeout.
    _pongTimer.start(_settings.pongTimeout);
}

void ReverbService::_onPongTimeout()
{
    if (!_socket || _closed)
        return;
    console(QStringLiteral("Reverb: no answer to ping"));
    log(QStringLiteral("ReverbService: ping に応答がないため接続を張り直す host=")
        + _settings.endpoint());
    // The dead path is dropped at once; only a failing new connection waits for the schedule.
    _reconnectTimer.stop();
    _dropSocket();
    _startReconnect();
}

void ReverbService::_onHandshake(const QJsonObject &frame)
{
    try {
        // Data text that is not JSON throws from socketIdOf, and the id is cleared, so private
        // channels cannot be authorized on this socket.
        _socketId = PusherFrames::socketIdOf(frame.value(QStringLiteral("data")));
    } catch (...) {
        _socketId.reset();
        logSocketIdUnreadable(std::current_exception());
    }
    const std::optional<int> activitySeconds =
            PusherFrames::activityTimeoutOf(frame.value(QStringLiteral("data")));
    // For example, an activity_timeout of 120 gives 120000 ms, while a missing value or one below
    // 1 falls back to the configured timeout.
    _activityTimer.setInterval(activitySeconds ? std::chrono::milliseconds(*activitySeconds * 1000)
                                               : _settings.activityTimeout);
    _activityTimer.start();
    console(QStringLiteral("Reverb: connection established"));
    if (!_resubscribing)
        _retry = 0;
    // A handshake also ends any row of connection refusals.
    _refusalsInRow = 0;
    _lastRefusalCode.reset();
    // Settling comes last, so the resumed _open finds the socket state complete.
    _finishOpen(nullptr);
}

void ReverbService::_onError(QWebSocket *socket)
{
    console(QStringLiteral("Reverb: socket error"));
    const QString reason = socket->errorString();
    log(QStringLiteral("ReverbService: WebSocket 受信エラー host=") + _settings.endpoint(), reason);
    // Only an error on the socket still awaiting its handshake fails the open; any error then
    // schedules a reconnect, which drops this socket.
    if (_awaitsHandshake(socket))
        _finishOpen(
                std::make_exception_ptr(NetworkException(NetworkException::Kind::socket, reason)));
    _scheduleReconnect();
}

void ReverbService::_onDisconnected(QWebSocket *socket)
{
    // Qt reports a refused or broken connection as closed first and as failed right after;
    // the close is taken once that error had its turn, so that the error names the failure and
    // only one reconnect follows.
    const quint64 generation = _socketGeneration;
    QMetaObject::invokeMethod(
            this,
            [this, socket, generation] {
                // If an error handler dropped or replaced the socket meanwhile, the check fails
                // and the stale close is skipped.
                if (_socket == socket && _socketGeneration == generation)
                    _onClosed(socket);
            },
            Qt::QueuedConnection);
}

void ReverbService::_onClosed(QWebSocket *socket)
{
    console(QStringLiteral("Reverb: socket closed"));
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        logTooLarge(_settings.endpoint(), socket);
    else
        logClosed(_settings.endpoint(), socket);
    // A close before the handshake fails the open, so an awaiting connect throws.
    if (_awaitsHandshake(socket)) {
        log(QStringLiteral("ReverbService: 接続確立前に WebSocket がクローズ host=")
            + _settings.endpoint());
        _finishOpen(closedBeforeConnect());
    }
    _scheduleReconnect();
}

void ReverbService::_onHandshakeTimeout()
{
    _finishOpen(std::make_exception_ptr(TimeoutException(QStringLiteral("realtime handshake"))));
    // The silent socket is closed and replaced; left open it would keep the room without live
    // updates for as long as the server holds it.
    _scheduleReconnect();
}

bool ReverbService::_awaitsHandshake(QWebSocket *socket) const
{
    // This turns false once the open has settled, so only the first deciding event of a socket
    // sets the open's result.
    return _pendingOpen && _pendingOpen->socket == socket;
}

void ReverbService::_finishOpen(std::exception_ptr failure)
{
    // Taking the pointer out makes later calls no-ops; for example, an error followed by its
    // queued close settles the open only once.
    const std::shared_ptr<PendingOpen> pending = std::exchange(_pendingOpen, nullptr);
    if (!pending)
        return;
    _handshakeTimer.stop();
    pending->failure = std::move(failure);
    pending->done.complete();
}

void ReverbService::_dropSocket()
{
    // Clearing _socket first makes this socket no longer current, so a close already queued in
    // _onDisconnected is skipped.
    QWebSocket *socket = std::exchange(_socket, nullptr);
    _socketId.reset();
    _activityTimer.stop();
    _pongTimer.stop();
    // Subscriptions belong to the dropped socket, and their answers can no longer arrive.
    _pendingSubscriptions.clear();
    if (!socket)
        return;
    _noteConnectionEnd(socket);
    // Detaching before release keeps the close it sends from reaching _onDisconnected.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (_awaitsHandshake(socket))
        _finishOpen(closedBeforeConnect());
    release(socket);
}

void ReverbService::_noteConnectionEnd(QWebSocket *socket)
{
    // A 40xx code from a pusher:error frame takes precedence over the socket's close code and is
    // consumed here.
    std::optional<int> code = std::exchange(_refusalCode, std::nullopt);
    const int closeCode = int(socket->closeCode());
    if (!code && PusherFrames::isConnectionRefusal(closeCode))
        code = closeCode;
    if (!code) {
        _refusalsInRow = 0;
        _lastRefusalCode.reset();
        return;
    }
    // For example, ends with 4001, 4001 and 4001 count 1, 2 and 3 and report. The sequence 4001,
    // 4002, 4001 restarts at 1 each time, and an end without a code, or a handshake, resets the
    // count to 0.
    _refusalsInRow = _lastRefusalCode == code ? _refusalsInRow + 1 : 1;
    _lastRefusalCode = code;
    if (_refusalsInRow < 3)
        return;
    const int refused = *code;
    _reportRefusal(QStringLiteral("ReverbService: 接続が続けて拒否されたためリアルタイム更新を"
                                  "停止中と通知 code=")
                           + QString::number(refused),
                   [this, refused] { Q_EMIT connectionsRefused(refused); });
}

void ReverbService::_queueFrame(QJsonObject frame)
{
    _undelivered.append(std::move(frame));
    // One posted delivery serves every frame that arrives before it runs.
    if (_deliveryPosted)
        return;
    _deliveryPosted = true;
    QMetaObject::invokeMethod(this, &ReverbService::_deliverFrames, Qt::QueuedConnection);
}

void ReverbService::_deliverFrames()
{
    _deliveryPosted = false;
    // The batch is taken out first, so frames that arrive during emission form the next batch.
    const QList<QJsonObject> frames = std::exchange(_undelivered, QList<QJsonObject>());
    QPointer<ReverbService> self(this);
    for (const QJsonObject &frame : frames) {
        // A listener may disconnect or destroy the service; nothing arrives after that.
        if (!self || _closed)
            return;
        Q_EMIT messages(frame);
    }
}
