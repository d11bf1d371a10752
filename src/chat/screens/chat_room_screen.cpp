/*
 * Builds and runs the conversation screen for one chat room. The constructor reads whether the
 * phone hint was dismissed, builds the widget column, then `_start` wires the application state,
 * scrolling, the unconfirmed-send timer and the call-state notifiers and launches the asynchronous
 * initialization. The message area is a stacked widget that `_showMessageBody` switches from
 * `_loading`, `_error` and the model's row count, and model resets, insertions and removals run it
 * again. Pages opened from the app bar go through the Navigator, and the value each page returns
 * decides whether the room, its members or its messages are fetched again.
 */
#include "chat/screens/chat_room_screen.h"

#include "chat/realtime/reverb_service.h"
#include "chat/screens/chat_room_settings_screen.h"
#include "chat/screens/jump_to_bottom_button.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/participant_bar.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/calling_banner.h"
#include "sip/outgoing_call_request.h"
#include "sip/room_call_ui_state.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/app_bar.h"
#include "widgets/centred_label.h"
#include "widgets/icon_label.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Gap in points between the jump button and the message area's right and bottom edges; see
// `_placeJumpButton` for the resulting position.
constexpr int jumpButtonMargin = 16;

// A full-width strip of one tint with its icons, its text and whatever follows.
QWidget *tintedStrip(const QString &name, const QColor &tint, QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(name);
    // A plain QWidget paints its style-sheet background only with this attribute set.
    strip->setAttribute(Qt::WA_StyledBackground);
    // The rule is scoped to the strip's object name, so the labels and buttons inside it do not
    // take the tint as their own background.
    strip->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(name, tint.name()));
    // The row is installed as the strip's layout; callers get it back through `strip->layout()`
    // and cast it to a QHBoxLayout.
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(8);
    return strip;
}

QLabel *stripText(const QString &text, const QString &name, const QColor &ink, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text, so the label never reads its text as rich text; the transparent background lets
    // the strip's tint show through.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(
            QStringLiteral("background: transparent; color: %1; font-size: 13px;").arg(ink.name()));
    return label;
}

void logPreferenceFailure(const PreferencesError &error)
{
    // The tag names `_dismissPhoneHint`, the only caller, and the store's own message goes along
    // as detail.
    DebugLogger::instance().log(
            QStringLiteral("ChatRoomScreen._dismissPhoneHint: 設定を保存できませんでした"),
            QString::fromUtf8(error.what()));
}

} // namespace

// Delegates with default Options, so both constructors share one build path.
ChatRoomScreen::ChatRoomScreen(ChatRoom room, QWidget *parent)
    : ChatRoomScreen(std::move(room), Options(), parent)
{ }

// The two waits are seeded from `_options`, which the class declares before them, so it is already
// set when they read it.
ChatRoomScreen::ChatRoomScreen(ChatRoom room, Options options, QWidget *parent)
    : QWidget(parent),
      _room(std::move(room)),
      _options(std::move(options)),
      _messages(new MessageListModel(this)),
      _unconfirmedCheckWait(_options.unconfirmedCheck),
      _confPollInterval(_options.conferencePoll)
{
    setObjectName(QStringLiteral("ChatRoomScreen"));
    // Read before the first paint, so that a dismissed hint never flashes up.
    _loadPhoneHintDismissed();
    // The layout has to exist before `_start`, which connects to `_messageList` and to the widgets
    // the layout creates.
    _buildLayout();
    _start();
}

ChatRoomScreen::~ChatRoomScreen()
{
    // In the order things were started: the lifecycle, the realtime connection, the scroll
    // listener.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    // The call-state notifiers are application-wide and outlive the screen; disconnecting them in
    // the body keeps their signals from reaching it while its members are torn down.
    QObject::disconnect(&RoomCallUiState::notifier(), nullptr, this, nullptr);
    QObject::disconnect(&OutgoingCallRequest::notifier(), nullptr, this, nullptr);
    // Gone while shown: the mark held back goes out all the same.
    _sendHeldReadMark();
    // Only after the held read mark went out is the realtime connection dropped.
    _dropReverb();
    QObject::disconnect(_messageList, nullptr, this, nullptr);
}

ReverbService *ChatRoomScreen::realtime() const
{
    // The guarded pointer turns null once the service is destroyed, so callers get null rather
    // than a dangling pointer.
    return _reverb;
}

void ChatRoomScreen::_start()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &ChatRoomScreen::_onApplicationStateChanged);
    connect(_messageList, &MessageListView::scrolled, this, &ChatRoomScreen::_onScroll);
    _connectRowActions();
    // A single-shot timer: each change of `UnsettledSends` reschedules it through
    // `_scheduleUnconfirmedCheck`, and its timeout runs one check of the newest page.
    _unconfirmedCheck = new QTimer(this);
    _unconfirmedCheck->setObjectName(QStringLiteral("unconfirmedCheckTimer"));
    _unconfirmedCheck->setSingleShot(true);
    connect(_unconfirmedCheck, &QTimer::timeout, this, &ChatRoomScreen::_onUnconfirmedCheckDue);
    connect(&UnsettledSends::instance(), &UnsettledSends::changed, this,
            &ChatRoomScreen::_scheduleUnconfirmedCheck);
    // The composer's mention query follows the text field from here.
    runUnawaited(_initialize());
    // The room's conference presence, first at the slow period whatever the call state.
    _startConfPolling();
    connect(&RoomCallUiState::notifier(), &ChangeSignal::changed, this,
            &ChatRoomScreen::_onRoomCallUiChanged);
    connect(&OutgoingCallRequest::notifier(), &ChangeSignal::changed, this,
            &ChatRoomScreen::_onCallRequestChanged);
}

// Layout.

void ChatRoomScreen::_buildLayout()
{
    // Needed for the screen's own style-sheet background to paint.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
            QStringLiteral("#ChatRoomScreen { background: %1; }").arg(appTheme().beige.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Pointers are kept as each part is added, because `_applyRoom` below needs `_appBar`,
    // `_phoneHint` and `_outboundAction` to be set.
    column->addWidget(_appBar = _buildAppBar());
    // The secret strip is built only for secret rooms, and no pointer to it is kept since nothing
    // changes it later.
    if (_room.isSecret())
        column->addWidget(_buildSecretBanner());
    // The hint is always built; `_applyRoom` decides whether it shows, so a room that gains or
    // loses its number can flip it without a rebuild.
    column->addWidget(_phoneHint = _buildPhoneNumberHintBanner());
    column->addWidget(_buildCallingBanner());
    column->addWidget(_buildParticipantBar());
    // Stretch factor 1 gives the message area all the height the other strips leave.
    column->addWidget(_messageArea = _buildMessageArea(), 1);
    column->addWidget(_composerPlace = _buildComposer());
    _applyRoom();
    // `_loading` starts true, so the first page shown is the spinner.
    _showMessageBody();
}

QToolButton *ChatRoomScreen::_barAction(const QString &name, LineIcon icon, const QString &tooltip)
{
    QToolButton *button = lineIconButton(name, icon, appTheme().navy, 22, nullptr);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // A 40 by 40 button with a 20px radius makes the hover background a full circle.
    button->setFixedSize(40, 40);
    button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 20px; }"
                           "QToolButton:hover { background: rgba(33, 58, 112, 20); }"));
    return button;
}

AppBar *ChatRoomScreen::_buildAppBar()
{
    // Actions are added in a fixed order: search, room call, outbound call, files, settings.
    auto *bar = new AppBar(_room.name(), this, this);
    const ConversationPages &pages = _options.pages;
    // Search, files and settings appear only when their page factory is set; room call and
    // outbound call are always built.
    if (pages.messageSearch) {
        QToolButton *search = _barAction(QStringLiteral("searchAction"), LineIcon::search,
                                         QStringLiteral("メッセージを検索"));
        connect(search, &QToolButton::clicked, this,
                [this] { runUnawaited(_openMessageSearch()); });
        bar->addAction(search);
    }
    QToolButton *roomCall = _barAction(QStringLiteral("roomCallAction"), LineIcon::group,
                                       QStringLiteral("みんなで通話"));
    connect(roomCall, &QToolButton::clicked, this, [this] { runUnawaited(_startRoomCall()); });
    bar->addAction(roomCall);
    // Kept as a member because `_applyRoom` shows it only while the room has a phone number.
    _outboundAction = _barAction(QStringLiteral("outboundCallAction"), LineIcon::phone,
                                 QStringLiteral("外線に発信"));
    connect(_outboundAction, &QToolButton::clicked, this,
            [this] { runUnawaited(_promptRoomOutboundCall()); });
    bar->addAction(_outboundAction);
    if (pages.roomFiles) {
        QToolButton *files = _barAction(QStringLiteral("filesAction"), LineIcon::folder,
                                        QStringLiteral("ファイル"));
        connect(files, &QToolButton::clicked, this, [this] { runUnawaited(_openRoomFiles()); });
        bar->addAction(files);
    }
    // Secret rooms get no settings action even when the settings page exists.
    if (pages.roomSettings && !_room.isSecret()) {
        QToolButton *settings = _barAction(QStringLiteral("settingsAction"), LineIcon::settings,
                                           QStringLiteral("ルーム設定"));
        connect(settings, &QToolButton::clicked, this,
                [this] { runUnawaited(_openRoomSettings()); });
        bar->addAction(settings);
    }
    return bar;
}

QWidget *ChatRoomScreen::_buildSecretBanner()
{
    QWidget *strip = tintedStrip(QStringLiteral("secretBanner"), Palette::secretTint, this);
    auto *row = static_cast<QHBoxLayout *>(strip->layout());
    // A sub-layout with no spacing puts the lock and the smaller bottom-aligned clock side by side
    // as one badge.
    auto *icons = new QHBoxLayout;
    icons->setSpacing(0);
    icons->addWidget(iconLabel(LineIcon::lock, Palette::secretInk, 16, strip));
    icons->addWidget(iconLabel(LineIcon::clock, Palette::secretInk, 12, strip), 0, Qt::AlignBottom);
    row->addLayout(icons);
    // Stretch 1 lets the text take the row's spare width and wrap in it.
    row->addWidget(stripText(QStringLiteral("シークレットDM：このやりとりは24時間で自動的に"
                                            "削除されます。"),
                             QStringLiteral("secretBannerText"), Palette::secretInk, strip),
                   1);
    return strip;
}

QWidget *ChatRoomScreen::_buildPhoneNumberHintBanner()
{
    QWidget *strip = tintedStrip(QStringLiteral("phoneHint"), Palette::greenTint, this);
    auto *row = static_cast<QHBoxLayout *>(strip->layout());
    row->addWidget(iconLabel(LineIcon::phone, Palette::green, 18, strip));
    row->addWidget(stripText(QStringLiteral("このルームに電話番号を設定すると、外線からの着信を"
                                            "ルームで受けられます。"),
                             QStringLiteral("phoneHintText"), Palette::green, strip),
                   1);
    auto *settings = new QPushButton(QStringLiteral("設定"), strip);
    settings->setObjectName(QStringLiteral("phoneHintSettings"));
    settings->setCursor(Qt::PointingHandCursor);
    settings->setFlat(true);
    settings->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold;"
                                           " border: none; padding: 4px 8px; background: none; }")
                                    .arg(Palette::green.name()));
    // The hint's settings button opens the same room settings page as the app bar action.
    connect(settings, &QPushButton::clicked, this, [this] { runUnawaited(_openRoomSettings()); });
    row->addWidget(settings);
    QToolButton *close = lineIconButton(QStringLiteral("phoneHintClose"), LineIcon::close,
                                        Palette::green, 16, strip);
    close->setToolTip(QStringLiteral("閉じる"));
    close->setAccessibleName(QStringLiteral("閉じる"));
    // Closing hides the hint and also stores the room as dismissed.
    connect(close, &QToolButton::clicked, this, &ChatRoomScreen::_dismissPhoneHint);
    row->addWidget(close);
    return strip;
}

QWidget *ChatRoomScreen::_buildCallingBanner()
{
    // Empty, it takes no room; the room's conference presence fills it.
    _callingBanner = new CallingBanner(
            {}, [this] { runUnawaited(_startRoomCall()); }, this);
    return _callingBanner;
}

QWidget *ChatRoomScreen::_buildParticipantBar()
{
    _participantBar = new ParticipantBar(this);
    // The click is connected either way, but without a participants page `_openParticipants`
    // returns at once.
    _participantBar->setClickable(bool(_options.pages.participants));
    connect(_participantBar, &ParticipantBar::clicked, this,
            [this] { runUnawaited(_openParticipants()); });
    return _participantBar;
}

QWidget *ChatRoomScreen::_buildErrorPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("messagesErrorView"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(iconLabel(LineIcon::errorCircle, appTheme().red, 44, panel), 0,
                      Qt::AlignHCenter);
    // Starts empty; `_showMessageBody` fills it from `_error` each time the panel is chosen.
    _errorText = centredLabel(QString(), QStringLiteral("messagesErrorText"),
                              QStringLiteral("color: %1;").arg(appTheme().bodyLarge.name()), panel);
    column->addWidget(_errorText);
    auto *retry = new QPushButton(lineIcon(LineIcon::refresh, Qt::white, 18),
                                  QStringLiteral("再読み込み"), panel);
    retry->setObjectName(QStringLiteral("messagesRetryButton"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] {
        // `_loading` is set before the load so the spinner replaces the error panel at once,
        // instead of the panel staying up for the whole wait.
        _loading = true;
        _showMessageBody();
        runUnawaited(_loadMessages());
    });
    column->addSpacing(4);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

QWidget *ChatRoomScreen::_buildMessageArea()
{
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("messageArea"));
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    _messageBody = new QStackedWidget(area);
    _messageBody->setObjectName(QStringLiteral("messageBody"));

    _loadingView = new QWidget(_messageBody);
    _loadingView->setObjectName(QStringLiteral("messagesLoadingView"));
    auto *loading = new QVBoxLayout(_loadingView);
    loading->addStretch(1);
    loading->addWidget(new ProgressRing(appTheme().navy, 28, _loadingView), 0, Qt::AlignHCenter);
    loading->addStretch(1);

    // Built before the other pages so that `_errorText` exists when the stack is filled.
    _errorPanel = _buildErrorPanel();
    _emptyView = centredLabel(
            QStringLiteral("メッセージはありません"), QStringLiteral("messagesEmptyView"),
            QStringLiteral("color: %1;").arg(Palette::greyText.name()), _messageBody);
    _messageList = new MessageListView(_messages, _messageBody);
    // `qobject_cast` yields null when the view's delegate is not a MessageRowDelegate, which is
    // why `_applyRoom` checks `_rowDelegate` before use.
    _rowDelegate = qobject_cast<MessageRowDelegate *>(_messageList->rowDelegate());
    // The stack holds four pages: spinner, error, empty text and list; `_showMessageBody` picks
    // one by widget, not by index.
    for (QWidget *page :
         {_loadingView, _errorPanel, _emptyView, static_cast<QWidget *>(_messageList)})
        _messageBody->addWidget(page);
    layout->addWidget(_messageBody);

    // Floating over the list's lower right corner, outside the layout.
    _jumpButton = new JumpToBottomButton(area);
    // Hidden until `_refreshJumpButton` shows it.
    _jumpButton->hide();
    connect(_jumpButton, &JumpToBottomButton::clicked, this, &ChatRoomScreen::_jumpToBottom);
    // A list that gains or loses its last message shows or leaves the empty text.
    connect(_messages, &QAbstractItemModel::modelReset, this, &ChatRoomScreen::_showMessageBody);
    connect(_messages, &QAbstractItemModel::rowsInserted, this, &ChatRoomScreen::_showMessageBody);
    connect(_messages, &QAbstractItemModel::rowsRemoved, this, &ChatRoomScreen::_showMessageBody);
    return area;
}

QWidget *ChatRoomScreen::_buildComposer()
{
    // The composer's place, under the messages: it holds the text field, the files to send and
    // the reply and edit banners once they are built.
    auto *place = new QWidget(this);
    place->setObjectName(QStringLiteral("composerPlace"));
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    MessageComposer::Conversation conversation;
    conversation.roomId = _room.id();
    conversation.messages = _messages;
    // The lambdas capture `this`, so the composer reads the current quota and user list each time
    // it asks, not the values from build time.
    conversation.storageQuota = [this] { return _storageQuota; };
    conversation.roomUsers = [this] { return _roomUsers; };
    _composer = new MessageComposer(std::move(conversation), place);
    // The composer asks for the scroll to the end, for instance after a send, and the screen
    // carries it out.
    connect(_composer, &MessageComposer::scrollToBottomRequested, this,
            &ChatRoomScreen::_scrollToBottom);
    layout->addWidget(_composer);
    return place;
}

void ChatRoomScreen::_showMessageBody()
{
    // Returns until the message area is built.
    if (!_messageBody)
        return;
    // Precedence: loading, then error, then an empty model, and otherwise the list.
    QWidget *shown = _messageList;
    if (_loading) {
        shown = _loadingView;
    } else if (_error) {
        _errorText->setText(*_error);
        shown = _errorPanel;
    } else if (_messages->count() == 0) {
        shown = _emptyView;
    }
    // The stack is switched only on a real change.
    if (_messageBody->currentWidget() != shown)
        _messageBody->setCurrentWidget(shown);
    // The pill belongs to the list; with any other page showing it is turned off, so after an
    // error while it showed, `_showJumpToBottom` becomes false and the button hides.
    if (shown != _messageList && _showJumpToBottom) {
        _showJumpToBottom = false;
        _refreshJumpButton();
    }
}

void ChatRoomScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The jump button sits outside any layout, so every resize must move it again by hand.
    _placeJumpButton();
}

void ChatRoomScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Covering or leaving the screen sends the read mark held back for a burst of live messages.
    _sendHeldReadMark();
}

void ChatRoomScreen::_placeJumpButton()
{
    if (!_jumpButton || !_messageArea)
        return;
    // Lower right corner of the message area: for a 400 by 600 area and a 48 by 48 button the
    // button moves to (336, 536).
    _jumpButton->move(_messageArea->width() - _jumpButton->width() - jumpButtonMargin,
                      _messageArea->height() - _jumpButton->height() - jumpButtonMargin);
    // Raised so it stays above the stacked pages it floats over.
    _jumpButton->raise();
}

void ChatRoomScreen::_refreshJumpButton()
{
    // The count is set before visibility, so the button never appears with a stale number.
    _jumpButton->setNewMessageCount(_newMessageCount);
    _jumpButton->setVisible(_showJumpToBottom);
    _placeJumpButton();
}

// Lifecycle.

void ChatRoomScreen::_onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        // `_paused` makes pause and resume each run once per transition; becoming active without a
        // pause before does nothing.
        if (_paused) {
            _paused = false;
            _onResumed();
        }
        return;
    }
    // Another window taking the focus is no pause; the window going away is.
    const QWindow *shown = window() ? window()->windowHandle() : nullptr;
    // Hidden or suspended always counts as away; inactive counts only when the window is minimized
    // or not visible. For example, the app being inactive with its window still shown leaves
    // polling running.
    const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended
            || (shown && (shown->visibility() == QWindow::Minimized || !shown->isVisible()));
    if (away && !_paused) {
        _paused = true;
        _onPaused();
    }
}

void ChatRoomScreen::_onPaused()
{
    // The realtime connection stays open.
    _stopConfPolling();
}

void ChatRoomScreen::_onResumed()
{
    // Reconnecting brings the realtime connection back and refetches what it missed, and polling
    // restarts at its own interval.
    runUnawaited(_reconnectReverb());
    _startConfPolling();
}

// Pages opened from here.

QCoro::Task<> ChatRoomScreen::_openRoomSettings()
{
    Navigator *navigator = Navigator::of(this);
    // No navigator or no settings page factory means nothing opens.
    if (!navigator || !_options.pages.roomSettings)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(_options.pages.roomSettings(_room)));
    // An empty result from `guardedStep` ends the step with nothing touched.
    if (!popped)
        co_return;
    const QVariant &result = *popped;
    // The settings page reporting the room deleted pops this screen too, since the room is gone.
    if (result.typeId() == QMetaType::QString
        && result.toString() == QLatin1String(ChatRoomSettingsScreen::deletedResult)) {
        Navigator::popPage(this);
        co_return;
    }
    // A true result means the settings changed, so the room is fetched again.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await _refreshRoom();
}

QCoro::Task<> ChatRoomScreen::_openParticipants()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !_options.pages.participants)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(_options.pages.participants(_room)));
    if (!popped)
        co_return;
    const QVariant &result = *popped;
    // A true result means the member list changed, so the users are loaded again.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await _loadRoomUsers();
}

QCoro::Task<> ChatRoomScreen::_openRoomFiles()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !_options.pages.roomFiles)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(_options.pages.roomFiles(_room)));
    if (!popped)
        co_return;
    const QVariant &result = *popped;
    // A file posted again from there is the newest message; the list stays as it is meanwhile.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await _loadMessages();
}

QCoro::Task<> ChatRoomScreen::_openMessageSearch()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !_options.pages.messageSearch)
        co_return;
    // The message found is not used: the conversation stays as it was.
    co_await navigator->push(_options.pages.messageSearch(_room));
}

QCoro::Task<> ChatRoomScreen::_refreshRoom()
{
    const std::optional<TaskOutcome<ChatRoom>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::enterRoom(_room.id())));
    if (!outcome)
        co_return;
    // A failed fetch is only logged, and the screen keeps its current room.
    if (outcome->failure) {
        DebugLogger::instance().log(
                QStringLiteral("ChatRoomScreen._refreshRoom: ルーム情報を取得できませんでした"),
                errorText(outcome->failure));
        co_return;
    }
    // An answer for another room id is ignored, so `_room` keeps its identity.
    if (outcome->value->id() != _room.id())
        co_return;
    _room = *outcome->value;
    _applyRoom();
}

void ChatRoomScreen::_applyRoom()
{
    _appBar->setTitle(_room.name());
    _phoneHint->setVisible(_showPhoneHint());
    _outboundAction->setVisible(_room.hasPhoneNumber());
    // Numbers in messages become tappable according to `_phoneLinkifyEnabled`, given to the
    // delegate when there is one.
    if (_rowDelegate)
        _rowDelegate->setLinkPhones(_phoneLinkifyEnabled());
}

// The phone-number hint.

bool ChatRoomScreen::_showPhoneHint() const
{
    // All four conditions must hold: the chat app variant, a non-secret room, no phone number, and
    // not dismissed.
    return AppVariant::current() == AppVariant::chat && !_room.isSecret() && !_room.hasPhoneNumber()
            && !_phoneHintDismissed;
}

void ChatRoomScreen::_loadPhoneHintDismissed()
{
    // Dismissed rooms are stored as decimal id strings in one list; a list that was never saved
    // reads as empty.
    const QStringList dismissed =
            PreferencesStore::getStringList(PreferenceKeys::chatPhoneHintDismissedRooms)
                    .value_or(QStringList());
    if (dismissed.contains(QString::number(_room.id())))
        _phoneHintDismissed = true;
}

void ChatRoomScreen::_dismissPhoneHint()
{
    // The flag and the hide come first, so the hint goes away even if saving fails.
    _phoneHintDismissed = true;
    _phoneHint->hide();
    QStringList dismissed =
            PreferencesStore::getStringList(PreferenceKeys::chatPhoneHintDismissedRooms)
                    .value_or(QStringList());
    const QString room = QString::number(_room.id());
    // A room already listed is not written a second time.
    if (dismissed.contains(room))
        return;
    dismissed.append(room);
    try {
        PreferencesStore::setStringList(PreferenceKeys::chatPhoneHintDismissedRooms, dismissed);
    } catch (const PreferencesError &error) {
        // The strip stays away for this visit; it shows again next time.
        logPreferenceFailure(error);
    }
}

void ChatRoomScreen::startReply(const Message &message)
{
    // Both entry points hand the message straight to the composer, which holds the reply and edit
    // state.
    _composer->startReply(message);
}

void ChatRoomScreen::startEdit(const Message &message)
{
    _composer->startEdit(message);
}
