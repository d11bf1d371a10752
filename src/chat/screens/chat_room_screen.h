#pragma once

#include "chat/models/attachment.h"
#include "chat/models/call_target.h"
#include "chat/models/chat_room.h"
#include "chat/models/conference_participant.h"
#include "chat/models/message.h"
#include "chat/models/message_reaction.h"
#include "chat/models/messages_page.h"
#include "chat/models/storage_quota.h"
#include "chat/models/user.h"
#include "chat/realtime/reverb_settings.h"
#include "chat/screens/conversation_pages.h"
#include "chat/services/unsettled_sends.h"
#include "widgets/line_icon.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class AppBar;
class CallingBanner;
class JumpToBottomButton;
class MessageComposer;
class MessageListModel;
class MessageListView;
class MessageRowDelegate;
class ParticipantBar;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class ReverbService;

// The conversation of one chat room or secret DM, pushed by the room list (and whoever else
// opens a room) with the room; it closes without a result.
//
// From the top: the app bar with the room's name and its actions, the secret-DM strip, the
// phone-number hint, the calling banner, the member strip, the messages with the jump-to-end
// pill, and the composer's place. Opening runs in this order: the newest page of messages, the
// room marked read, the screen's own realtime connection subscribed to the room's channel, the
// members. Older pages load as the reader nears the top; new, edited and deleted messages and
// the room's deletion arrive over the realtime connection, and what it missed while it was down
// is fetched again from the newest page, after the connection came back by itself or the
// application resumed.
//
// Every step after a wait first checks that the screen is still there.
class ChatRoomScreen : public QWidget
{
    Q_OBJECT

public:
    // The page the room calls pick a number from: the phone's directory in pick mode, which the
    // application registers (the room screens include none of the phone's screens). Empty until
    // then: a pick answers no number.
    static std::function<QWidget *()> defaultDirectoryPicker();
    static void setDefaultDirectoryPicker(std::function<QWidget *()> picker);

    // What the screen works with besides the room; tests shorten the times and stand in for the
    // pages.
    struct Options
    {
        // Where the realtime connection goes and how long it waits.
        ReverbSettings realtime = ReverbSettings::defaults();
        // The scroll to the end that the jump pill starts.
        std::chrono::milliseconds jumpAnimation{250};
        ConversationPages pages = ConversationPages::defaults();
        // The room's conference presence is asked for this often, and more often while a room
        // call is up.
        std::chrono::milliseconds conferencePoll{15'000};
        std::chrono::milliseconds activeConferencePoll{5'000};
        // How long a call placed by the hub may wait for the far end to join.
        std::chrono::milliseconds outboundCallAnswer{45'000};
        // Live messages mark the room read at most once in this time; the last of a burst is
        // marked when it ends, or when the room is left before that.
        std::chrono::milliseconds readMarkInterval{1'000};
        // An own send left unconfirmed in the open room is checked against the newest page
        // after this long, and again after twice the wait each time that leaves one
        // unconfirmed, up to the longest wait.
        std::chrono::milliseconds unconfirmedCheck{5'000};
        std::chrono::milliseconds longestUnconfirmedCheck{60'000};
        // The page that picks a number from the directory; it answers the number as text.
        std::function<QWidget *()> directoryPicker = defaultDirectoryPicker();
    };

    // Points from the top at which the next older page is fetched.
    static constexpr int olderPageReach = 100;
    // Points from the end within which the list follows new messages.
    static constexpr int nearEndDistance = 150;
    // Points from the end beyond which the jump pill shows.
    static constexpr int farFromEndDistance = 300;
    // Live messages that keep coming are listed at most once in this time.
    static constexpr std::chrono::milliseconds liveListingGap{50};

    explicit ChatRoomScreen(ChatRoom room, QWidget *parent = nullptr);
    ChatRoomScreen(ChatRoom room, Options options, QWidget *parent = nullptr);
    ~ChatRoomScreen() override;

    const ChatRoom &room() const { return _room; }

    // The state as it stands, for tests and benches.
    const MessageListModel *messageModel() const { return _messages; }
    MessageListView *messageList() const { return _messageList; }
    bool isLoading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }
    int page() const { return _page; }
    bool hasMore() const { return _hasMore; }
    const std::optional<StorageQuota> &storageQuota() const { return _storageQuota; }
    const QList<User> &roomUsers() const { return _roomUsers; }
    int newMessageCount() const { return _newMessageCount; }
    bool showsJumpToBottom() const { return _showJumpToBottom; }
    bool showsPhoneHint() const { return _showPhoneHint(); }
    ReverbService *realtime() const;
    MessageComposer *composer() const { return _composer; }

    // The composer answers `message` (its id goes with the next message) or edits it.
    void startReply(const Message &message);
    void startEdit(const Message &message);

    const QList<ConferenceParticipant> &conferenceParticipants() const { return _confParticipants; }
    std::chrono::milliseconds conferencePollInterval() const { return _confPollInterval; }
    bool conferencePollRunning() const;
    bool outboundCallTimeoutRunning() const;
    // Numbers in messages can be tapped to call them through the room.
    bool phoneLinkifyEnabled() const { return _phoneLinkifyEnabled(); }
    // What the message rows hand over: the pickup chip of a parked call was tapped, a phone
    // number in a message was tapped (ignored while numbers are not tappable).
    void confirmParkPickup(int slot);
    void confirmCallExtractedNumber(const QString &number);

    MessageRowDelegate *rowDelegate() const { return _rowDelegate; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Leaving the conversation (or covering it with another page) sends the read mark it
    // still held back.
    void hideEvent(QHideEvent *event) override;

private:
    // Layout.
    void _buildLayout();
    AppBar *_buildAppBar();
    QWidget *_buildSecretBanner();
    QWidget *_buildPhoneNumberHintBanner();
    QWidget *_buildCallingBanner();
    QWidget *_buildParticipantBar();
    QWidget *_buildMessageArea();
    QWidget *_buildErrorPanel();
    QWidget *_buildComposer();
    QToolButton *_barAction(const QString &name, LineIcon icon, const QString &tooltip);
    // Shows the spinner, the error, the empty text or the list, as the state says.
    void _showMessageBody();
    void _placeJumpButton();
    void _refreshJumpButton();

    // Start and lifecycle.
    void _start();
    void _onApplicationStateChanged(Qt::ApplicationState state);
    void _onPaused();
    void _onResumed();

    // Messages.
    QCoro::Task<> _initialize();
    QCoro::Task<> _loadMessages();
    void _showFirstPage(const MessagesPage &page);
    void _onFirstPageFailed(const std::exception_ptr &failure);
    QCoro::Task<> _loadMoreMessages();
    QCoro::Task<> _backfillMessages();
    QCoro::Task<> _markRoomRead();
    // Tells the user when the hub's newest page showed that it lacks some of their sends.
    void _noteFailedSends(const QList<UnsettledSends::Verdict> &verdicts);
    // Keeps the check of the newest page pending while an own send of the room is unconfirmed;
    // stops it once none is.
    void _scheduleUnconfirmedCheck();
    void _onUnconfirmedCheckDue();
    QCoro::Task<> _loadRoomUsers();

    // Realtime.
    QCoro::Task<> _connectReverb();
    QCoro::Task<> _reconnectReverb();
    QCoro::Task<> _onReverbReconnected(QPointer<ReverbService> service);
    void _dropReverb();
    void _onReverbMessage(const QJsonObject &frame);
    void _handleMessageSent(const QJsonObject &frame);
    // The live messages received since the event loop last ran are listed in one insertion.
    void _listLiveArrivals();
    // Marks the room read for live messages: at once when no mark went out within the read-mark
    // interval, otherwise once when it ends.
    void _markRoomReadSoon();
    void _onReadMarkIntervalEnded();
    // The mark for live messages listed since the last one went out, now.
    void _sendHeldReadMark();
    void _handleMessageUpdated(const QJsonObject &frame);
    void _handleRoomDeleted();
    // The server refused the connection or the room's subscription again and again: the user
    // is told once.
    void _onLiveUpdatesRefused();
    // Whether this screen is the one the user sees: the top page, with no dialog over it.
    bool _isTopmost() const;

    // Scrolling.
    void _onScroll();
    bool _hasScrollPosition() const;
    bool _isNearBottom();
    void _scrollToBottom();
    void _updateJumpToBottom();
    void _jumpToBottom();

    // Room calls.
    void _startConfPolling();
    void _stopConfPolling();
    QCoro::Task<> _fetchConfParticipants();
    void _onRoomCallUiChanged();
    void _onCallRequestChanged();
    // The room's call target; none when the screen went meanwhile or the fetch failed (then the
    // prefix and the failure's user text are shown).
    QCoro::Task<std::optional<CallTarget>> _fetchCallTarget(const char *failurePrefix);
    // `afterHubPlacedCall`: the join follows a call the hub placed, whose answer timeout starts
    // once the phone screen has placed the join.
    QCoro::Task<> _startRoomCall(bool afterHubPlacedCall = false);
    QCoro::Task<> _promptRoomOutboundCall();
    QCoro::Task<std::optional<QString>> _askOutboundNumber();
    QCoro::Task<std::optional<QString>> _pickDirectoryNumber();
    QCoro::Task<> _fillFromDirectory(QPointer<QLineEdit> field, QPointer<QLabel> error);
    QCoro::Task<> _confirmCallExtractedNumber(QString number);
    bool _phoneLinkifyEnabled() const;
    QCoro::Task<> _startRoomOutboundCall(QString number);
    QCoro::Task<> _startRoomOutboundCallViaQueue(QString number);
    QCoro::Task<> _placeRoomCallByHub(QString number);
    void _armOutboundCallTimeout();
    void _onOutboundCallTimeout();
    void _cancelOutboundCallTimeout();
    void _handleRoomCallFailed(const QJsonObject &frame);
    QCoro::Task<> _confirmParkPickup(int slot);
    // Whether the room-call snapshot is of a call that this room asked for.
    bool _roomCallIsOurs() const;

    // Pages opened from here.
    QCoro::Task<> _openRoomSettings();
    QCoro::Task<> _openParticipants();
    QCoro::Task<> _openRoomFiles();
    QCoro::Task<> _openMessageSearch();
    // The room as the hub has it now, after its settings changed: the name, the phone number.
    QCoro::Task<> _refreshRoom();
    void _applyRoom();

    // What the reader does with a message (chat_room_screen_actions.cpp).
    void _connectRowActions();
    QCoro::Task<> _showReactionPicker(Message message);
    QCoro::Task<> _showFullReactionPicker(Message message);
    QCoro::Task<> _showReactionUsers(MessageReaction reaction);
    // What the hub holds of a message after a change to it whose outcome is not known: its
    // copy takes the row's place, or the row goes when the hub no longer has it.
    QCoro::Task<> _readBackMessage(qint64 messageId);
    QCoro::Task<> _toggleReaction(Message message, QString emoji);
    QCoro::Task<> _showMessageActions(Message message, std::optional<Attachment> faxImage);
    QCoro::Task<> _confirmDelete(Message message);
    QCoro::Task<> _openSenderProfile(Message message);
    void _onReplyRequested(const Message &message);
    void _onEditRequested(const Message &message);
    void _copyText(const Message &message);
    void _openLink(const QString &url);

    // Attachments (chat_room_screen_attachments.cpp).
    void _openImage(const QString &imageUrl);
    QCoro::Task<> _downloadAttachment(Attachment attachment);
    QCoro::Task<> _sendImageFax(Attachment attachment);

    // The phone-number hint.
    void _loadPhoneHintDismissed();
    void _dismissPhoneHint();
    bool _showPhoneHint() const;

    ChatRoom _room;
    const Options _options;

    // The conversation's state.
    MessageListModel *_messages;
    bool _loading = true;
    std::optional<QString> _error;
    int _page = 1;
    bool _hasMore = true;
    bool _loadingMore = false;
    std::optional<StorageQuota> _storageQuota;
    QList<User> _roomUsers;
    bool _showJumpToBottom = false;
    int _newMessageCount = 0;
    QPointer<ReverbService> _reverb;
    QMetaObject::Connection _reverbSubscription;
    bool _roomDeletedHandled = false;
    bool _phoneHintDismissed = false;
    // The newest page has been shown once; the room was marked read then.
    bool _firstPageShown = false;
    bool _liveUpdatesOffShown = false;
    // Live messages waiting for their insertion, and the ids among them.
    QList<Message> _liveArrivals;
    QSet<qint64> _liveArrivalIds;
    bool _liveListingPosted = false;
    QElapsedTimer _lastLiveListing;
    QTimer *_readMarkTimer = nullptr;
    bool _readMarkDue = false;
    int _readMarksInFlight = 0;
    // Counts the first-page loads, so that an older page asked for before the list was replaced
    // is not put in front of the new one.
    int _firstPageLoads = 0;
    bool _paused = false;
    // The pending check of the newest page for unconfirmed sends, and its next wait.
    QTimer *_unconfirmedCheck = nullptr;
    std::chrono::milliseconds _unconfirmedCheckWait;

    // Room calls.
    QList<ConferenceParticipant> _confParticipants;
    QTimer *_confPollTimer = nullptr;
    std::chrono::milliseconds _confPollInterval;
    bool _roomCallActive = false;
    QTimer *_outboundCallTimeout = nullptr;
    // A conference join after a call placed by the hub waits for the phone screen: a snapshot of
    // this room's call before the request is consumed means it was placed (the answer timeout
    // starts); a consumed request without one, or another call's snapshot, means dropped.
    bool _awaitingPlacedCall = false;

    // The view.
    AppBar *_appBar = nullptr;
    QToolButton *_outboundAction = nullptr;
    QWidget *_phoneHint = nullptr;
    CallingBanner *_callingBanner = nullptr;
    ParticipantBar *_participantBar = nullptr;
    QWidget *_messageArea = nullptr;
    QStackedWidget *_messageBody = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_errorPanel = nullptr;
    QLabel *_errorText = nullptr;
    QWidget *_emptyView = nullptr;
    MessageListView *_messageList = nullptr;
    MessageRowDelegate *_rowDelegate = nullptr;
    JumpToBottomButton *_jumpButton = nullptr;
    QWidget *_composerPlace = nullptr;
    MessageComposer *_composer = nullptr;
};
