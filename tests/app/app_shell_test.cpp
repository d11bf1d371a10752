#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/app_shell_tab_bar.h"
#include "app/app_shell_tab_segment.h"
#include "app/my_app.h"
#include "auth/account_avatar_button.h"
#include "auth/auth_service.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "chat/screens/chat_room_list_screen.h"
#include "sip/active_call_signal.h"
#include "sip/outgoing_call_request.h"
#include "sip/screens/directory_screen.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sip_settings_screen.h"
#include "update/app_version_service.h"
#include "update/force_update_screen.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/top_bar_marker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {
using Response = FakeHub::Response;
using namespace std::chrono_literals;

const QString unreadPath = QStringLiteral("/api/chat/unread-count");
// A poll interval short enough for a test to see several periods.
constexpr std::chrono::milliseconds shortPoll = 50ms;
} // namespace

Q_DECLARE_METATYPE(AppVariant::Value)

// The shell inside a real root, against a local hub.
class AppShellTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _hub;
    std::unique_ptr<MyApp> _app;

    AppShell *shell() const { return _app->shell(); }

    void showApp(QSize size,
                 std::chrono::milliseconds unreadPoll = AppShell::defaultUnreadPollInterval)
    {
        _app = std::make_unique<MyApp>(nullptr, unreadPoll);
        _app->resize(size);
        _app->show();
        QVERIFY(QTest::qWaitForWindowExposed(_app.get()));
    }

    void login() { QVERIFY(_hub->logIn(7)); }

    int unreadRequests() const { return _hub->hub.requestsTo("GET", unreadPath).size(); }

    // The tab pages the person sees now.
    QStringList shownPages() const
    {
        QStringList shown;
        if (auto *directory = shell()->findChild<DirectoryScreen *>();
            directory && directory->isVisible())
            shown << "contacts";
        if (SIPHomeScreen *phone = shell()->phoneScreen(); phone && phone->isVisible())
            shown << "phone";
        if (auto *chat = shell()->findChild<ChatRoomListScreen *>(); chat && chat->isVisible())
            shown << "chat";
        return shown;
    }

    bool phoneHasTheKeyboard() const
    {
        QWidget *focused = QApplication::focusWidget();
        return focused && shell()->phoneScreen()->isAncestorOf(focused);
    }

    // Keys go where the window system sends them: the focus widget, else the window.
    void typeOnKeyboard(const QString &keys) const
    {
        QWidget *target = QApplication::focusWidget();
        QTest::keyClicks(target ? target : _app.get(), keys);
    }

    // The buttons of the bars across the top (tabs, app bars, the phone's status row) that a
    // click at their centre does not reach.
    QStringList coveredBarButtons() const
    {
        QStringList covered;
        for (QAbstractButton *button : _app->findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            QWidget *bar = button->parentWidget();
            while (bar && !qobject_cast<AppBar *>(bar)
                   && !bar->property(topBarMarkerProperty).toBool())
                bar = bar->parentWidget();
            if (!bar)
                continue;
            const QWidget *hit = _app->childAt(button->mapTo(_app.get(), button->rect().center()));
            if (hit != button && !button->isAncestorOf(hit))
                covered << button->objectName();
        }
        return covered;
    }

    void clickSegment(AppShell::Tab tab)
    {
        QTest::mouseClick(shell()->tabBar()->segment(tab), Qt::LeftButton);
    }

private Q_SLOTS:
    void init()
    {
        _hub = std::make_unique<HubAccountFixture>();
        _hub->hub.setDefault("GET", unreadPath,
                             Response::json(200, QJsonObject{{"unread_count", 3}}));
        AppVariant::setCurrent(AppVariant::sip);
        WindowSettings::saveTwoPane(false);
        ActiveCallSignal::active().setValue(false);
        OutgoingCallRequest::consume();
    }

    void cleanup()
    {
        AppVersionService::setCurrentVersionForTest(QString());
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        _app.reset();
        _hub.reset();
        AppVariant::setCurrent(AppVariant::sip);
    }

    void paneRule_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("twoPane");
        QTest::newRow("1000x700 by size") << QSize(1000, 700) << false << true;
        QTest::newRow("1000x500 setting off") << QSize(1000, 500) << false << false;
        QTest::newRow("1000x500 setting on") << QSize(1000, 500) << true << true;
        QTest::newRow("880x720 too narrow") << QSize(880, 720) << true << false;
        QTest::newRow("900x600 at the edges") << QSize(900, 600) << false << true;
    }

    void paneRule()
    {
        QFETCH(QSize, window);
        QFETCH(bool, setting);
        QFETCH(bool, twoPane);
        QCOMPARE(AppShell::isTwoPane(window, setting), twoPane);
    }

    void loggedOutScreenFollowsTheFlavour()
    {
        showApp({430, 780});
        QCOMPARE(shell()->content(), AppShell::Content::loggedOutPhone);
        QVERIFY(shell()->findChild<SIPHomeScreen *>());
        _app.reset();
        AppVariant::setCurrent(AppVariant::chat);
        showApp({430, 780});
        QCOMPARE(shell()->content(), AppShell::Content::loginScreen);
        QVERIFY(shell()->findChild<UserLoginScreen *>());
        QVERIFY(!shell()->findChild<SIPHomeScreen *>());
    }

    // The login page opens with the keys in its field, however it comes: from the phone
    // screen's login button in the phone flavour, as the logged-out screen in the chat
    // flavour. What is typed at once lands in the field.
    void theLoginPageOpensReadyForTyping_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::newRow("phone, from its login button") << AppVariant::sip;
        QTest::newRow("chat, logged out") << AppVariant::chat;
    }

    void theLoginPageOpensReadyForTyping()
    {
        QFETCH(AppVariant::Value, flavour);
        AppVariant::setCurrent(flavour);
        showApp({430, 780});
        if (flavour == AppVariant::sip) {
            auto *button = shell()->findChild<QPushButton *>(QStringLiteral("LoginButton"));
            QTRY_VERIFY(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        UserLoginScreen *page = nullptr;
        QTRY_VERIFY((page = _app->findChild<UserLoginScreen *>()) && page->isVisible());
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("LoginIdentifierField"));
        QTRY_COMPARE(QApplication::focusWidget(), field);
        typeOnKeyboard(QStringLiteral("taro@example.com"));
        QCOMPARE(field->text(), QStringLiteral("taro@example.com"));
        QVERIFY(!saveScreenshot(_app.get(),
                                QStringLiteral("login_focus_%1").arg(AppVariant::name(flavour)))
                         .isEmpty());
    }

    void theVersionCheckAfterTheFirstFrame_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("forced");
        QTest::newRow("newer version") << QJsonObject{{"latest_version", "9.0.0"},
                                                      {"store_url", "https://example.test/dl"}}
                                       << true << false;
        QTest::newRow("below the minimum")
                << QJsonObject{{"minimum_version", "9.0.0"}} << false << true;
        QTest::newRow("up to date") << QJsonObject{{"latest_version", "1.0.0"}} << false << false;
    }

    void theVersionCheckAfterTheFirstFrame()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, banner);
        QFETCH(bool, forced);
        AppVersionService::setCurrentVersionForTest("1.0.0");
        _hub->hub.setDefault("GET", "/api/app/version-status", Response::json(200, answer));
        QSignalSpy published(&AppVersionService::notifier(), &AppVersionNotifier::changed);
        showApp({430, 780});
        QTRY_COMPARE(_hub->hub.requestsTo("GET", "/api/app/version-status").size(), 1);
        if (banner) {
            QTRY_VERIFY(currentAppMessage() != nullptr);
            QCOMPARE(shownAppMessage(), QStringLiteral("新しいバージョンがあります"));
            QVERIFY(currentAppMessage()->findChild<QPushButton *>("AppMessageAction"));
        }
        if (forced)
            QTRY_VERIFY(_app->findChild<ForceUpdateScreen *>() != nullptr);
        else
            QVERIFY(_app->findChild<ForceUpdateScreen *>() == nullptr);
        if (!banner) {
            // The shell decides as soon as the check publishes its answer.
            QTRY_COMPARE(published.count(), 1);
            QVERIFY(!currentAppMessage() || !currentAppMessage()->isVisible());
        }
    }

    void theAccountButtonOpensTheAccountScreen()
    {
        showApp({430, 780});
        login();
        shell()->tabBar()->accountButton()->click();
        QTRY_VERIFY(qobject_cast<TamselAccountScreen *>(navigatorKey()->topPage()) != nullptr);
    }

    void loginShowsTheTabsAndPollsTheUnreadTotal()
    {
        showApp({430, 780});
        QCOMPARE(unreadRequests(), 0);
        login();
        QCOMPARE(shell()->content(), AppShell::Content::tabs);
        QCOMPARE(shell()->index(), AppShell::phone);
        QTRY_COMPARE(unreadRequests(), 1);
        const FakeHub::Request request = _hub->hub.requestsTo("GET", unreadPath).first();
        QCOMPARE(request.query().queryItemValue("flavor"), QStringLiteral("sip"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-7"));
        QTRY_COMPARE(shell()->chatUnread(), 3);
        QCOMPARE(shell()->tabBar()->chatBadge()->text(), QStringLiteral("3"));

        // A tab change asks again at once.
        shell()->tabBar()->segment(AppShell::chat)->click();
        QCOMPARE(shell()->index(), AppShell::chat);
        QTRY_COMPARE(unreadRequests(), 2);
    }

    void logoutStopsThePollingAndResetsTheTabs()
    {
        AppVariant::setCurrent(AppVariant::chat);
        showApp({430, 780}, shortPoll);
        login();
        QCOMPARE(shell()->index(), AppShell::chat);
        QTRY_COMPARE(shell()->chatUnread(), 3);
        // Polling at its interval: the ask at login and a few periods after it.
        QTRY_VERIFY(unreadRequests() >= 3);
        shell()->selectTab(AppShell::contacts);
        runTask(AuthService::logout());
        QCOMPARE(shell()->content(), AppShell::Content::loginScreen);
        QCOMPARE(shell()->index(), AppShell::chat);
        QCOMPARE(shell()->chatUnread(), 0);
        // Asks sent before the logout may still arrive (they carry the login); none may follow
        // over several periods.
        QTest::qWait(int(5 * shortPoll.count()));
        for (const FakeHub::Request &request : _hub->hub.requestsTo("GET", unreadPath))
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-7"));
        const int settled = unreadRequests();
        QTest::qWait(int(5 * shortPoll.count()));
        QCOMPARE(unreadRequests(), settled);
    }

    void onlyTheSelectedPageIsShown_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::addColumn<QString>("first");
        QTest::newRow("phone flavour") << AppVariant::sip << "phone";
        QTest::newRow("chat flavour") << AppVariant::chat << "chat";
    }

    void onlyTheSelectedPageIsShown()
    {
        QFETCH(AppVariant::Value, flavour);
        QFETCH(QString, first);
        AppVariant::setCurrent(flavour);
        showApp({430, 780});
        login();
        QTRY_COMPARE(shownPages(), QStringList{first});

        const std::pair<AppShell::Tab, QString> tabs[] = {{AppShell::contacts, "contacts"},
                                                          {AppShell::phone, "phone"},
                                                          {AppShell::chat, "chat"}};
        for (const auto &[tab, name] : tabs) {
            clickSegment(tab);
            QTRY_COMPARE(shownPages(), QStringList{name});
        }

        // Two panes: the chat list (or the directory) beside the phone; back to one: the list.
        _app->resize(1000, 700);
        QTRY_VERIFY(shell()->twoPaneShown());
        QTRY_COMPARE(shownPages(), (QStringList{"phone", "chat"}));
        clickSegment(AppShell::contacts);
        QTRY_COMPARE(shownPages(), (QStringList{"contacts", "phone"}));
        _app->resize(1000, 500);
        QTRY_VERIFY(!shell()->twoPaneShown());
        QTRY_COMPARE(shownPages(), QStringList{"contacts"});

        // A start with the login already stored.
        _app.reset();
        showApp({430, 780});
        QTRY_COMPARE(shownPages(), QStringList{first});
    }

    void theTabBarLooksAsItShould()
    {
        ThemeFixture theme;
        showApp({430, 780});
        login();
        _hub->hub.setDefault("GET", unreadPath,
                             Response::json(200, QJsonObject{{"unread_count", 128}}));
        clickSegment(AppShell::chat);
        QTRY_COMPARE(shell()->tabBar()->chatBadge()->text(), QStringLiteral("99+"));
        QCoreApplication::processEvents();
        AppShellTabSegment *chat = shell()->tabBar()->segment(AppShell::chat);
        // The badge is a pill beside the label, inside the segment, over none of its text.
        auto *label = chat->findChild<QLabel *>("TabSegmentLabel");
        QLabel *badge = shell()->tabBar()->chatBadge();
        QVERIFY(badge->isVisible());
        QVERIFY(!badge->geometry().intersects(label->geometry()));
        QVERIFY(badge->geometry().left() >= label->geometry().right());
        QVERIFY(chat->rect().contains(badge->geometry()));
        // Every segment shows its icon.
        for (int tab = 0; tab < 3; ++tab) {
            auto *icon = shell()->tabBar()->segment(tab)->findChild<QLabel *>("TabSegmentIcon");
            QVERIFY(!icon->pixmap().isNull());
        }
        // The selected segment is white with rounded corners: the pill's grey shows in them.
        QTRY_COMPARE(chat->isSelected(), true);
        QTest::qWait(250); // the change of look slides over 180 ms
        const QImage bar = shell()->tabBar()->grab().toImage();
        const QPoint origin = chat->mapTo(shell()->tabBar(), QPoint(0, 0));
        const qreal ratio = bar.devicePixelRatio();
        const auto at = [&](int x, int y) {
            return bar.pixelColor(
                    QPoint(int((origin.x() + x) * ratio), int((origin.y() + y) * ratio)));
        };
        QCOMPARE(at(chat->width() / 2, 2), QColor(Qt::white));
        QCOMPARE(at(1, 1), QColor(0xEF, 0xEF, 0xEF));
        QCOMPARE(at(1, chat->height() - 2), QColor(0xEF, 0xEF, 0xEF));
    }

    void grabsOfTheShell_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::addColumn<QSize>("window");
        QTest::newRow("sip-430x780") << AppVariant::sip << QSize(430, 780);
        QTest::newRow("chat-430x780") << AppVariant::chat << QSize(430, 780);
        QTest::newRow("sip-1040x720") << AppVariant::sip << QSize(1040, 720);
    }

    void grabsOfTheShell()
    {
        QFETCH(AppVariant::Value, flavour);
        QFETCH(QSize, window);
        ThemeFixture theme;
        AppVariant::setCurrent(flavour);
        _hub->hub.setDefault("GET", unreadPath,
                             Response::json(200, QJsonObject{{"unread_count", 12}}));
        showApp(window);
        login();
        QTRY_COMPARE(shell()->tabBar()->chatBadge()->text(), QStringLiteral("12"));
        QTest::qWait(250);
        QVERIFY(!saveScreenshot(_app.get(), QStringLiteral("shell-") + QTest::currentDataTag())
                         .isEmpty());
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("negative") << -1 << "";
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
    }

    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(AppShellTabBar::badgeText(count), text);
    }

    void thePhoneScreenSurvivesTheLayoutSwitch()
    {
        showApp({1000, 500});
        login();
        QVERIFY(!shell()->twoPaneShown());
        QPointer<SIPHomeScreen> phone = shell()->phoneScreen();
        QVERIFY(phone);
        _app->resize(1000, 700);
        QTRY_VERIFY(shell()->twoPaneShown());
        QCOMPARE(shell()->phoneScreen(), phone.data());
        QCOMPARE(phone->width(), AppShell::phoneColumnWidth);
        QTRY_VERIFY(phone->isVisible());
        QVERIFY(!shell()->tabBar()->segment(AppShell::phone)->isVisible());
        _app->resize(1000, 500);
        QTRY_VERIFY(!shell()->twoPaneShown());
        QCOMPARE(shell()->phoneScreen(), phone.data());
        QTRY_VERIFY(shell()->tabBar()->segment(AppShell::phone)->isVisible());
    }

    void aCallShowsThePhoneTabAndReturns()
    {
        showApp({430, 780});
        login();
        shell()->selectTab(AppShell::chat);
        OutgoingCallRequest::request({.number = "0312345678", .name = "受付"});
        QCOMPARE(shell()->index(), AppShell::phone);
        ActiveCallSignal::active().setValue(true);
        ActiveCallSignal::active().setValue(false);
        QCOMPARE(shell()->index(), AppShell::chat);

        // Choosing a tab during the call cancels the return.
        ActiveCallSignal::active().setValue(true);
        QCOMPARE(shell()->index(), AppShell::phone);
        shell()->selectTab(AppShell::contacts);
        ActiveCallSignal::active().setValue(false);
        QCOMPARE(shell()->index(), AppShell::contacts);
    }

    // At login the room list and the phone screen's numbered rooms come from one request.
    void theRoomListIsFetchedOnceAtLogin()
    {
        AppVariant::setCurrent(AppVariant::chat);
        FakeChatHub chat(_hub->hub);
        chat.serveAccount();
        showApp({430, 780});
        login();
        QTRY_COMPARE(shell()->findChild<ChatRoomListScreen *>()->joinedRoomCount(), 2);
        QTRY_COMPARE(shell()->phoneScreen()->numberedRooms().size(), 2);
        QTest::qWait(100);
        QCOMPARE(chat.seen(FakeChatHub::rooms()).size(), 1);
    }

    // A room call the phone screen refuses (no registration): the chat tab comes back, with
    // the refusal's banner and the dial pad untouched.
    void aRefusedRoomCallReturnsToTheChatTab()
    {
        showApp({430, 780});
        login();
        shell()->selectTab(AppShell::chat);
        OutgoingCallRequest::request(
                {.number = "8012", .name = "営業部", .isRoomCall = true, .isConferenceCall = true});
        QTRY_COMPARE(shell()->index(), AppShell::chat);
        QCOMPARE(shownAppMessage(), QStringLiteral("SIPサーバーに登録されていません"));
        QCOMPARE(shell()->phoneScreen()->dialNumber(), QString());
        QCOMPARE(shell()->tabBar()->index(), int(AppShell::chat));
        QTest::qWait(400); // the tab's highlight moves over
        QVERIFY(!saveScreenshot(_app.get(), QStringLiteral("app_shell_room_call_refused"))
                         .isEmpty());
    }

    void theTwoPaneSettingKeepsTheTabDuringCalls()
    {
        WindowSettings::saveTwoPane(true);
        showApp({1040, 720});
        login();
        shell()->selectTab(AppShell::chat);
        OutgoingCallRequest::request({.number = "100", .name = "内線"});
        ActiveCallSignal::active().setValue(true);
        QCOMPARE(shell()->index(), AppShell::chat);
        ActiveCallSignal::active().setValue(false);
        QCOMPARE(shell()->index(), AppShell::chat);
    }

    // In the two-pane layout typed digits reach the phone pane: once the window shows, once
    // the window has widened from one pane to two, and after a page opened from the other pane
    // has closed.
    void theTwoPanePhoneTakesTheKeyboard()
    {
        WindowSettings::saveTwoPane(true);
        showApp({1040, 720});
        login();
        QTRY_VERIFY(shell()->twoPaneShown());
        SIPHomeScreen *phone = shell()->phoneScreen();
        QTRY_VERIFY(phoneHasTheKeyboard());
        typeOnKeyboard("12");
        QCOMPARE(phone->dialNumber(), QStringLiteral("12"));

        // One pane on the contacts tab, then two panes again.
        WindowSettings::saveTwoPane(false);
        _app->resize(1000, 500);
        QTRY_VERIFY(!shell()->twoPaneShown());
        clickSegment(AppShell::contacts);
        auto *search = shell()->findChild<QLineEdit *>("DirectorySearch");
        QVERIFY(search);
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_VERIFY(search->hasFocus());
        _app->resize(1040, 720);
        QTRY_VERIFY(shell()->twoPaneShown());
        QTRY_VERIFY(phoneHasTheKeyboard());
        typeOnKeyboard("4");
        QCOMPARE(phone->dialNumber(), QStringLiteral("124"));

        // The person works in the contacts pane, opens the account page and closes it.
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_VERIFY(search->hasFocus());
        QTest::mouseClick(shell()->tabBar()->accountButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<TamselAccountScreen *>(navigatorKey()->topPage()));
        auto *back = navigatorKey()->topPage()->findChild<QToolButton *>("AppBarBack");
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(navigatorKey()->topPage(), static_cast<QWidget *>(shell()));
        QTRY_VERIFY(phoneHasTheKeyboard());
        typeOnKeyboard("3");
        QCOMPARE(phone->dialNumber(), QStringLiteral("1243"));
        QCOMPARE(search->text(), QString());
    }

    // Widened from one pane into two, the phone pane takes the keyboard whichever tab was shown
    // (the contacts tab, with its search field focused, is in the test above).
    void widenedIntoTwoPanesThePhoneTakesTheKeyboard_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("typedBefore");
        QTest::newRow("phone tab") << int(AppShell::phone) << "5";
        QTest::newRow("chat tab") << int(AppShell::chat) << "";
    }

    void widenedIntoTwoPanesThePhoneTakesTheKeyboard()
    {
        QFETCH(int, tab);
        QFETCH(QString, typedBefore);
        showApp({1000, 500});
        login();
        QTRY_COMPARE(shell()->content(), AppShell::Content::tabs);
        QVERIFY(!shell()->twoPaneShown());
        clickSegment(AppShell::Tab(tab));
        QCOMPARE(shell()->index(), AppShell::Tab(tab));
        if (!typedBefore.isEmpty()) {
            QTRY_VERIFY(phoneHasTheKeyboard());
            typeOnKeyboard(typedBefore);
        }
        _app->resize(1000, 700);
        QTRY_VERIFY(shell()->twoPaneShown());
        QTRY_VERIFY(phoneHasTheKeyboard());
        typeOnKeyboard("78");
        QCOMPARE(shell()->phoneScreen()->dialNumber(), typedBefore + "78");
    }

    // A banner (the update notice, eight seconds long) lies below the tabs at the narrowest
    // window: the tabs stay in sight and take their clicks.
    void theBannerLeavesTheTabsFree()
    {
        ThemeFixture theme;
        showApp({360, 660});
        login();
        QTRY_COMPARE(shell()->content(), AppShell::Content::tabs);
        showAppMessage(_app.get(), QStringLiteral("新しいバージョンがあります"),
                       {.actionLabel = QStringLiteral("更新")});
        QPointer<QWidget> banner = currentAppMessage();
        QVERIFY(banner);
        QTest::qWait(300); // the slide-in is over
        AppShellTabBar *tabs = shell()->tabBar();
        const int tabsBottom = tabs->mapTo(_app.get(), QPoint(0, tabs->height())).y();
        QVERIFY(!saveScreenshot(_app.get(), QStringLiteral("app_shell_banner_below_tabs"))
                         .isEmpty());
        QVERIFY(banner->mapTo(_app.get(), QPoint(0, 0)).y() >= tabsBottom);
        clickSegment(AppShell::chat);
        QCOMPARE(shell()->index(), AppShell::chat);
        QVERIFY(banner && banner->isVisible());
    }

    // A banner over the phone leaves its status row free (one pane below the tabs, two panes
    // at the window's top): a click on the gear opens the settings.
    void theGearTakesItsClickUnderABanner_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("twoPane");
        QTest::newRow("one pane") << QSize(430, 780) << false;
        QTest::newRow("two panes") << QSize(1040, 720) << true;
    }

    void theGearTakesItsClickUnderABanner()
    {
        QFETCH(QSize, window);
        QFETCH(bool, twoPane);
        ThemeFixture theme;
        WindowSettings::saveTwoPane(twoPane);
        showApp(window);
        login();
        QTRY_COMPARE(shell()->content(), AppShell::Content::tabs);
        QTRY_COMPARE(shell()->twoPaneShown(), twoPane);
        shell()->selectTab(AppShell::phone);
        SIPHomeScreen *phone = shell()->phoneScreen();
        QTRY_VERIFY(phone->isVisible());
        showAppMessage(phone, QStringLiteral("発信に失敗しました: 相手が通話中です"));
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!saveScreenshot(_app.get(),
                                QStringLiteral("app_shell_banner_below_status_row_")
                                        + (twoPane ? "two_panes" : "one_pane"))
                         .isEmpty());
        QCOMPARE(coveredBarButtons(), QStringList());
        auto *gear = phone->findChild<QToolButton *>("SettingsButton");
        QVERIFY(gear && gear->isVisible());
        const QPoint at = gear->mapTo(_app.get(), gear->rect().center());
        QWidget *hit = _app->childAt(at);
        QVERIFY(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(_app.get(), at));
        QTRY_VERIFY(qobject_cast<SipSettingsScreen *>(navigatorKey()->topPage()));
    }

    // A banner, of one line or of three, hides none of what lies near the window's top: logged
    // out the login card's text, close button and login, and the first steps; in two panes the
    // contacts' search field, with the first contacts moved down below the banner.
    void aBannerLeavesTheCardsAndTheSearchFieldInView_data()
    {
        QTest::addColumn<bool>("loggedIn"); // logged in, the window shows two panes
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("picture");
        const QString threeLines = QStringLiteral(
                "アカウント「本社」を削除しました。通話終了後に 自宅 に切り替えます。"
                "元に戻すには設定画面のアカウント一覧から追加し直してください");
        QTest::newRow("logged out, one line")
                << false << QStringLiteral("保存しました") << "app_shell_banner_logged_out";
        QTest::newRow("logged out, three lines")
                << false << threeLines << "app_shell_banner_logged_out_three_lines";
        QTest::newRow("two panes, one line")
                << true << QStringLiteral("保存しました") << "app_shell_banner_two_panes";
        QTest::newRow("two panes, three lines")
                << true << threeLines << "app_shell_banner_two_panes_three_lines";
    }

    void aBannerLeavesTheCardsAndTheSearchFieldInView()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, message);
        QFETCH(QString, picture);
        ThemeFixture theme;
        WindowSettings::saveTwoPane(loggedIn);
        showApp(loggedIn ? QSize(1040, 720) : QSize(430, 780));
        QStringList kept;
        if (loggedIn) {
            login();
            QTRY_VERIFY(shell()->twoPaneShown());
            kept << "DirectorySearchBox";
        } else {
            kept << "LoginPromptBanner"
                 << "sip-onboarding-card";
        }
        const auto inWindow = [this](QWidget *widget) {
            return QRect(widget->mapTo(_app.get(), QPoint(0, 0)), widget->size());
        };
        for (const QString &name : std::as_const(kept))
            QTRY_VERIFY2(_app->findChild<QWidget *>(name)
                                 && _app->findChild<QWidget *>(name)->isVisible(),
                         qPrintable(name));
        QWidget *list = _app->findChild<QWidget *>("DirectoryScreen");
        const int firstContactTop =
                loggedIn ? inWindow(list->findChild<QStackedWidget *>()).top() : 0;
        showAppMessage(_app.get(), message);
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!saveScreenshot(_app.get(), picture).isEmpty());
        const QRect banner = inWindow(currentAppMessage());
        for (const QString &name : std::as_const(kept)) {
            const QRect part = inWindow(_app->findChild<QWidget *>(name));
            QVERIFY2(!banner.intersects(part), qPrintable(name));
        }
        QCOMPARE(coveredBarButtons(), QStringList());
        if (loggedIn) {
            // The list's content starts below the banner while it shows.
            auto *body = list->findChild<QStackedWidget *>();
            QVERIFY(firstContactTop + body->contentsMargins().top() >= banner.bottom());
        }
    }

    // A banner that stays over a tab switch moves with the bars of the tab now shown.
    void aBannerMovesWithATabSwitch_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("chat to contacts") << int(AppShell::chat) << int(AppShell::contacts);
        QTest::newRow("contacts to phone") << int(AppShell::contacts) << int(AppShell::phone);
        QTest::newRow("phone to chat") << int(AppShell::phone) << int(AppShell::chat);
    }

    void aBannerMovesWithATabSwitch()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        ThemeFixture theme;
        showApp({430, 780});
        login();
        QTRY_COMPARE(shell()->content(), AppShell::Content::tabs);
        clickSegment(AppShell::Tab(from));
        showAppMessage(_app.get(), QStringLiteral("新しいバージョンがあります"),
                       {.actionLabel = QStringLiteral("更新")});
        QTRY_VERIFY(appMessageShownWhole());
        QCOMPARE(coveredBarButtons(), QStringList());
        clickSegment(AppShell::Tab(to));
        QCOMPARE(shell()->index(), AppShell::Tab(to));
        QTRY_COMPARE(coveredBarButtons(), QStringList());
        QVERIFY(currentAppMessage() && currentAppMessage()->isVisible());
        QVERIFY(!saveScreenshot(_app.get(),
                                QStringLiteral("app_shell_banner_after_switch_")
                                        + QString(QTest::currentDataTag()).replace(' ', '_'))
                         .isEmpty());
    }

    void kioskModeReplacesTheLayoutOnceTheStoreAnswers()
    {
        _hub->secrets->setValue("kiosk_active", "1");
        showApp({430, 780});
        QTRY_COMPARE(shell()->content(), AppShell::Content::kiosk);
    }

    void unreadFailuresKeepTheBadge()
    {
        showApp({430, 780});
        login();
        QTRY_COMPARE(shell()->chatUnread(), 3);
        _hub->hub.setDefault("GET", unreadPath, Response::raw(500, "oops"));
        shell()->selectTab(AppShell::contacts);
        QTRY_VERIFY(_hub->log.contains(
                "AppShell._refreshChatUnread: 未読件数の取得に失敗（バッジ更新を見送り）"));
        QCOMPARE(shell()->chatUnread(), 3);
        // The 15 s poll may add failures of its own on a slow machine: only a new one counts.
        const int failuresBefore = _hub->log.count("未読件数の取得に失敗");
        _hub->hub.setDefault("GET", unreadPath,
                             Response::json(200, QJsonObject{{"unread_count", "x"}}));
        shell()->selectTab(AppShell::chat);
        QTRY_VERIFY(_hub->log.count("未読件数の取得に失敗") > failuresBefore);
        QCOMPARE(shell()->chatUnread(), 3);
    }
};

TAMSEL_TEST(AppShellTest)
#include "app_shell_test.moc"
