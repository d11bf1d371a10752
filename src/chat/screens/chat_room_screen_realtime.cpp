// The conversation's realtime connection: connecting and subscribing the room's channel, coming
// back after a resume or by itself, and the room channel's events.
#include "chat/screens/chat_room_screen.h"

#include "auth/auth_service.h"
#include "chat/chat_config.h"
#include "chat/realtime/incoming_message.h"
#include "chat/realtime/pusher_frames.h"
#include "chat/realtime/reverb_service.h"
#include "chat/screens/jump_to_bottom_button.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/services/unsettled_sends.h"
#include "utils/debug_logger.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QTimer>

namespace {

void logFrame(const QString &what, const QJsonObject &frame)
{
    DebugLogger::instance().log(QStringLiteral("ChatRoomScreen._onReverbMessage: ") + what
                                + QStringLiteral(" event=") + PusherFrames::eventOf(frame));
}

QString roomDeletedText()
{
    return QStringLiteral("このルームは削除されました");
}

} // namespace

QCoro::Task<> ChatRoomScreen::_connectReverb()
{
    auto *service = new ReverbService(_options.realtime, this);
    const QPointer<ReverbService> current(service);
    service->onReconnected = [this, current] { runUnawaited(_onReverbReconnected(current)); };
    _reverb = service;
    // Listened to before the first connect, and whether it succeeds or not: the service comes
    // back by itself after a failure.
    _reverbSubscription =
            connect(service, &ReverbService::messages, this, &ChatRoomScreen::_onReverbMessage);
    connect(service, &ReverbService::connectionsRefused, this,
            &ChatRoomScreen::_onLiveUpdatesRefused);
    connect(service, &ReverbService::subscriptionsRefused, this,
            &ChatRoomScreen::_onLiveUpdatesRefused);
    const std::optional<TaskOutcome<void>> connected =
            co_await guardedStep(this, outcomeOf(service->connect()));
    // A resume meanwhile replaced the service; the new one is connecting on its own.
    if (!connected || !current || _reverb != current || connected->failure)
        co_return;
    co_await service->subscribe(ChatConfig::roomChannel(_room.id()));
}

QCoro::Task<> ChatRoomScreen::_reconnectReverb()
{
    _dropReverb();
    const bool connected = co_await guardedStep(this, _connectReverb());
    if (!connected)
        co_return;
    co_await _backfillMessages();
}

QCoro::Task<> ChatRoomScreen::_onReverbReconnected(QPointer<ReverbService> service)
{
    if (!service || service != _reverb)
        co_return;
    // The server forgot the subscription with the old socket.
    const bool subscribed =
            co_await guardedStep(this, service->subscribe(ChatConfig::roomChannel(_room.id())));
    if (!subscribed)
        co_return;
    co_await _backfillMessages();
}

void ChatRoomScreen::_dropReverb()
{
    QObject::disconnect(_reverbSubscription);
    ReverbService *service = _reverb;
    _reverb = nullptr;
    if (!service)
        return;
    // Closes with 1000 and stops every reconnect; a step still waiting on it ends quietly.
    service->disconnect();
    service->deleteLater();
}

void ChatRoomScreen::_onReverbMessage(const QJsonObject &frame)
{
    // Only the room's own channel is subscribed; anything else is not this room's to act on.
    const std::optional<QString> channel = PusherFrames::channelOf(frame);
    if (channel && *channel != ChatConfig::roomChannel(_room.id())) {
        logFrame(QStringLiteral("別のチャンネルのイベントを破棄 channel=") + *channel, frame);
        return;
    }
    const QString event = PusherFrames::eventOf(frame);
    if (event == QLatin1String("message.sent")) {
        _handleMessageSent(frame);
        return;
    }
    // Every other event acts on the list as the messages before it left it.
    _listLiveArrivals();
    if (event == QLatin1String("room.deleted")) {
        _handleRoomDeleted();
    } else if (ChatConfig::isRoomCallEvent(event)) {
        runUnawaited(_fetchConfParticipants());
    } else if (ChatConfig::isRoomCallFailedEvent(event)) {
        _handleRoomCallFailed(frame);
    } else if (event == QLatin1String("message.updated")) {
        _handleMessageUpdated(frame);
    }
}

void ChatRoomScreen::_handleMessageSent(const QJsonObject &frame)
{
    const std::optional<Message> message = parseIncomingMessage(frame);
    if (!message) {
        logFrame(QStringLiteral("メッセージを読み取れず破棄"), frame);
        return;
    }
    // The composer has shown an own message already; the hub's copy confirms that send (whose
    // request may still run, or have ended without an answer) and takes its row's place.
    const std::optional<qint64> me = AuthService::userId();
    if (me && message->userId() == *me) {
        UnsettledSends::instance().claimCopy(_room.id(), *message);
        return;
    }
    // Waiting already to be listed (one without id compares whole).
    if (message->id() ? _liveArrivalIds.contains(*message->id()) : _liveArrivals.contains(*message))
        return;
    if (_messages->isListed(*message))
        return;
    if (!message->id())
        logFrame(QStringLiteral("id のないメッセージ"), frame);
    else
        _liveArrivalIds.insert(*message->id());
    _liveArrivals.append(*message);
    // A busy room delivers many frames at one turn of the event loop, and turn after turn: they
    // are listed, scrolled to and marked read together once the turn's frames are through, and
    // while they keep coming at most once in the listing gap (each listing lays the list out).
    if (std::exchange(_liveListingPosted, true))
        return;
    const qint64 sinceLast =
            _lastLiveListing.isValid() ? _lastLiveListing.elapsed() : liveListingGap.count();
    if (sinceLast >= liveListingGap.count())
        QMetaObject::invokeMethod(this, &ChatRoomScreen::_listLiveArrivals, Qt::QueuedConnection);
    else
        QTimer::singleShot(liveListingGap - std::chrono::milliseconds(sinceLast), this,
                           &ChatRoomScreen::_listLiveArrivals);
}

void ChatRoomScreen::_listLiveArrivals()
{
    _liveListingPosted = false;
    if (_liveArrivals.isEmpty())
        return;
    _lastLiveListing.start();
    const QList<Message> arrivals = std::exchange(_liveArrivals, QList<Message>());
    _liveArrivalIds = QSet<qint64>();
    const bool nearEnd = _isNearBottom();
    const int listed = _messages->appendNew(arrivals);
    if (listed == 0)
        return;
    if (!nearEnd) {
        _newMessageCount += listed;
        _refreshJumpButton();
    }
    if (nearEnd)
        _scrollToBottom();
    else
        QTimer::singleShot(0, this, &ChatRoomScreen::_updateJumpToBottom);
    // Read only when the messages are on screen, not under the spinner or the error panel.
    if (_hasScrollPosition())
        _markRoomReadSoon();
}

void ChatRoomScreen::_markRoomReadSoon()
{
    if (!_readMarkTimer) {
        _readMarkTimer = new QTimer(this);
        _readMarkTimer->setSingleShot(true);
        _readMarkTimer->setInterval(_options.readMarkInterval);
        connect(_readMarkTimer, &QTimer::timeout, this, &ChatRoomScreen::_onReadMarkIntervalEnded);
    }
    if (_readMarkTimer->isActive()) {
        _readMarkDue = true;
        return;
    }
    _readMarkDue = false;
    _readMarkTimer->start();
    runUnawaited(_markRoomRead());
}

void ChatRoomScreen::_onReadMarkIntervalEnded()
{
    if (!_readMarkDue)
        return;
    // A hub slower than the interval gets no second mark on top of the one it still answers.
    if (_readMarksInFlight > 0) {
        _readMarkTimer->start();
        return;
    }
    _readMarkDue = false;
    _readMarkTimer->start();
    runUnawaited(_markRoomRead());
}

void ChatRoomScreen::_sendHeldReadMark()
{
    if (!std::exchange(_readMarkDue, false))
        return;
    runUnawaited(_markRoomRead());
}

void ChatRoomScreen::_handleMessageUpdated(const QJsonObject &frame)
{
    const std::optional<Message> message = parseIncomingMessage(frame);
    if (!message || !message->id()) {
        logFrame(QStringLiteral("メッセージを読み取れず破棄"), frame);
        return;
    }
    // A message that is not listed is not shown either: nothing to update.
    _messages->replaceById(*message);
}

void ChatRoomScreen::_onLiveUpdatesRefused()
{
    // Once for the screen, also when a resume opened another connection meanwhile.
    if (_liveUpdatesOffShown)
        return;
    _liveUpdatesOffShown = true;
    // The banner's button fetches the newest page now; reopening the room does the same later.
    AppMessageOptions reload;
    reload.actionLabel = QStringLiteral("再読み込み");
    reload.onAction = [screen = QPointer<ChatRoomScreen>(this)] {
        if (screen)
            runUnawaited(screen->_loadMessages());
    };
    showAppMessage(this,
                   QStringLiteral("リアルタイム更新を受信できません。「再読み込み」かルームを開き"
                                  "直すと最新のメッセージが表示されます"),
                   reload);
}

bool ChatRoomScreen::_isTopmost() const
{
    Navigator *navigator = Navigator::of(const_cast<ChatRoomScreen *>(this));
    if (!navigator || navigator->topPage() != this)
        return false;
    const OverlayHost *host = OverlayHost::of(const_cast<ChatRoomScreen *>(this));
    return !host || host->openModalCount() == 0;
}

void ChatRoomScreen::_handleRoomDeleted()
{
    if (_roomDeletedHandled || !_isTopmost())
        return;
    _roomDeletedHandled = true;
    showAppMessage(this, roomDeletedText());
    Navigator::popPage(this);
}
