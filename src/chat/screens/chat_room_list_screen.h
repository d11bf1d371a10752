#pragma once

#include "chat/models/chat_room.h"
#include "chat/models/dm_room.h"
#include "chat/screens/room_sort_mode.h"
#include "variant/app_variant.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ChatOnboardingCard;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class RoomListView;

// The rooms in the order the list shows them: the hub's order for recency (the list itself),
// otherwise a new list by name, compared lower-cased code unit by code unit, equal names keeping
// their order.
QList<ChatRoom> sortRoomsForDisplay(const QList<ChatRoom> &rooms, RoomSortMode mode);
// The rooms the rooms tab lists, in its order: those of the build's flavour, sorted.
QList<ChatRoom> roomsForDisplay(const QList<ChatRoom> &rooms, RoomSortMode mode,
                                AppVariant::Value variant);
// Whether a room of this flavour ("sip" or "chat") belongs to the build's list.
bool roomVisibleInFlavor(const QString &flavor, AppVariant::Value variant);
// Whether the room's row carries the phone mark: a room with a number, in the chat flavour.
bool roomShowsPhoneBadge(bool hasPhoneNumber, AppVariant::Value variant);

// The chat tab: the user's rooms of the build's flavour and the secret DMs on two tabs, with
// unread counts, a choice of order, room creation, and the conversation of a room on a tap.
//
// It holds no realtime connection. The rooms are fetched again every 15 s while the rooms tab is
// selected (also while the page is covered or another shell tab is shown, as the shell keeps it
// alive), by the refresh action, and when a conversation opened here closes; the DMs each time
// their tab is entered, by the refresh action, and when a DM opened here closes.
class ChatRoomListScreen : public QWidget
{
    Q_OBJECT

public:
    enum Tab { roomsTab = 0, dmsTab = 1 };

    static constexpr std::chrono::milliseconds defaultPollInterval{15'000};

    explicit ChatRoomListScreen(QWidget *parent = nullptr);
    // Tests poll faster.
    explicit ChatRoomListScreen(std::chrono::milliseconds pollInterval, QWidget *parent = nullptr);
    ~ChatRoomListScreen() override;

    RoomSortMode sortMode() const { return _sortMode; }
    int currentTab() const;
    void selectTab(Tab tab);
    // Rooms in the last list fetched, of every flavour.
    int joinedRoomCount() const { return _joinedRoomCount; }
    // The rooms as listed now, in their order.
    const QList<ChatRoom> &shownRooms() const { return _shownRooms; }
    const QList<DmRoom> &shownDms() const { return _shownDms; }
    RoomListView *roomsView() const { return _roomsView; }
    RoomListView *dmsView() const { return _dmsView; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where a request stands while no list stands in for it.
    enum class RequestState { waiting, failed, done };

    QWidget *_buildTopBar();
    QWidget *_buildRoomsPage();
    QWidget *_buildDmsPage();
    QWidget *_buildErrorView(const QString &prefix, std::function<void()> retry);
    QWidget *_buildRoomsEmptyView();
    QWidget *_buildDmsEmptyView();
    void _placeCreateButton();

    // `shared`: the start's load, which may share a room list request already on its way.
    QCoro::Task<> _reloadRooms(bool shared = false);
    QCoro::Task<> _silentReloadRooms();
    QCoro::Task<> _reloadDms();
    // The reloads a button or a tab change starts: a failure shows in the tab's body, and
    // nothing else follows it.
    QCoro::Task<> _reloadRoomsQuietly(bool shared = false);
    // The refresh the user asked for: a failure while the list stands says so once.
    QCoro::Task<> _refreshRooms();
    QCoro::Task<> _reloadDmsQuietly();
    QCoro::Task<> _openRoom(ChatRoom room);
    QCoro::Task<> _openDmRoom(DmRoom dm);
    QCoro::Task<> _showCreateRoomDialog();

    void _storeRooms(const QList<ChatRoom> &rooms);
    void _showRoomsBody();
    void _showDmsBody();
    void _onTabChanged(int index);
    void _loadSortMode();
    void _markSortChoice();
    void _setSortMode(RoomSortMode mode);
    void _startUnreadPolling();
    void _refreshCurrentTab();

    // The rooms request: the newest fetch started by start-up or a reload.
    RequestState _roomsRequest = RequestState::waiting;
    QString _roomsError;
    int _roomsRequestSerial = 0;
    // The DM request, whose state the DM tab always shows.
    RequestState _dmsRequest = RequestState::waiting;
    QString _dmsError;
    int _dmsRequestSerial = 0;
    QList<DmRoom> _dms;

    RoomSortMode _sortMode = RoomSortMode::recency;
    int _lastTabIndex = 0;
    int _joinedRoomCount = 0;
    // The last list fetched, unfiltered and in the hub's order.
    std::optional<QList<ChatRoom>> _rooms;
    QList<ChatRoom> _shownRooms;
    QList<DmRoom> _shownDms;
    QTimer _pollTimer;

    QTabBar *_tabs = nullptr;
    QToolButton *_sortButton = nullptr;
    QToolButton *_refreshButton = nullptr;
    QToolButton *_createButton = nullptr;
    ChatOnboardingCard *_onboarding = nullptr;
    QStackedWidget *_pages = nullptr;
    QStackedWidget *_roomsBody = nullptr;
    QStackedWidget *_dmsBody = nullptr;
    QLabel *_roomsErrorText = nullptr;
    QLabel *_dmsErrorText = nullptr;
    RoomListView *_roomsView = nullptr;
    RoomListView *_dmsView = nullptr;
    QWidget *_roomsProgress = nullptr;
    QWidget *_roomsErrorView = nullptr;
    QWidget *_roomsEmpty = nullptr;
    QWidget *_dmsProgress = nullptr;
    QWidget *_dmsErrorView = nullptr;
    QWidget *_dmsEmpty = nullptr;
};
