#include "app/app_shell.h"

#include "app/app_shell_tab_bar.h"
#include "auth/auth_service.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "chat/screens/chat_room_list_screen.h"
#include "chat/services/chat_api_service.h"
#include "kiosk/kiosk_qr_scan_screen.h"
#include "kiosk/kiosk_screen.h"
#include "sip/active_call_signal.h"
#include "sip/outgoing_call_request.h"
#include "sip/push/voip_push_service.h"
#include "sip/screens/directory_screen.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sync_status_bar.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "update/app_version_service.h"
#include "update/force_update_screen.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/first_frame.h"
#include "utils/open_external_url.h"
#include "utils/unawaited.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/top_bar_marker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A screen that fills the window with the sync status bar over its bottom edge.
QWidget *withSyncStatusBar(QWidget *screen)
{
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(screen, 1);
    layout->addWidget(new SyncStatusBar(container));
    return container;
}

QFrame *paneDivider()
{
    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("PaneDivider"));
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: #EAE3D4;"));
    return divider;
}

} // namespace

AppShell::AppShell(QWidget *parent, std::chrono::milliseconds unreadPollInterval)
    : QWidget(parent), _index(defaultTab())
{
    setObjectName(QStringLiteral("AppShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    _unreadTimer.setInterval(unreadPollInterval);
    connect(&_unreadTimer, &QTimer::timeout, this, [this] { runUnawaited(_refreshChatUnread()); });

    // Read once the first frame is drawn: the key store's first answer takes tens of
    // milliseconds, and a kiosk is shown as soon as it comes either way.
    FirstFrame::whenDrawn(this, [this] { runUnawaited(_readKioskState()); });
    connect(&AuthService::authRevision(), &RevisionNotifier::changed, this,
            &AppShell::_onAuthChanged);
    // A login restored after the first frame counts as one made now.
    connect(&AuthService::restoringLogin(), &BoolNotifier::changed, this, [this](bool restoring) {
        if (restoring)
            return;
        _onAuthChanged();
        if (const std::optional<QString> notice = AuthService::takeStartNotice())
            showAppMessage(this, *notice);
    });
    // So does a login that the key store could not tell at first and tells now.
    connect(&AuthService::loginUnknown(), &BoolNotifier::changed, this, [this](bool unknown) {
        if (!unknown)
            _onAuthChanged();
    });
    connect(&OutgoingCallRequest::notifier(), &OutgoingCallRequest::changed, this,
            &AppShell::_onOutgoingCallRequested);
    connect(&ActiveCallSignal::active(), &BoolNotifier::changed, this,
            &AppShell::_onActiveCallChanged);
    connect(&WindowSettings::twoPaneEnabled(), &BoolNotifier::changed, this,
            [this] { _rebuild(); });

    _rebuild();
    if (AuthService::isAuthenticated()) {
        runUnawaited(_autoSyncOnStart());
        _startUnreadPolling();
    }
}

AppShell::~AppShell()
{
    _stopUnreadPolling();
    // The pages go after this body: what they tell on their way out reaches no half-gone shell.
    disconnect(&ActiveCallSignal::active(), nullptr, this, nullptr);
    disconnect(&OutgoingCallRequest::notifier(), nullptr, this, nullptr);
}

AppShell::Tab AppShell::defaultTab()
{
    return AppVariant::current() == AppVariant::chat ? chat : phone;
}

bool AppShell::isTwoPane(QSize window, bool twoPaneSetting)
{
    const int shorter = std::min(window.width(), window.height());
    return (twoPaneSetting || shorter >= 600) && window.width() >= 900;
}

QSize AppShell::_windowSize() const
{
    return window() ? window()->size() : size();
}

void AppShell::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (_painted)
        return;
    _painted = true;
    FirstFrame::markDrawn();
    Q_EMIT firstFramePainted();
    runUnawaited(_checkAppVersion());
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_contentKind == Content::tabs
        && isTwoPane(_windowSize(), WindowSettings::twoPaneEnabled().value()) != _twoPaneShown)
        _rebuild();
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the navigator has put the focus back where it was before a page opened (often in
    // the left pane, which opened it).
    _givePhonePaneTheKeyboard();
}

void AppShell::_givePhonePaneTheKeyboard()
{
    // The phone, turned active anew, takes the keyboard after this frame (unless a call rings
    // in).
    if (_contentKind == Content::tabs && _twoPaneShown && _phone) {
        _phone->setActive(false);
        _phone->setActive(true);
        return;
    }
    // So does the phone on its tab, and the logged-out one: back from a page (also one that a
    // login replaced the phone under), the typed digits reach the dial pad again.
    SIPHomeScreen *shown = nullptr;
    if (_contentKind == Content::tabs)
        shown = _index == phone ? _phone.data() : nullptr;
    else if (_content)
        shown = _content->findChild<SIPHomeScreen *>();
    if (shown)
        shown->takeKeyboard();
}

void AppShell::_rebuild()
{
    const Content wanted = _wantedContent();
    // A login, a logout, the kiosk: none of them ends a call. The phone screen that holds it
    // (and its engine) stays until the call has ended; the tabs, when shown, still follow.
    if (wanted != _contentKind && _contentHoldsACall()) {
        if (!_rebuildAfterCall) {
            DebugLogger::instance().log(
                    QString::fromUtf8("AppShell: 通話中のため画面の切り替えを通話終了後に行う"));
            if (const std::optional<QString> notice = _deferredChangeNotice(wanted))
                showAppMessage(this, *notice);
        }
        _rebuildAfterCall = true;
        _watchForTheCallsEnd();
        if (_contentKind == Content::tabs)
            _updateTabsState();
        return;
    }
    _rebuildAfterCall = false;
    _showContent(wanted);
}

AppShell::Content AppShell::_wantedContent() const
{
    if (_kioskActive.value_or(false))
        return Content::kiosk;
    if (AuthService::restoringLogin().value())
        return Content::none; // neither logged in nor out yet
    if (!AuthService::isAuthenticated())
        return AppVariant::current() == AppVariant::chat ? Content::loginScreen
                                                         : Content::loggedOutPhone;
    return Content::tabs;
}

std::optional<QString> AppShell::_deferredChangeNotice(Content wanted) const
{
    if (_contentKind == Content::kiosk)
        return QString::fromUtf8("通話終了後にキオスクモードを終了します");
    if (wanted == Content::kiosk)
        return QString::fromUtf8("通話終了後にキオスクモードに切り替えます");
    if (wanted == Content::tabs)
        return QString::fromUtf8("ログインしました。通話終了後に画面を切り替えます");
    // A logout during a call tells of its wait itself.
    return std::nullopt;
}

SIPHomeScreen *AppShell::_contentPhone() const
{
    return _content ? _content->findChild<SIPHomeScreen *>() : nullptr;
}

bool AppShell::_contentHoldsACall() const
{
    const SIPHomeScreen *phone = _contentPhone();
    return phone && phone->holdsCall();
}

void AppShell::_watchForTheCallsEnd()
{
    // Queued: the phone screen that tells of the call's end is still handling the engine's
    // event, and what follows may replace it.
    if (SIPHomeScreen *phone = _contentPhone())
        connect(phone, &SIPHomeScreen::rebuilt, this, &AppShell::_onPhoneChanged,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void AppShell::_onPhoneChanged()
{
    if (_contentHoldsACall())
        return;
    if (_rebuildAfterCall)
        _rebuild();
    if (const std::optional<AppVersionStatus> status = std::exchange(_forcedUpdateAfterCall, {}))
        ForceUpdateScreen::present(this, *status);
}

void AppShell::_showContent(Content kind)
{
    if (kind == Content::tabs) {
        const bool twoPane = isTwoPane(_windowSize(), WindowSettings::twoPaneEnabled().value());
        const bool rebuilt = _contentKind != Content::tabs || twoPane != _twoPaneShown;
        if (rebuilt) {
            if (_contentKind != Content::tabs)
                delete _content.data();
            _contentKind = Content::tabs;
            _buildTabs(twoPane);
        }
        _updateTabsState();
        // Moved into its pane, the phone lost the keyboard it may have had.
        if (rebuilt)
            _givePhonePaneTheKeyboard();
        return;
    }
    if (kind == _contentKind)
        return;
    // Leaving a row of the screen table replaces its phone screen, if it had one.
    if (_contentKind == Content::tabs)
        _dropTabs();
    delete _content.data();
    _contentKind = kind;

    QWidget *next = nullptr;
    switch (kind) {
    case Content::kiosk:
        next = new KioskScreen(&_kiosk, [this] {
            _kioskActive = false;
            _rebuild();
        });
        break;
    case Content::loginScreen:
        next = withSyncStatusBar(new UserLoginScreen());
        break;
    case Content::loggedOutPhone:
        next = withSyncStatusBar(new SIPHomeScreen([this] { runUnawaited(_enterKioskSetup()); }));
        break;
    case Content::tabs:
    case Content::none:
        break;
    }
    if (next) {
        layout()->addWidget(next);
        _content = next;
    }
}

void AppShell::_buildTabs(bool twoPane)
{
    if (!_tabBar) {
        _tabBar = new AppShellTabBar;
        // Banners keep below the tabs.
        _tabBar->setProperty(topBarMarkerProperty, true);
        connect(_tabBar, &AppShellTabBar::selected, this, [this](int tab) { selectTab(Tab(tab)); });
        connect(_tabBar, &AppShellTabBar::accountRequested, this,
                [this] { runUnawaited(_openAccount()); });
        _directory = new DirectoryScreen(false);
        _phone = new SIPHomeScreen();
        // Queued: the refusal can come while this shell still handles the same request.
        connect(_phone, &SIPHomeScreen::outgoingCallRefused, this,
                &AppShell::_onOutgoingCallRefused, Qt::QueuedConnection);
        _chatList = new ChatRoomListScreen();
    }
    QPointer<QWidget> old = _content;
    auto *container = new QWidget;
    container->setObjectName(twoPane ? QStringLiteral("TwoPaneLayout")
                                     : QStringLiteral("OnePaneLayout"));
    auto *pages = new QStackedWidget;
    pages->setObjectName(QStringLiteral("TabPages"));
    pages->addWidget(_directory);
    if (!twoPane)
        pages->addWidget(_phone);
    pages->addWidget(_chatList);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_tabBar);
    column->addWidget(pages, 1);
    column->addWidget(new SyncStatusBar);

    if (twoPane) {
        auto *row = new QHBoxLayout(container);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addLayout(column, 1);
        row->addWidget(paneDivider());
        _phone->setFixedWidth(phoneColumnWidth);
        row->addWidget(_phone);
        // Moved out of the pages, it is hidden until shown here; in the pages only the selected
        // one is shown.
        _phone->show();
    } else {
        _phone->setMinimumWidth(0);
        _phone->setMaximumWidth(QWIDGETSIZE_MAX);
        container->setLayout(column);
    }
    _pages = pages;
    _twoPaneShown = twoPane;
    layout()->addWidget(container);
    _content = container;
    // The pages have moved to the new container; the old one goes empty.
    delete old.data();
}

void AppShell::_dropTabs()
{
    delete _tabBar.data();
    delete _directory.data();
    delete _phone.data();
    delete _chatList.data();
}

void AppShell::_updateTabsState()
{
    if (!_tabBar || !_pages)
        return;
    _tabBar->setShowPhone(!_twoPaneShown);
    _tabBar->setIndex(_twoPaneShown && _index == phone ? contacts : _index);
    _tabBar->setChatUnread(_chatUnread);
    _tabBar->setAvatarUrl(AuthService::myAvatarUrl().value_or(QString()));
    if (_twoPaneShown)
        _pages->setCurrentWidget(_index == chat ? static_cast<QWidget *>(_chatList) : _directory);
    else
        _pages->setCurrentIndex(int(_index));
    _phone->setActive(_twoPaneShown || _index == phone);
}

QWidget *AppShell::visiblePage() const
{
    if (_contentKind != Content::tabs)
        return _content;
    return _pages ? _pages->currentWidget() : nullptr;
}

void AppShell::selectTab(Tab tab)
{
    _index = tab;
    _tabBeforeCall.reset();
    _rebuild();
    runUnawaited(_refreshChatUnread());
}

void AppShell::_onAuthChanged()
{
    if (!AuthService::isAuthenticated()) {
        _index = defaultTab();
        _chatUnread = 0;
    }
    _rebuild();
    if (AuthService::isAuthenticated()) {
        _startUnreadPolling();
        runUnawaited(_autoSyncOnStart());
    } else {
        _stopUnreadPolling();
    }
}

void AppShell::_onOutgoingCallRequested()
{
    if (!OutgoingCallRequest::notifier().value() || WindowSettings::twoPaneEnabled().value())
        return;
    if (!_tabBeforeCall)
        _tabBeforeCall = _index;
    _index = phone;
    _rebuild();
}

void AppShell::_onOutgoingCallRefused()
{
    // Nothing was placed: back to the tab that asked (the conversation over the chat tab).
    if (!_tabBeforeCall || ActiveCallSignal::active().value())
        return;
    _index = *_tabBeforeCall;
    _tabBeforeCall.reset();
    _rebuild();
}

void AppShell::_onActiveCallChanged(bool active)
{
    if (active) {
        if (_index == phone || WindowSettings::twoPaneEnabled().value())
            return;
        if (!_tabBeforeCall)
            _tabBeforeCall = _index;
        _index = phone;
        _rebuild();
    } else if (_tabBeforeCall) {
        _index = *_tabBeforeCall;
        _tabBeforeCall.reset();
        _rebuild();
    }
}

void AppShell::_startUnreadPolling()
{
    runUnawaited(_refreshChatUnread());
    _unreadTimer.start();
}

void AppShell::_stopUnreadPolling()
{
    _unreadTimer.stop();
}

QCoro::Task<> AppShell::_readKioskState()
{
    QPointer<AppShell> self = this;
    const bool active = co_await _kiosk.isActive();
    if (!self)
        co_return;
    _kioskActive = active;
    if (active)
        _rebuild();
}

QCoro::Task<> AppShell::_autoSyncOnStart()
{
    try {
        co_await SipAccountSyncCoordinator::runOnce();
    } catch (...) {
        DebugLogger::instance().log(
                QString::fromUtf8(
                        "AppShell._autoSyncOnStart: 起動時の自動同期に失敗（ベストエフォート）"),
                errorText(std::current_exception()));
    }
    runUnawaited(VoipPushService::onAppResumed());
}

QCoro::Task<> AppShell::_refreshChatUnread()
{
    if (!AuthService::isAuthenticated())
        co_return;
    QPointer<AppShell> self = this;
    try {
        const int unread = co_await ChatApiService::fetchChatUnreadCount();
        if (!self)
            co_return;
        _chatUnread = unread;
        // A logout while the answer was on its way keeps the badge at 0.
        if (AuthService::isAuthenticated())
            _rebuild();
        else
            _chatUnread = 0;
    } catch (...) {
        DebugLogger::instance().log(
                QString::fromUtf8(
                        "AppShell._refreshChatUnread: 未読件数の取得に失敗（バッジ更新を見送り）"),
                errorText(std::current_exception()));
    }
}

QCoro::Task<> AppShell::_checkAppVersion()
{
    QPointer<AppShell> self = this;
    const AppVersionStatus status = co_await AppVersionService::check();
    if (!self)
        co_return;
    if (status.level() == AppUpdateLevel::forceRequired) {
        // It cannot be left: under a call it would keep the user from the hang-up.
        if (!_contentHoldsACall()) {
            ForceUpdateScreen::present(this, status);
            co_return;
        }
        DebugLogger::instance().log(
                QString::fromUtf8("AppShell: 通話中のため更新のお願いを通話終了後に表示する"));
        _forcedUpdateAfterCall = status;
        _watchForTheCallsEnd();
        co_return;
    }
    if (status.level() != AppUpdateLevel::updateAvailable)
        co_return;
    const std::optional<QString> url = status.updateUrl();
    const QString text = QString::fromUtf8("新しいバージョンがあります");
    if (!url) {
        showAppMessage(this, text);
        co_return;
    }
    AppMessageOptions options;
    options.actionLabel = QString::fromUtf8("更新");
    options.onAction = [self, link = *url] {
        if (self)
            self->_openUpdateUrl(link);
    };
    showAppMessage(this, text, options);
}

void AppShell::_openUpdateUrl(const QString &url)
{
    try {
        openExternalUrl(QUrl(url));
    } catch (...) {
        DebugLogger::instance().log(QString::fromUtf8("AppShell: 更新 URL の起動に失敗 url=") + url,
                                    errorText(std::current_exception()));
    }
}

QCoro::Task<> AppShell::_openAccount()
{
    QPointer<AppShell> self = this;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new TamselAccountScreen());
    if (self)
        _rebuild();
}

QCoro::Task<> AppShell::_enterKioskSetup()
{
    // The kiosk's registration starts the engine anew, which would cut the call.
    if (_contentHoldsACall()) {
        showAppMessage(this,
                       QString::fromUtf8("通話中はキオスクを設定できません。通話終了後に"
                                         "お試しください"));
        co_return;
    }
    QPointer<AppShell> self = this;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<Navigator> guardedNavigator = navigator;
    // Built before the wait: GCC 12 destroys a lambda temporary of a co_await expression twice,
    // and each copy of a guard it destroys again frees the guard's shared count too early.
    auto *scan = new KioskQrScanScreen(&_kiosk, [self, guardedNavigator] {
        if (guardedNavigator)
            guardedNavigator->popUntilFirst();
        if (!self)
            return;
        self->_kioskActive = true;
        self->_rebuild();
    });
    co_await navigator->push(scan);
}
