// The conversation's messages: the first page, older pages, the backfill after the realtime
// connection was down, the read mark, the members, and the scrolling that goes with them.
#include "chat/screens/chat_room_screen.h"

#include "auth/auth_service.h"
#include "chat/screens/jump_to_bottom_button.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/participant_bar.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/read_marks.h"
#include "chat/services/unsettled_sends.h"
#include "utils/api_exception.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_message.h"

#include <QStackedWidget>
#include <QTimer>

namespace {

void logFailure(const char *step, const QString &what, const std::exception_ptr &failure)
{
    DebugLogger::instance().log(QStringLiteral("ChatRoomScreen.") + QLatin1String(step)
                                        + QStringLiteral(": ") + what,
                                errorText(failure));
}

// Messages the hub sent without an id cannot be told apart from a later copy of themselves.
void logMessagesWithoutId(const char *step, const QList<Message> &messages)
{
    qsizetype missing = 0;
    for (const Message &message : messages)
        missing += message.id() ? 0 : 1;
    if (missing > 0)
        DebugLogger::instance().log(QStringLiteral("ChatRoomScreen.") + QLatin1String(step)
                                    + QStringLiteral(": id のないメッセージ ")
                                    + QString::number(missing) + QStringLiteral(" 件"));
}

// The room is gone: the hub's 404, or its not-found text under another status.
bool meansRoomDeleted(const std::exception_ptr &failure, const QString &text)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &refused) {
        if (refused.statusCode() == 404)
            return true;
    } catch (...) { }
    return text.contains(QStringLiteral("見つかり"));
}

} // namespace

QCoro::Task<> ChatRoomScreen::_initialize()
{
    const bool loaded = co_await guardedStep(this, _loadMessages());
    // A room found gone has closed the screen: there is nothing to mark or listen to.
    if (!loaded || _roomDeletedHandled)
        co_return;
    const bool connected = co_await guardedStep(this, _connectReverb());
    if (!connected)
        co_return;
    runUnawaited(_loadRoomUsers());
}

QCoro::Task<> ChatRoomScreen::_loadMessages()
{
    _page = 1;
    _hasMore = true;
    const int load = ++_firstPageLoads;
    const std::optional<TaskOutcome<MessagesPage>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchMessagesPage(_room.id(), 1)));
    // A later load replaces whatever this one would show.
    if (!outcome || load != _firstPageLoads)
        co_return;
    if (outcome->failure)
        _onFirstPageFailed(outcome->failure);
    else
        _showFirstPage(*outcome->value);
}

void ChatRoomScreen::_showFirstPage(const MessagesPage &page)
{
    logMessagesWithoutId("_loadMessages", page.messages);
    _storageQuota = page.storageQuota;
    _loading = false;
    _error.reset();
    _messages->replaceAll(page.messages);
    // The own sends the hub has not confirmed stand after the page, as far as the page does not
    // settle them.
    _noteFailedSends(UnsettledSends::instance().catchUp(_room.id(), page.messages));
    _composer->relistUnsettled();
    _scheduleUnconfirmedCheck();
    _showMessageBody();
    _scrollToBottom();
    // Read only once the user was shown the messages: a page that failed leaves them unread
    // until a retry shows them.
    if (!std::exchange(_firstPageShown, true))
        runUnawaited(_markRoomRead());
}

void ChatRoomScreen::_onFirstPageFailed(const std::exception_ptr &failure)
{
    const QString text = userFacingError(failure);
    _loading = false;
    _error = text;
    _showMessageBody();
    if (meansRoomDeleted(failure, text))
        _handleRoomDeleted();
}

QCoro::Task<> ChatRoomScreen::_loadMoreMessages()
{
    if (_loadingMore || !_hasMore || !_hasScrollPosition())
        co_return;
    _loadingMore = true;
    _messageList->setLoadingMore(true);
    const int load = _firstPageLoads;
    const int older = _page + 1;
    const std::optional<TaskOutcome<QList<Message>>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchMessages(_room.id(), older)));
    if (!outcome)
        co_return;
    if (load != _firstPageLoads) {
        // The list was replaced by a first page meanwhile; this page belongs to the old one.
    } else if (outcome->failure) {
        // The same page is asked for again at the next scroll to the top.
        logFailure("_loadMoreMessages", QStringLiteral("過去のメッセージを取得できませんでした"),
                   outcome->failure);
    } else if (outcome->value->isEmpty()) {
        _hasMore = false;
    } else {
        _page = older;
        logMessagesWithoutId("_loadMoreMessages", *outcome->value);
        // The messages in sight stay where they are: the older ones go above them.
        const MessageListView::Anchor anchor = _messageList->anchor();
        _messageList->setLoadingMore(false);
        const int inserted = _messages->mergeOlder(*outcome->value);
        _messageList->restoreAnchor(anchor, inserted);
    }
    _loadingMore = false;
    _messageList->setLoadingMore(false);
}

QCoro::Task<> ChatRoomScreen::_backfillMessages()
{
    const std::optional<TaskOutcome<MessagesPage>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchMessagesPage(_room.id(), 1)));
    if (!outcome)
        co_return;
    if (outcome->failure) {
        logFailure("_backfillMessages", QStringLiteral("新着メッセージを取得できませんでした"),
                   outcome->failure);
        _scheduleUnconfirmedCheck();
        co_return;
    }
    const MessagesPage &page = *outcome->value;
    logMessagesWithoutId("_backfillMessages", page.messages);
    const bool nearEnd = _isNearBottom();
    // The hub's copies of own messages whose send got no answer take those rows' places; those
    // the page shows the hub lacks are failed.
    _noteFailedSends(UnsettledSends::instance().catchUp(_room.id(), page.messages));
    _scheduleUnconfirmedCheck();
    if (_messages->appendNew(page.messages) == 0)
        co_return;
    _storageQuota = page.storageQuota;
    if (nearEnd)
        _scrollToBottom();
    // What was caught up is shown in the open room, as live messages are; under the error panel
    // it is not seen.
    if (_hasScrollPosition())
        runUnawaited(_markRoomRead());
}

void ChatRoomScreen::_noteFailedSends(const QList<UnsettledSends::Verdict> &verdicts)
{
    for (const UnsettledSends::Verdict &verdict : verdicts) {
        if (verdict.copy)
            continue;
        showAppMessage(this,
                       QStringLiteral("送信できなかったメッセージがあります。「再送信」か"
                                      "「入力欄に戻す」を選んでください"));
        return;
    }
}

void ChatRoomScreen::_scheduleUnconfirmedCheck()
{
    bool unconfirmed = false;
    for (const UnsettledSends::Send &send : UnsettledSends::instance().ofRoom(_room.id()))
        unconfirmed = unconfirmed || send.shown.sendStatus() == MessageSendStatus::unconfirmed;
    if (!unconfirmed) {
        _unconfirmedCheck->stop();
        _unconfirmedCheckWait = _options.unconfirmedCheck;
    } else if (!_unconfirmedCheck->isActive()) {
        _unconfirmedCheck->start(_unconfirmedCheckWait);
    }
}

void ChatRoomScreen::_onUnconfirmedCheckDue()
{
    // The catch-up settles what the page shows; a send still unconfirmed after it is checked
    // again later, from the newest page or at the next reconnect, whichever comes first.
    _unconfirmedCheckWait = std::min(_unconfirmedCheckWait * 2, _options.longestUnconfirmedCheck);
    runUnawaited(_backfillMessages());
}

QCoro::Task<> ChatRoomScreen::_markRoomRead()
{
    ++_readMarksInFlight;
    // The mark goes on when the screen goes meanwhile: the room list waits for it.
    const std::optional<TaskOutcome<void>> answered =
            co_await guardedStep(this, outcomeOf(ReadMarks::send(_room.id())));
    if (!answered)
        co_return;
    --_readMarksInFlight;
    const TaskOutcome<void> &outcome = *answered;
    if (outcome.failure)
        logFailure("_markRoomRead", QStringLiteral("既読にできませんでした"), outcome.failure);
}

QCoro::Task<> ChatRoomScreen::_loadRoomUsers()
{
    const std::optional<TaskOutcome<RoomUsers>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchRoomUsers(_room.id())));
    if (!outcome)
        co_return;
    if (outcome->failure) {
        logFailure("_loadRoomUsers", QStringLiteral("メンバーを取得できませんでした"),
                   outcome->failure);
        co_return;
    }
    _roomUsers = outcome->value->users;
    _participantBar->setUsers(_roomUsers);
    QStringList names;
    for (const User &user : _roomUsers)
        names.append(user.name());
    if (_rowDelegate)
        _rowDelegate->setMemberNames(names);
}

// Scrolling.

bool ChatRoomScreen::_hasScrollPosition() const
{
    return _messageBody && _messageBody->currentWidget() == _messageList;
}

void ChatRoomScreen::_onScroll()
{
    if (!_hasScrollPosition())
        return;
    if (_messageList->offset() <= olderPageReach)
        runUnawaited(_loadMoreMessages());
    _updateJumpToBottom();
}

bool ChatRoomScreen::_isNearBottom()
{
    return !_hasScrollPosition() || _messageList->distanceToEnd() <= nearEndDistance;
}

void ChatRoomScreen::_scrollToBottom()
{
    QTimer::singleShot(0, this, [this] {
        if (_hasScrollPosition())
            _messageList->jumpToEnd();
    });
}

void ChatRoomScreen::_updateJumpToBottom()
{
    // The scroll that the pill started passes through every distance on its way.
    if (!_hasScrollPosition() || _messageList->isAnimating())
        return;
    const bool far = _messageList->distanceToEnd() > farFromEndDistance;
    if (far != _showJumpToBottom) {
        _showJumpToBottom = far;
        if (!far)
            _newMessageCount = 0;
        _refreshJumpButton();
    } else if (!far && _newMessageCount != 0) {
        _newMessageCount = 0;
        _refreshJumpButton();
    }
}

void ChatRoomScreen::_jumpToBottom()
{
    if (!_hasScrollPosition())
        return;
    _messageList->animateToEnd(_options.jumpAnimation);
    _showJumpToBottom = false;
    _newMessageCount = 0;
    _refreshJumpButton();
}
