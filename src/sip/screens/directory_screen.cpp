/*
 * Shows the directory as one of three stacked pages, a loading ring, an icon with a message, or a
 * scrolling list grouped by section, and _rebuild picks among them from _state. _init shows cached
 * entries first and then awaits _refresh, which replaces them with the repository's result. The
 * search field, the refresh button, wheel-at-top and each refresh all end in _rebuild, which
 * filters, groups and swaps in a freshly built list while keeping the scroll position. A tapped
 * tile either pops the picker page with its number or opens a bottom sheet whose choice requests a
 * call, or creates a chat room or DM and pushes its conversation page.
 */
#include "sip/screens/directory_screen.h"

#include "chat/models/dm_room.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/services/chat_api_service.h"
#include "sip/outgoing_call_request.h"
#include "sip/phone_screen_rules.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/brand_terms.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/clickable_row.h"
#include "widgets/elided_label.h"
#include "widgets/icon_label.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_ring.h"
#include "widgets/top_bar_marker.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int messageIconSize = 64;
constexpr int tileIconSize = 24;

QString greyStyle()
{
    return QStringLiteral("color: %1;").arg(appTheme().body.name());
}

// The header is a UTF-8 literal, turned into a QString where the section's header label is built.
struct Section
{
    DirectoryEntryType type;
    const char *header;
};

// The order of this array is the order of the sections in the list; an entry whose type appears
// here in no row is not listed at all.
const Section sections[] = {
        {DirectoryEntryType::member, "組織のユーザー（内線番号）"},
        {DirectoryEntryType::external, "社外連絡先"},
        {DirectoryEntryType::device, "端末の連絡帳"},
};

// Outside contacts, and any type value not handled above, get the person icon.
LineIcon tileIcon(DirectoryEntryType type)
{
    switch (type) {
    case DirectoryEntryType::member:
        return LineIcon::building;
    case DirectoryEntryType::device:
        return LineIcon::contactPhone;
    case DirectoryEntryType::external:
        break;
    }
    return LineIcon::person;
}

// The needle must already be lowercase; an absent field never matches, and "tan" matches a name
// "Tanaka" because the field is lowercased first.
bool containsSearch(const std::optional<QString> &field, const QString &needle)
{
    return field && field->toLower().contains(needle);
}

// An entry matches when any one of name, reading, subtitle or value contains the needle.
bool matchesSearch(const DirectoryEntry &entry, const QString &needle)
{
    return containsSearch(entry.name(), needle) || containsSearch(entry.kana(), needle)
            || containsSearch(entry.subtitle(), needle) || containsSearch(entry.value(), needle);
}

// Gives the log line "null" for an entry with no organisation user id.
QString memberText(const std::optional<qint64> &memberUserId)
{
    return memberUserId ? QString::number(*memberUserId) : QStringLiteral("null");
}

// The failure texts, built outside the coroutines that report them: non-ASCII literals inside
// coroutine bodies trip GCC 12.
void reportChatFailure(QWidget *screen, const std::optional<qint64> &memberUserId,
                       const std::exception_ptr &failure)
{
    DebugLogger::instance().log(QStringLiteral("DirectoryScreen: チャット開始に失敗 memberUserId=")
                                        + memberText(memberUserId),
                                errorText(failure));
    // The screen is null when the page was destroyed during the request: the failure is then only
    // logged.
    if (screen)
        showAppMessage(screen,
                       QStringLiteral("チャットを開始できませんでした: ")
                               + userFacingError(failure));
}

void reportDmFailure(QWidget *screen, qint64 userId, const std::exception_ptr &failure)
{
    DebugLogger::instance().log(QStringLiteral("DirectoryScreen: DM 開始に失敗 userId=")
                                        + QString::number(userId),
                                errorText(failure));
    if (screen)
        showAppMessage(screen,
                       QStringLiteral("DM を開始できませんでした: ") + userFacingError(failure));
}

// One row of the action sheet; a click closes the sheet with the row's action.
ClickableRow *sheetRow(LineIcon icon, const QString &text, int action)
{
    const AppTheme &theme = appTheme();
    auto *row = new ClickableRow;
    row->setObjectName(QStringLiteral("DirectorySheetAction"));
    row->setAccessibleName(text);
    row->setFixedHeight(52);
    row->setFocusPolicy(Qt::StrongFocus);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#DirectorySheetAction:hover,"
                                      " #DirectorySheetAction:focus"
                                      " { background: rgba(33, 58, 112, 20); }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(16);
    layout->addWidget(iconLabel(icon, theme.navy, tileIconSize));
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(theme.bodyLarge.name()));
    layout->addWidget(label, 1);
    // The row is the connection's context, so the connection goes with the row; the int given to
    // closeModal is what the sheet's caller receives as its choice.
    QObject::connect(row, &ClickableRow::clicked, row,
                     [row, action] { OverlayHost::closeModal(row, action); });
    return row;
}

// The sheet of what can be done with an entry: its name, then call, chat and (for an
// organisation user) secret DM.
QWidget *actionSheet(const DirectoryEntry &entry, int call, int chat, int secretDm)
{
    // The three ints are returned by the sheet's rows as they are, so the caller decides what each
    // means.
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("DirectoryActionSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#DirectoryActionSheet { background: white;"
                                        " border-top-left-radius: 16px;"
                                        " border-top-right-radius: 16px; }"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(4);
    auto *name = new ElidedLabel(entry.name());
    name->setObjectName(QStringLiteral("DirectorySheetName"));
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: bold;"
                                       " padding: 0 20px 8px 20px;")
                                .arg(appTheme().navy.name()));
    layout->addWidget(name);
    layout->addWidget(sheetRow(LineIcon::phone, QStringLiteral("発信"), call));
    layout->addWidget(sheetRow(LineIcon::chatBubble, QStringLiteral("新規ルームでチャット"), chat));
    // The secret DM row appears only for an entry with an organisation user id, the same condition
    // _startDm checks before doing anything.
    if (entry.memberUserId())
        layout->addWidget(sheetRow(LineIcon::lock, QStringLiteral("シークレットDM"), secretDm));
    return sheet;
}

// An entry's row: a focusable row that Enter or Space chooses like a click.
class EntryTile : public ClickableRow
{
public:
    EntryTile() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return, keypad Enter and Space choose the tile as a click does; every other key goes to
        // the base class, so Tab still moves the focus.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            Q_EMIT clicked();
            return;
        }
        ClickableRow::keyPressEvent(event);
    }
};

} // namespace

// Minutes are the finest unit, in 24-hour time, so two rooms started within the same minute get
// the same name.
QString newRoomNameFromDate(const QDateTime &date)
{
    return QStringLiteral("新規ルーム-") + date.toString(QStringLiteral("yyyy-MM-dd-HH:mm"));
}

// Both must hold: the entry's kind is external and its value passes isDomesticNumber.
bool DirectoryScreen::isExternalDialable(const DirectoryEntry &entry)
{
    return entry.kind() == DialKind::external && isDomesticNumber(entry.value());
}

DirectoryScreen::DirectoryScreen(bool pickMode, QWidget *parent)
    : QWidget(parent),
      _pickMode(pickMode),
      _search(new QLineEdit),
      _body(new QStackedWidget),
      _loadingPage(new QWidget),
      _messagePage(new QWidget),
      _messageIcon(new QLabel),
      _messageText(new QLabel),
      _list(new QScrollArea)
{
    const AppTheme &theme = appTheme();
    setObjectName(QStringLiteral("DirectoryScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DirectoryScreen { background: %1; }").arg(theme.beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The picker has its own title; the bar gets this screen twice, as it shows in its
    // constructor.
    auto *bar = new AppBar(pickMode ? QStringLiteral("連絡帳から選択") : QStringLiteral("連絡帳"),
                           this, this);
    auto *refresh = lineIconButton(QStringLiteral("DirectoryRefresh"), LineIcon::refresh,
                                   theme.navy, 22, nullptr);
    refresh->setToolTip(QStringLiteral("更新"));
    refresh->setAccessibleName(QStringLiteral("更新"));
    // The refresh runs without being awaited, so the button stays usable while it is in flight.
    connect(refresh, &QToolButton::clicked, this, [this] { runUnawaited(_refresh()); });
    bar->addAction(refresh);
    layout->addWidget(bar);

    auto *searchBox = new QWidget;
    searchBox->setObjectName(QStringLiteral("DirectorySearchBox"));
    // Message banners keep below the search field, and the list makes room for them.
    searchBox->setProperty(topBarMarkerProperty, true);
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(12, 10, 12, 10);
    _search->setObjectName(QStringLiteral("DirectorySearch"));
    _search->setPlaceholderText(QStringLiteral("名前・番号・部署で検索"));
    _search->setClearButtonEnabled(true);
    _search->addAction(lineIcon(LineIcon::search, theme.body, 18), QLineEdit::LeadingPosition);
    _search->setMinimumHeight(40);
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid"
                                          " #D8CFBD; border-radius: 8px; padding: 0 8px; }"
                                          " QLineEdit:focus { border-color: %1; }")
                                   .arg(theme.navy.name()));
    // Each keystroke stores the text and rebuilds the list at once; no network is involved, only
    // the entries already held.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state.searchText = text;
        _rebuild();
    });
    searchLayout->addWidget(_search);
    layout->addWidget(searchBox);

    auto *loadingLayout = new QVBoxLayout(_loadingPage);
    loadingLayout->addStretch(1);
    auto *ring = new ProgressRing(theme.navy, 32);
    ring->setObjectName(QStringLiteral("DirectoryLoading"));
    loadingLayout->addWidget(ring, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);

    auto *messageLayout = new QVBoxLayout(_messagePage);
    messageLayout->setContentsMargins(32, 0, 32, 0);
    messageLayout->setSpacing(12);
    messageLayout->addStretch(1);
    _messageIcon->setObjectName(QStringLiteral("DirectoryMessageIcon"));
    _messageIcon->setFixedSize(messageIconSize, messageIconSize);
    messageLayout->addWidget(_messageIcon, 0, Qt::AlignHCenter);
    _messageText->setObjectName(QStringLiteral("DirectoryMessage"));
    _messageText->setWordWrap(true);
    _messageText->setAlignment(Qt::AlignCenter);
    _messageText->setStyleSheet(greyStyle() + QStringLiteral(" font-size: 15px;"));
    messageLayout->addWidget(_messageText);
    messageLayout->addStretch(1);

    _list->setObjectName(QStringLiteral("DirectoryList"));
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    // Wheel events on the viewport reach eventFilter below, which turns scrolling up at the top
    // into a refresh.
    _list->viewport()->installEventFilter(this);

    // The order of the three pages does not matter: _rebuild always chooses a page by widget,
    // never by index.
    _body->addWidget(_loadingPage);
    _body->addWidget(_messagePage);
    _body->addWidget(_list);
    makesRoomForAppMessages(_body);
    layout->addWidget(_body, 1);

    // _state.loading starts true, so this first rebuild shows the ring until _init has looked at
    // the cache.
    _rebuild();
    runUnawaited(_init());
}

// Scrolling up past the top of the list asks for a refresh, as pulling a list down does.
bool DirectoryScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QScrollBar *bar = _list->verticalScrollBar();
        // A positive y delta is a scroll up; it refreshes only when the bar is at its minimum and
        // no refresh is already running.
        if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum() && !_state.refreshing)
            runUnawaited(_refresh());
    }
    // The event is passed on, so the filter never swallows the wheel: the list still scrolls as
    // usual.
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> DirectoryScreen::_init()
{
    // The ring shows only when the cache is empty; with cached entries the list shows at once
    // while the refresh below runs.
    const QList<DirectoryEntry> cached = DirectoryRepository::loadCached();
    _state.entries = cached;
    _state.loading = cached.isEmpty();
    _rebuild();
    co_await _refresh();
}

QCoro::Task<> DirectoryScreen::_refresh()
{
    // Set before the await, so that wheel events during the request do not start a second refresh.
    _state.refreshing = true;
    const std::optional<DirectorySyncOutcome> outcome =
            co_await guardedStep(this, DirectoryRepository::refresh());
    // An empty result ends the refresh here, leaving entries, status and page as they were.
    if (!outcome)
        co_return;
    _state.refreshing = false;
    // The repository's entries replace the list whole, and its status is kept so that an empty
    // result can say why it is empty.
    _state.entries = outcome->entries;
    _state.lastStatus = outcome->status;
    _state.loading = false;
    _rebuild();
}

QList<DirectoryEntry> DirectoryScreen::_filtered() const
{
    // Trimmed and lowercased once per rebuild; a search of only spaces counts as no search and
    // lists everything.
    const QString needle = _state.searchText.trimmed().toLower();
    QList<DirectoryEntry> result;
    for (const DirectoryEntry &entry : _state.entries) {
        // The picker drops every entry that cannot be dialled before the search is applied, so a
        // search never brings one back.
        if (_pickMode && !isExternalDialable(entry))
            continue;
        if (!needle.isEmpty() && !matchesSearch(entry, needle))
            continue;
        result.append(entry);
    }
    return result;
}

void DirectoryScreen::_showMessage(LineIcon icon, const QString &text)
{
    _messageIcon->setPixmap(lineIconPixmap(icon, appTheme().body, messageIconSize));
    _messageText->setText(text);
    _body->setCurrentWidget(_messagePage);
}

void DirectoryScreen::_rebuild()
{
    // The cases are checked in order: still loading; no entries at all; entries but none left
    // after filtering; otherwise the list.
    if (_state.loading) {
        _body->setCurrentWidget(_loadingPage);
        return;
    }
    if (_state.entries.isEmpty()) {
        // lastStatus is empty before the first refresh returns, which compares unequal and gives
        // the plain no-contacts message.
        if (_state.lastStatus == DirectorySyncStatus::unauthenticated)
            _showMessage(LineIcon::login,
                         BrandTerms::current().userLabel()
                                 + QStringLiteral("でログインすると連絡帳を表示できます"));
        else
            _showMessage(LineIcon::contacts,
                         QStringLiteral("連絡帳に表示できる連絡先がありません"));
        return;
    }
    const QList<DirectoryEntry> shown = _filtered();
    if (shown.isEmpty()) {
        // In the picker with no search the cause is that nothing is dialable; with a search, or
        // outside the picker, it is that nothing matched.
        if (_pickMode && _state.searchText.trimmed().isEmpty())
            _showMessage(LineIcon::phoneOff,
                         QStringLiteral("発信できる外線番号の連絡先がありません"));
        else
            _showMessage(LineIcon::searchOff, QStringLiteral("一致する連絡先がありません"));
        return;
    }

    // The scroll position is read before the old content goes and set again after the new content
    // is in, so a rebuild per keystroke does not jump to the top.
    const int scrolled = _list->verticalScrollBar()->value();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("DirectoryRows"));
    content->setStyleSheet(QStringLiteral("#DirectoryRows { background: white; }"));
    // _rows always points at the layout of the content built by the latest rebuild.
    _rows = new QVBoxLayout(content);
    _rows->setContentsMargins(0, 0, 0, 8);
    _rows->setSpacing(0);
    for (const Section &section : sections) {
        QList<DirectoryEntry> members;
        // Filtering keeps the entries' own order, so within a section entries appear as the
        // repository gave them.
        for (const DirectoryEntry &entry : shown) {
            if (entry.type() == section.type)
                members.append(entry);
        }
        if (members.isEmpty())
            continue;
        auto *header = new QLabel(QString::fromUtf8(section.header));
        header->setObjectName(QStringLiteral("DirectorySectionHeader"));
        header->setStyleSheet(greyStyle()
                              + QStringLiteral(" font-size: 12px; padding: 14px 16px 4px 16px;"));
        _rows->addWidget(header);
        for (const DirectoryEntry &entry : members)
            _rows->addWidget(_buildTile(entry));
    }
    _rows->addStretch(1);
    // The previous content, with its tiles and their connections, is deleted before the new one is
    // set; on the first build there is none and the delete does nothing.
    delete _list->takeWidget();
    _list->setWidget(content);
    // If the new list is shorter, the scroll bar clamps the old value to its new maximum.
    _list->verticalScrollBar()->setValue(scrolled);
    _body->setCurrentWidget(_list);
}

QWidget *DirectoryScreen::_buildTile(const DirectoryEntry &entry)
{
    const AppTheme &theme = appTheme();
    auto *tile = new EntryTile;
    tile->setObjectName(QStringLiteral("DirectoryEntryTile"));
    tile->setAccessibleName(entry.name());
    tile->setMinimumHeight(60);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#DirectoryEntryTile:hover, #DirectoryEntryTile:focus"
                                       " { background: rgba(33, 58, 112, 20); }"));
    auto *layout = new QHBoxLayout(tile);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    layout->addWidget(iconLabel(tileIcon(entry.type()), theme.navy, tileIconSize));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(entry.name());
    title->setObjectName(QStringLiteral("DirectoryEntryName"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(theme.bodyLarge.name()));
    texts->addWidget(title);
    // Without a subtitle the second line repeats the entry's value.
    auto *subtitle = new ElidedLabel(entry.subtitle().value_or(entry.value()));
    subtitle->setObjectName(QStringLiteral("DirectoryEntrySubtitle"));
    subtitle->setStyleSheet(greyStyle() + QStringLiteral(" font-size: 12px;"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    // One line, cut with an ellipsis when the tile is too narrow for it (the name gives way
    // first), so that no number widens the window.
    auto *value = new ElidedLabel(entry.value());
    value->setObjectName(QStringLiteral("DirectoryEntryValue"));
    value->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(theme.navy.name()));
    layout->addWidget(value);
    // The entry is captured by value, so the tap still works on its copy after a rebuild has
    // deleted the tile.
    connect(tile, &ClickableRow::clicked, this,
            [this, entry] { runUnawaited(_onEntryTap(entry)); });
    return tile;
}

QCoro::Task<> DirectoryScreen::_onEntryTap(DirectoryEntry entry)
{
    if (_pickMode) {
        // The picker closes with the entry's number as its result; no sheet is shown.
        Navigator::popPage(this, entry.value());
        co_return;
    }
    OverlayHost *host = OverlayHost::of(this);
    // Without an overlay host there is nowhere to show the sheet, and the tap does nothing.
    if (!host)
        co_return;
    QWidget *sheet =
            actionSheet(entry, int(Action::call), int(Action::chat), int(Action::secretDm));
    const std::optional<QVariant> choice = co_await guardedStep(this, host->showBottomSheet(sheet));
    // No result from the guarded step, or an invalid choice such as a sheet closed without
    // choosing a row, ends the tap.
    if (!choice || !choice->isValid())
        co_return;
    // The int from the sheet row is turned back into the Action it was made from in actionSheet.
    switch (Action(choice->toInt())) {
    case Action::call: {
        OutgoingCallTarget target;
        target.number = entry.value();
        target.name = entry.name();
        OutgoingCallRequest::request(target);
        break;
    }
    case Action::chat:
        co_await _startChat(entry);
        break;
    case Action::secretDm:
        co_await _startDm(entry);
        break;
    }
}

QCoro::Task<> DirectoryScreen::_startChat(DirectoryEntry entry)
{
    // The screen may be destroyed while the requests are awaited, so this pointer is checked
    // before the page is used again.
    QPointer<DirectoryScreen> self(this);
    const std::optional<qint64> memberUserId = entry.memberUserId();
    std::exception_ptr failure;
    try {
        const QString name = newRoomNameFromDate(QDateTime::currentDateTime());
        const ChatRoom room = co_await ChatApiService::createRoom(name);
        // An organisation user is added to the new room by id; anyone else is invited by the
        // entry's value, the email or phone number.
        if (memberUserId)
            co_await ChatApiService::addUserToRoom(room.id(), *memberUserId);
        else
            co_await ChatApiService::inviteByEmailOrPhone(room.id(), entry.value());
        // If the screen went away after the room was made, nothing is opened and nothing is
        // reported.
        if (!self)
            co_return;
        runUnawaited(_openConversationPage(new ChatRoomScreen(room)));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of any of the awaited requests ends up here; if the screen has gone, the failure
    // is only logged.
    reportChatFailure(self.data(), memberUserId, failure);
}

QCoro::Task<> DirectoryScreen::_startDm(DirectoryEntry entry)
{
    const std::optional<qint64> memberUserId = entry.memberUserId();
    // Only an organisation user can get a DM; other entries return at once.
    if (!memberUserId)
        co_return;
    QPointer<DirectoryScreen> self(this);
    std::exception_ptr failure;
    try {
        const DmRoom dm = co_await ChatApiService::startDm(*memberUserId);
        if (!self)
            co_return;
        runUnawaited(_openConversationPage(new ChatRoomScreen(dm.toChatRoom())));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reports with the user id that was sent, with the same rule for a screen that has gone.
    reportDmFailure(self.data(), *memberUserId, failure);
}

QCoro::Task<> DirectoryScreen::_openConversationPage(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    // With no navigator nothing takes the page, so it is deleted here.
    if (!navigator) {
        delete page;
        co_return;
    }
    co_await navigator->push(page);
}
