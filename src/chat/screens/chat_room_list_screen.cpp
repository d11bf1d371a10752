/*
 * Builds the chat screen's two tabs, rooms and secret DMs, each a stacked body that switches
 * between a progress ring, an error panel with a retry button, an empty notice and a row list.
 * Rooms come from ChatApiService through _reloadRooms into _rooms; _showRoomsBody then filters
 * them by the build's flavour and sorts them by the chosen mode before handing rows to the
 * RoomListView. DMs pass through _reloadDms and _showDmsBody, where the request state always
 * decides what the tab shows. Each reload bumps a serial, so only the newest request sets its
 * tab's state. A poll timer re-fetches rooms silently, and closing a conversation opened here
 * reloads its tab.
 */
#include "chat/screens/chat_room_list_screen.h"

#include "chat/screens/chat_room_screen.h"
#include "chat/screens/room_list_row.h"
#include "chat/screens/room_list_view.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/read_marks.h"
#include "onboarding/chat_onboarding_card.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/centred_label.h"
#include "widgets/guarded_step_message.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"
#include "widgets/top_bar_marker.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fixed row heights for the two RoomListViews: 76 px per room row and 68 px per DM row.
constexpr int roomRowHeight = 76;
constexpr int dmRowHeight = 68;
// Serves as both the side and, halved, the corner radius of the floating create button, so the 56
// px square is drawn as a circle of radius 28.
constexpr int createButtonSize = 56;
// How long the list waits for a closed conversation's read marks before it reloads anyway.
constexpr std::chrono::milliseconds readMarkWait{3'000};

// Texts used inside coroutines, where non-ASCII literals are kept out of the bodies.
QString roomListContext()
{
    // Passed to userFacingError as the context for both room and DM load failures.
    return QStringLiteral("chat.roomList");
}
QString createdMessage()
{
    return QStringLiteral("ルームを作成しました");
}
QString createFailedPrefix()
{
    return QStringLiteral("作成失敗: ");
}

QWidget *centredProgress(QWidget *parent)
{
    // The stretches above and below keep the 28 px ring in the vertical middle of whatever height
    // the stacked body gives it.
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("ProgressView"));
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(new ProgressRing(appTheme().navy, 28, box), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

// Draws the icon at half the disc's size, and rounds the square label with a radius of half its
// side. For example, size 72 gives a 36 px icon on a 72 px circle with radius 36.
QLabel *iconDisc(LineIcon icon, const QColor &color, const QColor &disc, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(lineIconPixmap(icon, color, size / 2));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    // HexArgb keeps the disc colour's alpha, which QColor::name() in its default form drops, so
    // translucent tints such as navyTint(0.08) stay faint.
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                 .arg(disc.name(QColor::HexArgb))
                                 .arg(size / 2));
    return label;
}

QColor navyTint(qreal opacity)
{
    // Takes a copy of the theme's navy, so setting its alpha leaves the theme colour unchanged.
    QColor tint = appTheme().navy;
    tint.setAlphaF(opacity);
    return tint;
}

// The create dialog: one field, focused at once, and "キャンセル" / "作成"; "作成" answers the
// name trimmed of its blanks. Enter in the field submits nothing.
AppDialog *createRoomDialog()
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("createRoomName"));
    field->setPlaceholderText(QStringLiteral("ルーム名を入力"));
    // As wide as the dialog's body: a width of its own beyond that would be cut off.
    field->setStyleSheet(QStringLiteral(
            "QLineEdit { background: #F4F1EA; border-radius: 8px; padding: 6px 10px; }"));
    AppDialogButton create(QStringLiteral("作成"), QVariant());
    // The result is read from the field when the button is pressed. "キャンセル" answers an empty
    // QVariant, whose toString() is an empty name that the caller drops, just like a name made
    // only of blanks.
    create.resultOf = [field] { return QVariant(field->text().trimmed()); };
    auto *dialog =
            new AppDialog(QStringLiteral("ルーム作成"), field,
                          {AppDialogButton(QStringLiteral("キャンセル"), QVariant()), create});
    // Deferred to the event loop so that focus is set once the dialog has been built and shown.
    // With the field as context, the call is dropped if the field is gone first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return dialog;
}

} // namespace

QList<ChatRoom> sortRoomsForDisplay(const QList<ChatRoom> &rooms, RoomSortMode mode)
{
    if (mode == RoomSortMode::recency)
        return rooms;
    // Each room's lower-cased name once; a stable sort keeps equal names in the given order.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(rooms.size());
    for (qsizetype i = 0; i < rooms.size(); ++i)
        keys.append({rooms.at(i).name().toLower(), i});
    // Lower-casing once per room, rather than once per comparison, keeps the cost linear in the
    // room count. Example: names "beta", "Alpha", "alpha" give keys beta/0, alpha/1, alpha/2,
    // which sort to alpha/1, alpha/2, beta/0, so the result is Alpha, alpha, beta.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ChatRoom> sorted;
    sorted.reserve(rooms.size());
    for (const auto &key : keys)
        sorted.append(rooms.at(key.second));
    return sorted;
}

bool roomVisibleInFlavor(const QString &flavor, AppVariant::Value variant)
{
    // An exact, case-sensitive match against the variant's name: a flavour differing only in case
    // is not listed.
    return flavor == AppVariant::name(variant);
}

bool roomShowsPhoneBadge(bool hasPhoneNumber, AppVariant::Value variant)
{
    return hasPhoneNumber && variant == AppVariant::chat;
}

QList<ChatRoom> roomsForDisplay(const QList<ChatRoom> &rooms, RoomSortMode mode,
                                AppVariant::Value variant)
{
    // Filtering runs before sorting, so the name sort sees only the visible rooms, and recency
    // keeps the hub's relative order of those that remain.
    QList<ChatRoom> visible;
    for (const ChatRoom &room : rooms) {
        if (roomVisibleInFlavor(room.flavor(), variant))
            visible.append(room);
    }
    return sortRoomsForDisplay(visible, mode);
}

ChatRoomListScreen::ChatRoomListScreen(QWidget *parent)
    : ChatRoomListScreen(defaultPollInterval, parent)
{ }

ChatRoomListScreen::ChatRoomListScreen(std::chrono::milliseconds pollInterval, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatRoomListScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTopBar());
    // The onboarding card exists only in the chat variant. Elsewhere _onboarding stays null, which
    // _storeRooms checks before touching it.
    if (AppVariant::current() == AppVariant::chat) {
        _onboarding = new ChatOnboardingCard(
                false, [this] { runUnawaited(_showCreateRoomDialog()); }, this);
        // Until a list has loaded nobody knows whether the user has rooms: a list that failed
        // must not invite the user to create rooms they already have.
        _onboarding->hide();
        layout->addWidget(_onboarding);
    }
    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("RoomListPages"));
    // A message (a refresh or a creation that failed) does not hide the first room.
    makesRoomForAppMessages(_pages);
    // The pages are added in the same order as the tabs (rooms at index 0, DMs at 1, matching the
    // Tab enum), so _onTabChanged can pass a tab index straight to setCurrentIndex.
    _pages->addWidget(_buildRoomsPage());
    _pages->addWidget(_buildDmsPage());
    layout->addWidget(_pages, 1);

    // A child of the screen but not of its layout: it floats over the pages, and
    // _placeCreateButton moves it on every resize.
    _createButton = new QToolButton(this);
    _createButton->setObjectName(QStringLiteral("createRoomButton"));
    _createButton->setIcon(lineIcon(LineIcon::plus, Qt::white, 26));
    _createButton->setIconSize(QSize(26, 26));
    _createButton->setToolTip(QStringLiteral("ルームを作成"));
    _createButton->setAccessibleName(QStringLiteral("ルームを作成"));
    _createButton->setCursor(Qt::PointingHandCursor);
    _createButton->setFixedSize(createButtonSize, createButtonSize);
    _createButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                                " border-radius: %2px; }"
                                                "QToolButton:pressed { background: %3; }")
                                         .arg(appTheme().navy.name())
                                         .arg(createButtonSize / 2)
                                         .arg(appTheme().navy.darker(130).name()));
    connect(_createButton, &QToolButton::clicked, this,
            [this] { runUnawaited(_showCreateRoomDialog()); });

    auto *refresh = new QAction(this);
    refresh->setShortcut(QKeySequence::Refresh);
    // With this context the shortcut fires only while focus is inside this screen or one of its
    // children, so other screens' shortcuts are not taken over.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, &ChatRoomListScreen::_refreshCurrentTab);
    addAction(refresh);

    // Runs after _buildTopBar, since _markSortChoice walks the sort menu's actions, and before the
    // first loads, so the first list is already shown in the stored order.
    _loadSortMode();
    // The phone screen asks for the rooms at the same moment: one request serves both.
    runUnawaited(_reloadRoomsQuietly(true));
    runUnawaited(_reloadDmsQuietly());
    _pollTimer.setObjectName(QStringLiteral("roomPollTimer"));
    _pollTimer.setParent(this);
    // The timer repeats every pollInterval. Each tick calls _silentReloadRooms, which itself skips
    // the fetch unless the rooms tab is current and a list is stored.
    _pollTimer.setInterval(pollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { runUnawaited(_silentReloadRooms()); });
    _startUnreadPolling();
}

ChatRoomListScreen::~ChatRoomListScreen()
{
    // Stopped first, so no further tick can start a reload while the screen is being torn down.
    _pollTimer.stop();
}

QWidget *ChatRoomListScreen::_buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("RoomListTopBar"));
    // Banners keep below its tabs and buttons.
    bar->setProperty(topBarMarkerProperty, true);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
            QStringLiteral("#RoomListTopBar { background: %1; }").arg(appTheme().beige.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 0);
    row->setSpacing(4);

    _tabs = new QTabBar(bar);
    _tabs->setObjectName(QStringLiteral("RoomListTabs"));
    _tabs->addTab(QStringLiteral("ルーム"));
    _tabs->addTab(QStringLiteral("DM"));
    // Tabs keep the width of their text; the stretch after them keeps them to the left and pushes
    // the tool buttons to the right.
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    _tabs->setDrawBase(false);
    _tabs->setCursor(Qt::PointingHandCursor);
    _tabs->setStyleSheet(
            QStringLiteral("QTabBar::tab { background: transparent; color: %1; border: none;"
                           " padding: 10px 16px; font-size: 15px; font-weight: bold;"
                           " border-bottom: 3px solid transparent; }"
                           "QTabBar::tab:selected { color: %2; border-bottom-color: %2; }")
                    .arg(appTheme().body.name(), appTheme().navy.name()));
    connect(_tabs, &QTabBar::currentChanged, this, &ChatRoomListScreen::_onTabChanged);
    row->addWidget(_tabs, 0, Qt::AlignBottom);
    row->addStretch(1);

    // Shared by the refresh and sort buttons. The menu indicator is hidden so the sort button
    // shows only its icon.
    const QString toolStyle =
            QStringLiteral("QToolButton { border: none; border-radius: 18px; padding: 6px; }"
                           "QToolButton:hover { background: %1; }"
                           "QToolButton::menu-indicator { image: none; }")
                    .arg(navyTint(0.08).name(QColor::HexArgb));
    _refreshButton = new QToolButton(bar);
    _refreshButton->setObjectName(QStringLiteral("refreshButton"));
    _refreshButton->setIcon(lineIcon(LineIcon::refresh, appTheme().navy, 22));
    _refreshButton->setIconSize(QSize(22, 22));
    _refreshButton->setToolTip(QStringLiteral("再読み込み"));
    _refreshButton->setAccessibleName(QStringLiteral("再読み込み"));
    _refreshButton->setStyleSheet(toolStyle);
    connect(_refreshButton, &QToolButton::clicked, this, &ChatRoomListScreen::_refreshCurrentTab);
    row->addWidget(_refreshButton);

    _sortButton = new QToolButton(bar);
    _sortButton->setObjectName(QStringLiteral("sortButton"));
    _sortButton->setIcon(lineIcon(LineIcon::sort, appTheme().navy, 22));
    _sortButton->setIconSize(QSize(22, 22));
    _sortButton->setToolTip(QStringLiteral("並び替え"));
    _sortButton->setAccessibleName(QStringLiteral("並び替え"));
    _sortButton->setStyleSheet(toolStyle);
    // InstantPopup opens the menu on any click; the button has no action of its own.
    _sortButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(_sortButton);
    menu->setObjectName(QStringLiteral("sortMenu"));
    // QActionGroup is exclusive by default, so checking one order unchecks the other.
    auto *choices = new QActionGroup(menu);
    const std::pair<RoomSortMode, QString> entries[] = {
            {RoomSortMode::recency, QStringLiteral("最終メッセージが新しい順")},
            {RoomSortMode::name, QStringLiteral("名前順")},
    };
    for (const auto &[mode, label] : entries) {
        QAction *action = menu->addAction(label);
        action->setCheckable(true);
        // Holds the mode's name, which _markSortChoice compares with the current mode's name to
        // pick the action to check.
        action->setData(roomSortModeName(mode));
        choices->addAction(action);
        // A structured binding cannot be captured by name before C++20, so the mode is copied into
        // an init-capture.
        connect(action, &QAction::triggered, this, [this, mode = mode] { _setSortMode(mode); });
    }
    _sortButton->setMenu(menu);
    row->addWidget(_sortButton);
    return bar;
}

// The prefix names the objects (for example roomsErrorView, roomsErrorText, roomsRetryButton) and
// chooses which label pointer is kept: "rooms" sets _roomsErrorText, and any other prefix sets
// _dmsErrorText. The text label starts empty; _showRoomsBody or _showDmsBody fills it from the
// stored error each time the panel is shown.
QWidget *ChatRoomListScreen::_buildErrorView(const QString &prefix, std::function<void()> retry)
{
    auto *view = new QWidget(this);
    view->setObjectName(prefix + QStringLiteral("ErrorView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(32, 48, 32, 24);
    column->setSpacing(10);
    auto *icon = new QLabel(view);
    icon->setPixmap(lineIconPixmap(LineIcon::errorCircle, appTheme().red, 44));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(centredLabel(QStringLiteral("ルーム一覧を取得できませんでした"),
                                   prefix + QStringLiteral("ErrorTitle"),
                                   QStringLiteral("font-weight: bold; font-size: 15px;"), view));
    QLabel *text = centredLabel(QString(), prefix + QStringLiteral("ErrorText"),
                                QStringLiteral("color: %1;").arg(Palette::greyText.name()), view);
    column->addWidget(text);
    auto *button = new QPushButton(lineIcon(LineIcon::refresh, Qt::white, 18),
                                   QStringLiteral("再読み込み"), view);
    button->setObjectName(prefix + QStringLiteral("RetryButton"));
    button->setCursor(Qt::PointingHandCursor);
    // With this screen as the context, the retry callable is disconnected once the screen is
    // destroyed.
    connect(button, &QPushButton::clicked, this, std::move(retry));
    column->addSpacing(6);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    if (prefix == QLatin1String("rooms"))
        _roomsErrorText = text;
    else
        _dmsErrorText = text;
    return view;
}

QWidget *ChatRoomListScreen::_buildRoomsEmptyView()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("roomsEmptyView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(32, 64, 32, 24);
    column->setSpacing(8);
    column->addWidget(iconDisc(LineIcon::conversation, appTheme().navy, navyTint(0.08), 72, view),
                      0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(centredLabel(QStringLiteral("まだルームがありません"),
                                   QStringLiteral("roomsEmptyTitle"),
                                   QStringLiteral("font-weight: bold; font-size: 15px;"), view));
    column->addWidget(centredLabel(
            QStringLiteral("右下の＋ボタンから作成できます"), QStringLiteral("roomsEmptyHint"),
            QStringLiteral("color: %1;").arg(Palette::greyText.name()), view));
    column->addStretch(1);
    return view;
}

QWidget *ChatRoomListScreen::_buildDmsEmptyView()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("dmsEmptyView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(10);
    column->addStretch(1);
    auto *icon = new QLabel(view);
    icon->setPixmap(lineIconPixmap(LineIcon::lock, Palette::greyText, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(centredLabel(QStringLiteral("シークレットDMはありません\n"
                                                  "相手のプロフィールから「シークレットDMを送る」"
                                                  "で開始できます"),
                                   QStringLiteral("dmsEmptyText"),
                                   QStringLiteral("color: %1;").arg(Palette::greyText.name()),
                                   view));
    // One part of stretch above and two below place the notice about a third of the way down
    // rather than in the middle.
    column->addStretch(2);
    return view;
}

QWidget *ChatRoomListScreen::_buildRoomsPage()
{
    _roomsBody = new QStackedWidget(this);
    _roomsBody->setObjectName(QStringLiteral("roomsBody"));
    _roomsProgress = centredProgress(_roomsBody);
    // Retry uses the unshared quiet reload: a failure goes back into the error panel instead of a
    // message.
    _roomsErrorView = _buildErrorView(QStringLiteral("rooms"),
                                      [this] { runUnawaited(_reloadRoomsQuietly()); });
    _roomsEmpty = _buildRoomsEmptyView();
    _roomsView = new RoomListView(roomRowHeight, _roomsBody);
    _roomsView->setObjectName(QStringLiteral("roomsList"));
    connect(_roomsView, &RoomListView::rowChosen, this, [this](int row) {
        // The row indexes _shownRooms, the list last handed to setRows, so a row past its end is
        // ignored.
        if (row < _shownRooms.size())
            runUnawaited(_openRoom(_shownRooms.at(row)));
    });
    // A QStackedWidget first shows the first widget added, so the body opens on the progress ring.
    // Later switches use setCurrentWidget, so the order matters for nothing else.
    for (QWidget *page :
         {_roomsProgress, _roomsErrorView, _roomsEmpty, static_cast<QWidget *>(_roomsView)})
        _roomsBody->addWidget(page);
    return _roomsBody;
}

QWidget *ChatRoomListScreen::_buildDmsPage()
{
    _dmsBody = new QStackedWidget(this);
    _dmsBody->setObjectName(QStringLiteral("dmsBody"));
    _dmsProgress = centredProgress(_dmsBody);
    // A failed DM list retries the DMs: the rooms are not what failed.
    _dmsErrorView =
            _buildErrorView(QStringLiteral("dms"), [this] { runUnawaited(_reloadDmsQuietly()); });
    _dmsEmpty = _buildDmsEmptyView();
    _dmsView = new RoomListView(dmRowHeight, _dmsBody);
    _dmsView->setObjectName(QStringLiteral("dmsList"));
    connect(_dmsView, &RoomListView::rowChosen, this, [this](int row) {
        if (row < _shownDms.size())
            runUnawaited(_openDmRoom(_shownDms.at(row)));
    });
    for (QWidget *page : {_dmsProgress, _dmsErrorView, _dmsEmpty, static_cast<QWidget *>(_dmsView)})
        _dmsBody->addWidget(page);
    return _dmsBody;
}

void ChatRoomListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs after the base handler, so width() and height() already hold the new size.
    _placeCreateButton();
}

void ChatRoomListScreen::_placeCreateButton()
{
    constexpr int margin = 16;
    // Keeps the button 16 px in from the bottom-right corner. For example, a 400×700 screen puts
    // it at (328, 628). raise() keeps it above the stacked pages.
    _createButton->move(width() - createButtonSize - margin, height() - createButtonSize - margin);
    _createButton->raise();
}

int ChatRoomListScreen::currentTab() const
{
    return _tabs->currentIndex();
}

void ChatRoomListScreen::selectTab(Tab tab)
{
    // QTabBar emits currentChanged only when the index actually changes, and that is what reaches
    // _onTabChanged.
    _tabs->setCurrentIndex(tab);
}

void ChatRoomListScreen::_onTabChanged(int index)
{
    _pages->setCurrentIndex(index);
    // Sorting and creating apply only to rooms, so both buttons hide on the DM tab.
    _sortButton->setVisible(index == roomsTab);
    _createButton->setVisible(index == roomsTab);
    // Switching pages and showing or hiding buttons runs on every call, but the DM reload runs
    // only on a real change. _lastTabIndex starts at 0, so the first move to DMs reloads, and
    // every later return to DMs from rooms reloads again.
    if (index == _lastTabIndex)
        return;
    _lastTabIndex = index;
    if (index == dmsTab)
        runUnawaited(_reloadDmsQuietly());
}

void ChatRoomListScreen::_refreshCurrentTab()
{
    if (currentTab() == dmsTab)
        runUnawaited(_reloadDmsQuietly());
    else
        runUnawaited(_refreshRooms());
}

void ChatRoomListScreen::_loadSortMode()
{
    // An absent preference goes to roomSortModeFromName the same way as a stored name, so that
    // function alone decides the starting order.
    const std::optional<QString> stored =
            PreferencesStore::getString(PreferenceKeys::chatRoomSortMode);
    _sortMode = roomSortModeFromName(stored.value_or(QString()));
    _markSortChoice();
}

void ChatRoomListScreen::_markSortChoice()
{
    // The menu's own check indicator is not drawn under the app's style: the order in use
    // carries a check mark as its icon, the other a blank of the same size.
    QPixmap blank(lineIconPixmap(LineIcon::check, appTheme().navy, 18).size());
    blank.fill(Qt::transparent);
    for (QAction *action : _sortButton->menu()->actions()) {
        const bool current = action->data().toString() == roomSortModeName(_sortMode);
        action->setChecked(current);
        action->setIcon(current ? lineIcon(LineIcon::check, appTheme().navy, 18) : QIcon(blank));
    }
}

void ChatRoomListScreen::_setSortMode(RoomSortMode mode)
{
    // Choosing the order already in use changes nothing and writes nothing.
    if (mode == _sortMode)
        return;
    _sortMode = mode;
    _markSortChoice();
    // Re-sorts the list already fetched; no request is sent.
    _showRoomsBody();
    try {
        PreferencesStore::setString(PreferenceKeys::chatRoomSortMode, roomSortModeName(mode));
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QStringLiteral("ChatRoomListScreen._setSortMode: 並び順を保存できませんでした"),
                QString::fromUtf8(error.what()));
    }
}

void ChatRoomListScreen::_startUnreadPolling()
{
    // Stopping before starting makes the next tick come a full interval from now.
    _pollTimer.stop();
    _pollTimer.start();
}

void ChatRoomListScreen::_storeRooms(const QList<ChatRoom> &rooms)
{
    _rooms = rooms;
    // Counts rooms of every flavour, so joinedRoomCount() can be above zero while the rooms tab
    // shows its empty notice.
    _joinedRoomCount = int(rooms.size());
    if (_onboarding) {
        _onboarding->setHasRooms(_joinedRoomCount > 0);
        // The card is first shown here, after a list has loaded, and its has-rooms state is
        // updated on every list stored.
        _onboarding->show();
    }
    _showRoomsBody();
}

void ChatRoomListScreen::_showRoomsBody()
{
    // With no list yet, the request state picks between the error panel and the progress ring.
    // Once a list is stored it is shown whatever the state of a later request, so a failed reload
    // keeps the old rows.
    if (!_rooms) {
        _shownRooms.clear();
        if (_roomsRequest == RequestState::failed) {
            _roomsErrorText->setText(_roomsError);
            _roomsBody->setCurrentWidget(_roomsErrorView);
        } else {
            _roomsBody->setCurrentWidget(_roomsProgress);
        }
        return;
    }
    // Filters and sorts on every call, so both a new list and a changed order redraw from _rooms.
    // Example: five rooms with two of the other flavour give three rows; if every room is filtered
    // out, the empty notice shows.
    _shownRooms = roomsForDisplay(*_rooms, _sortMode, AppVariant::current());
    QList<RoomListRow> rows;
    rows.reserve(_shownRooms.size());
    for (const ChatRoom &room : _shownRooms)
        rows.append(RoomListRow::forRoom(room, AppVariant::current()));
    _roomsView->setRows(std::move(rows));
    _roomsBody->setCurrentWidget(_shownRooms.isEmpty() ? _roomsEmpty
                                                       : static_cast<QWidget *>(_roomsView));
}

void ChatRoomListScreen::_showDmsBody()
{
    // Unlike the rooms tab, the state always decides here: a waiting request shows the progress
    // ring even when DMs were loaded before.
    switch (_dmsRequest) {
    case RequestState::waiting:
        _dmsBody->setCurrentWidget(_dmsProgress);
        return;
    case RequestState::failed:
        _dmsErrorText->setText(_dmsError);
        _dmsBody->setCurrentWidget(_dmsErrorView);
        return;
    case RequestState::done:
        break;
    }
    _shownDms = _dms;
    QList<RoomListRow> rows;
    rows.reserve(_shownDms.size());
    for (const DmRoom &dm : _shownDms)
        rows.append(RoomListRow::forDm(dm));
    _dmsView->setRows(std::move(rows));
    _dmsBody->setCurrentWidget(_shownDms.isEmpty() ? _dmsEmpty : static_cast<QWidget *>(_dmsView));
}

QCoro::Task<> ChatRoomListScreen::_reloadRooms(bool shared)
{
    // Taken before the request, so a request that finishes later can tell whether a newer one has
    // started since.
    const int serial = ++_roomsRequestSerial;
    _roomsRequest = RequestState::waiting;
    _showRoomsBody();
    std::optional<TaskOutcome<QList<ChatRoom>>> outcome;
    if (shared)
        outcome = co_await guardedStep(this, outcomeOf(ChatApiService::fetchRoomsShared()));
    else
        outcome = co_await guardedStep(this, outcomeOf(ChatApiService::fetchRooms()));
    // An empty result from guardedStep ends the reload without touching state or the screen.
    if (!outcome)
        co_return;
    const std::exception_ptr failure = outcome->failure;
    // Only the newest request sets the state. Example: reload 1 starts, reload 2 starts, then
    // reload 1 fails; the state stays waiting, but the failure is still rethrown.
    const bool newest = serial == _roomsRequestSerial;
    if (failure) {
        if (newest) {
            _roomsRequest = RequestState::failed;
            // Shown only while no list stands in for the request.
            if (!_rooms)
                _roomsError = userFacingError(failure, roomListContext());
            _showRoomsBody();
        }
        // Rethrown so that callers such as _refreshRooms and _showCreateRoomDialog can react to
        // the failure.
        std::rethrow_exception(failure);
    }
    if (newest)
        _roomsRequest = RequestState::done;
    // A successful response is stored even when it is not the newest; only the state update is
    // limited to the newest request.
    _storeRooms(*outcome->value);
}

QCoro::Task<> ChatRoomListScreen::_reloadRoomsQuietly(bool shared)
{
    try {
        co_await _reloadRooms(shared);
    } catch (...) {
        // The rooms tab shows the failure while it has no list; a stored list stays as it is.
    }
}

QCoro::Task<> ChatRoomListScreen::_refreshRooms()
{
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this, outcomeOf(_reloadRooms()));
    // Without a list the tab's error panel tells it already.
    if (!outcome || !outcome->failure || !_rooms)
        co_return;
    showAppMessage(this,
                   QStringLiteral("ルーム一覧を更新できませんでした: ")
                           + userFacingError(outcome->failure, roomListContext()));
}

QCoro::Task<> ChatRoomListScreen::_silentReloadRooms()
{
    // Skipped while the DM tab is current or before any list has loaded, so polling never replaces
    // the progress ring or the error panel.
    if (currentTab() != roomsTab || !_rooms)
        co_return;
    // Takes no serial and sets no request state, so a poll never changes what a user-started
    // reload shows.
    const std::optional<TaskOutcome<QList<ChatRoom>>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchRooms()));
    // A failed refresh changes nothing: the list on screen stays.
    if (!outcome || outcome->failure)
        co_return;
    _storeRooms(*outcome->value);
}

QCoro::Task<> ChatRoomListScreen::_reloadDms()
{
    const int serial = ++_dmsRequestSerial;
    _dmsRequest = RequestState::waiting;
    _showDmsBody();
    const std::optional<TaskOutcome<QList<DmRoom>>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchDmRooms()));
    if (!outcome)
        co_return;
    const std::exception_ptr failure = outcome->failure;
    // A response from an older DM request is dropped entirely: neither its list nor its error is
    // kept. Its failure is still rethrown below.
    if (serial == _dmsRequestSerial) {
        if (failure) {
            _dmsRequest = RequestState::failed;
            _dmsError = userFacingError(failure, roomListContext());
        } else {
            _dmsRequest = RequestState::done;
            _dms = *outcome->value;
        }
        _showDmsBody();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ChatRoomListScreen::_reloadDmsQuietly()
{
    try {
        co_await _reloadDms();
    } catch (...) {
        // The DM tab shows the failure.
    }
}

QCoro::Task<> ChatRoomListScreen::_openRoom(ChatRoom room)
{
    Navigator *navigator = Navigator::of(this);
    // Nothing opens unless a Navigator is found above this screen.
    if (!navigator)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(new ChatRoomScreen(room)));
    if (!popped)
        co_return;
    // The unread count the hub gives holds the read marks the conversation sent as it closed
    // only once the hub has answered them.
    const bool marked = co_await guardedStep(this, ReadMarks::settled(room.id(), readMarkWait));
    if (!marked)
        co_return;
    co_await _reloadRoomsQuietly();
}

QCoro::Task<> ChatRoomListScreen::_openDmRoom(DmRoom dm)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(new ChatRoomScreen(dm.toChatRoom())));
    if (!popped)
        co_return;
    co_await _reloadDmsQuietly();
}

QCoro::Task<> ChatRoomListScreen::_showCreateRoomDialog()
{
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, createRoomDialog()));
    if (!answer)
        co_return;
    const QString name = answer->toString();
    // Covers both "キャンセル" and a name that was only blanks.
    if (name.isEmpty())
        co_return;

    const std::optional<ChatRoom> created = co_await guardedStepShowingFailure(
            this, ChatApiService::createRoom(name), createFailedPrefix());
    if (!created)
        co_return;

    // The room exists now, whatever the reload says: a failed reload must not invite the user
    // to create it a second time. The list stays as it was until a later reload succeeds.
    const std::optional<TaskOutcome<void>> reloaded =
            co_await guardedStep(this, outcomeOf(_reloadRooms()));
    if (!reloaded)
        co_return;
    // A failed reload is only logged. The success message and the new room's conversation still
    // follow.
    if (reloaded->failure)
        DebugLogger::instance().log(
                QStringLiteral(
                        "ChatRoomListScreen._showCreateRoomDialog: reload after create failed"),
                errorText(reloaded->failure));
    showAppMessage(this, createdMessage());
    // Started without waiting, so this coroutine ends while the conversation is open; _openRoom
    // reloads the list when it closes.
    runUnawaited(_openRoom(*created));
}
