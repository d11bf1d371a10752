#pragma once

#include "kiosk/kiosk_controller.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <qcorotask.h>

#include <chrono>
#include <optional>

#include "app/app_shell_tab_bar.h"
#include "chat/screens/chat_room_list_screen.h"
#include "sip/screens/directory_screen.h"
#include "sip/screens/sip_home_screen.h"
#include "update/app_version_status.h"

class QStackedWidget;

// The home screen: the kiosk screen, the logged-out screen of the flavour, or the three tabs
// contacts, phone and chat in a one-pane or two-pane layout. It also runs what depends on the
// login: the account sync, the polling of the chat unread total (every 15 s unless the creator
// chooses another interval) and the version check.
class AppShell : public QWidget
{
    Q_OBJECT

public:
    enum Tab { contacts = 0, phone = 1, chat = 2 };
    enum class Content { none, kiosk, loginScreen, loggedOutPhone, tabs };

    static constexpr std::chrono::milliseconds defaultUnreadPollInterval{15'000};
    static constexpr int phoneColumnWidth = 480;

    explicit AppShell(QWidget *parent = nullptr,
                      std::chrono::milliseconds unreadPollInterval = defaultUnreadPollInterval);
    ~AppShell() override;

    static Tab defaultTab();
    // Two-pane when (the setting is on, or the shorter side is at least 600) and the window is
    // at least 900 wide.
    static bool isTwoPane(QSize window, bool twoPaneSetting);

    Tab index() const { return _index; }
    int chatUnread() const { return _chatUnread; }
    Content content() const { return _contentKind; }
    bool twoPaneShown() const { return _twoPaneShown; }
    // The logged-in phone screen, kept across layout switches.
    SIPHomeScreen *phoneScreen() const { return _phone; }
    QWidget *contentWidget() const { return _content; }
    AppShellTabBar *tabBar() const { return _tabBar; }
    QWidget *visiblePage() const;

    void selectTab(Tab tab);

Q_SIGNALS:
    // The first frame of the shell has been painted.
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Shown with the window and again when a page over it closes: in the two-pane layout the
    // phone pane takes the keyboard, so that typed digits reach the dial pad.
    void showEvent(QShowEvent *event) override;

private:
    void _givePhonePaneTheKeyboard();
    void _rebuild();
    // The row of the screen table that the login, the kiosk flag and the flavour ask for.
    Content _wantedContent() const;
    // A call is up on the phone screen that the content holds (placed, talked or ringing in):
    // only its hang-up may end it, so the content stays until then.
    bool _contentHoldsACall() const;
    // The phone screen of the content shown, if it has one.
    SIPHomeScreen *_contentPhone() const;
    // What the user is told of a change of the content that waits for the end of a call.
    std::optional<QString> _deferredChangeNotice(Content wanted) const;
    // What waits for the end of the call follows the content's phone screen from now on.
    void _watchForTheCallsEnd();
    void _onPhoneChanged();
    void _showContent(Content kind);
    void _buildTabs(bool twoPane);
    void _dropTabs();
    void _updateTabsState();
    QSize _windowSize() const;

    void _onAuthChanged();
    void _onOutgoingCallRequested();
    void _onOutgoingCallRefused();
    void _onActiveCallChanged(bool active);
    void _startUnreadPolling();
    void _stopUnreadPolling();

    QCoro::Task<> _readKioskState();
    QCoro::Task<> _autoSyncOnStart();
    QCoro::Task<> _refreshChatUnread();
    QCoro::Task<> _checkAppVersion();
    QCoro::Task<> _openAccount();
    QCoro::Task<> _enterKioskSetup();
    void _openUpdateUrl(const QString &url);

    KioskController _kiosk;
    Tab _index;
    std::optional<bool> _kioskActive;
    std::optional<Tab> _tabBeforeCall;
    int _chatUnread = 0;
    QTimer _unreadTimer;
    bool _painted = false;
    // Another row of the screen table waits for the end of the call the content holds.
    bool _rebuildAfterCall = false;
    // The notice that this version may no longer be used, held back while a call is up.
    std::optional<AppVersionStatus> _forcedUpdateAfterCall;

    Content _contentKind = Content::none;
    QPointer<QWidget> _content;
    bool _twoPaneShown = false;
    // The logged-in layout's pages, kept alive while logged in.
    QPointer<AppShellTabBar> _tabBar;
    QPointer<DirectoryScreen> _directory;
    QPointer<SIPHomeScreen> _phone;
    QPointer<ChatRoomListScreen> _chatList;
    QPointer<QStackedWidget> _pages;
};
