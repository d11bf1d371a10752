#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/scripted_sip_engine.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/app_shell_tab_bar.h"
#include "app/app_shell_tab_segment.h"
#include "app/my_app.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "auth/user_otp_screen.h"
#include "onboarding/sip_onboarding_card.h"
#include "sip/accounts/account_repository.h"
#include "sip/active_call_signal.h"
#include "sip/outgoing_call_request.h"
#include "sip/screens/call_history_screen.h"
#include "sip/screens/dial_key.h"
#include "sip/screens/round_call_button.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/preferences_store.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// What a row of the tests sets up before the keyboard goes round.
enum class Setup { loggedOut, loggedOutNumberTyped, loggedInInACall };

// The phone screen's controls from the status row down, as the keyboard meets them; the dial
// pad's keys by their digit.
const QStringList keys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};

} // namespace

Q_DECLARE_METATYPE(Setup)

// The phone screen from the keyboard alone, in the application's window: Tab and Shift-Tab go
// round every control in reading order, each showing that it has the keys; Enter and Space
// press the control that has them; and after a login or a page the typed digits reach the
// dial pad again.
class PhoneKeyboardTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _hub;
    // The pictures show the look users see.
    std::unique_ptr<ThemeFixture> _theme;
    std::unique_ptr<MyApp> _app;
    ScriptedSipEngine *_engine = nullptr;

    AppShell *shell() const { return _app->shell(); }
    SIPHomeScreen *phone() const { return shell()->findChild<SIPHomeScreen *>(); }

    void showApp()
    {
        _app = std::make_unique<MyApp>(nullptr);
        _app->resize(430, 780);
        _app->show();
        QVERIFY(QTest::qWaitForWindowExposed(_app.get()));
        _app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_app.get()));
        QTRY_VERIFY(phone() && phone()->isVisible());
        QTRY_VERIFY(dialPadHasTheKeys());
    }

    // The dial pad takes what is typed: its focus wrapper has the keys.
    bool dialPadHasTheKeys() const
    {
        QWidget *focused = QApplication::focusWidget();
        return focused && focused->objectName() == "DialerKeyboardFocus"
                && phone()->isAncestorOf(focused);
    }

    // Keys go where the window system sends them: the focus widget, else the window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target ? target : _app.get(), key, modifiers);
    }

    void type(const QString &text) const
    {
        QWidget *target = QApplication::focusWidget();
        QTest::keyClicks(target ? target : _app.get(), text);
    }

    static QString nameOf(QWidget *widget)
    {
        if (!widget)
            return "<none>";
        if (auto *key = qobject_cast<DialKey *>(widget))
            return key->digit();
        if (qobject_cast<RoundCallButton *>(widget))
            return widget->accessibleName();
        return widget->objectName();
    }

    static QString focusedName() { return nameOf(QApplication::focusWidget()); }

    // Tab (or Shift-Tab) until the named control has the keys; false when it never does.
    [[nodiscard]] bool tabTo(const QString &name) const
    {
        for (int i = 0; i < 60 && focusedName() != name; ++i)
            press(Qt::Key_Tab);
        return focusedName() == name;
    }

    void logInOnTheHub() { QVERIFY(_hub->logIn(7)); }

    // An account of one's own, registered, with a call up.
    void callUp()
    {
        QTRY_VERIFY(_engine->count("register") >= 1);
        _engine->emitEvent({{"type", "registrationState"}, {"state", "REGISTERED"}});
        type("0312345678");
        press(Qt::Key_Return);
        QTRY_COMPARE(_engine->count("call"), 1);
        _engine->emitEvent({{"type", "callState"}, {"state", "CONFIRMED"}, {"reason", "OK"}});
        QTRY_VERIFY(phone()->callState() == CallState::confirmed);
    }

    void storeAccount()
    {
        QVERIFY(PreferencesStore::open().ok);
        const SipAccount office = SipAccount::create({.label = "本社",
                                                      .server = "pbx.example.jp",
                                                      .sipUri = "sip:201@pbx.example.jp",
                                                      .password = "pw",
                                                      .transport = "UDP"});
        runTask(AccountRepository::saveAll({office}));
        runTask(AccountRepository::saveActiveId(office.id()));
    }

    // The login pages as the user goes through them from where `open` leaves the keys: the
    // address, then the code, all typed.
    void logInOnThePages()
    {
        UserLoginScreen *login = nullptr;
        QTRY_VERIFY((login = qobject_cast<UserLoginScreen *>(navigatorKey()->topPage())));
        _hub->hub.enqueue("GET", "/api/users/exists",
                          FakeHub::Response::json(200, QJsonObject{{"exists", true}}));
        _hub->hub.setDefault("POST", "/api/auth/send-otp",
                             FakeHub::Response::json(200, QJsonObject{}));
        QTRY_VERIFY(login->isAncestorOf(QApplication::focusWidget()));
        type("a@example.test");
        press(Qt::Key_Return);
        UserOtpScreen *code = nullptr;
        QTRY_VERIFY((code = qobject_cast<UserOtpScreen *>(navigatorKey()->topPage())));
        _hub->hub.enqueue("POST", "/api/auth/verify-otp",
                          FakeHub::Response::json(200, loginBody(7)));
        QTRY_VERIFY(code->isAncestorOf(QApplication::focusWidget()));
        type("123456");
        press(Qt::Key_Return);
        QTRY_VERIFY(AuthService::isAuthenticated());
    }

private Q_SLOTS:
    void init()
    {
        _hub = std::make_unique<HubAccountFixture>();
        _theme = std::make_unique<ThemeFixture>();
        AppVariant::setCurrent(AppVariant::sip);
        WindowSettings::saveTwoPane(false);
        ActiveCallSignal::active().setValue(false);
        OutgoingCallRequest::consume();
        SipOnboardingCard::resetDismissedThisRun();
        _engine = &ScriptedSipEngine::installFresh();
    }

    void cleanup()
    {
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        _app.reset();
        _theme.reset();
        _hub.reset();
        ActiveCallSignal::active().setValue(false);
    }

    // Starting from the dial pad, Tab goes once round the window; Shift-Tab goes the same way
    // back. Every control it reaches shows a ring (pictures of a few of them).
    void tabGoesRoundInReadingOrder_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("pictured");
        const QStringList statusRow{"AccountButton", "HistoryButton", "SettingsButton"};
        const QStringList loginCard{"LoginBannerClose", "LoginButton", "UsageGuideButton"};
        const QStringList firstSteps{"onboardingDismiss", "SettingHelpIcon", "stepAction"};
        QTest::newRow("logged out")
                << Setup::loggedOut << statusRow + loginCard + firstSteps + keys
                << QStringList{"HistoryButton",   "LoginButton", "onboardingDismiss",
                               "SettingHelpIcon", "stepAction",  "5"};
        QTest::newRow("logged out, a number typed")
                << Setup::loggedOutNumberTyped
                << statusRow + loginCard + firstSteps + QStringList{"Backspace"} + keys
                        + QStringList{"Call"}
                << QStringList{"UsageGuideButton", "Backspace", "Call"};
        QTest::newRow("logged in, a call up")
                << Setup::loggedInInACall
                << QStringList{"HistoryButton", "SettingsButton"} + keys
                        + QStringList{"Hold",        "Hang up",
                                      "Transfer",    "Park",
                                      "TabSegment0", "TabSegment1",
                                      "TabSegment2", "AccountAvatarButton"}
                << QStringList{"Hang up", "TabSegment1", "AccountAvatarButton"};
    }

    void tabGoesRoundInReadingOrder()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, order);
        QFETCH(QStringList, pictured);
        if (setup == Setup::loggedInInACall)
            storeAccount();
        showApp();
        if (setup == Setup::loggedInInACall) {
            logInOnTheHub();
            QTRY_COMPARE(shell()->content(), AppShell::Content::tabs);
            QTRY_VERIFY(phone() && phone()->isVisible() && dialPadHasTheKeys());
            callUp();
        }
        if (setup == Setup::loggedOutNumberTyped)
            type("03");
        if (setup != Setup::loggedInInACall) {
            // The first-steps card comes once the accounts are read.
            QTRY_VERIFY(phone()->findChild<QWidget *>("sip-onboarding-card")->isVisible());
        }

        QStringList forth;
        for (int i = 0; i < 80; ++i) {
            press(Qt::Key_Tab);
            if (!forth.isEmpty() && focusedName() == forth.first())
                break;
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused && focused->isVisible() && focused->hasFocus(),
                     qPrintable(focusedName()));
            forth << focusedName();
            if (pictured.contains(forth.last())) {
                QString picture =
                        "phone_keyboard_" + QString(QTest::currentDataTag()) + "_" + forth.last();
                picture.replace(", ", "_").replace(' ', '_');
                QVERIFY(!saveScreenshot(_app.get(), picture).isEmpty());
            }
        }
        QCOMPARE(forth.join(", "), order.join(", "));

        QStringList back{forth.first()};
        for (qsizetype i = 1; i < forth.size(); ++i) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            back << focusedName();
        }
        std::reverse(back.begin() + 1, back.end());
        QCOMPARE(back, forth);
    }

    // Enter and Space press the control that has the keys, as a click does; Enter on a key
    // types its digit rather than placing the call.
    void enterOrSpacePressesTheFocusedControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typedBefore");
        QTest::addColumn<QString>("number"); // the dial pad's number afterwards
        QTest::addColumn<QString>("page");   // the page it opens, or none
        QTest::newRow("Space on the key 5") << "5" << int(Qt::Key_Space) << ""
                                            << "5"
                                            << "";
        QTest::newRow("Enter on the key 5") << "5" << int(Qt::Key_Return) << "03"
                                            << "035"
                                            << "";
        QTest::newRow("Space on Backspace") << "Backspace" << int(Qt::Key_Space) << "201"
                                            << "20"
                                            << "";
        QTest::newRow("Enter on the history button") << "HistoryButton" << int(Qt::Key_Return) << ""
                                                     << ""
                                                     << "CallHistoryScreen";
        QTest::newRow("Space on the login button") << "LoginButton" << int(Qt::Key_Space) << ""
                                                   << ""
                                                   << "UserLoginScreen";
    }

    void enterOrSpacePressesTheFocusedControl()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, typedBefore);
        QFETCH(QString, number);
        QFETCH(QString, page);
        showApp();
        type(typedBefore);
        QVERIFY(tabTo(control));
        press(Qt::Key(key));
        if (page.isEmpty()) {
            QCOMPARE(phone()->dialNumber(), number);
            QCOMPARE(navigatorKey()->topPage(), static_cast<QWidget *>(shell()));
            return;
        }
        QTRY_COMPARE(QString(navigatorKey()->topPage()->metaObject()->className()), page);
        // Closed again from the keyboard, the page gives the keys back to the control.
        if (page == "CallHistoryScreen") {
            press(Qt::Key_Escape);
            QTRY_COMPARE(navigatorKey()->topPage(), static_cast<QWidget *>(shell()));
            QTRY_COMPARE(focusedName(), control);
            type("7");
            QCOMPARE(phone()->dialNumber(), QStringLiteral("7"));
        }
    }

    // After a login, from the login card or the account page, and after a page or a tab has
    // come and gone, the digits typed reach the dial pad with no click.
    void typedDigitsReachTheDialPadAgain_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("a login from the login card") << "login card";
        QTest::newRow("a login from the account page") << "account page";
        QTest::newRow("the history page closed") << "history";
        QTest::newRow("the chat tab, then the phone tab") << "tabs";
    }

    void typedDigitsReachTheDialPadAgain()
    {
        QFETCH(QString, way);
        showApp();
        if (way == "login card") {
            QVERIFY(tabTo("LoginButton"));
            press(Qt::Key_Space);
            logInOnThePages();
        } else if (way == "account page") {
            QVERIFY(tabTo("AccountButton"));
            press(Qt::Key_Space);
            TamselAccountScreen *account = nullptr;
            QTRY_VERIFY((account = qobject_cast<TamselAccountScreen *>(navigatorKey()->topPage())));
            QPushButton *login = nullptr;
            QTRY_VERIFY((login = account->findChild<QPushButton *>("loginButton")));
            QTest::mouseClick(login, Qt::LeftButton);
            logInOnThePages();
            QTRY_COMPARE(navigatorKey()->topPage(), static_cast<QWidget *>(account));
            auto *back = account->findChild<QToolButton *>("AppBarBack");
            QVERIFY(back);
            QTest::mouseClick(back, Qt::LeftButton);
        } else if (way == "history") {
            QTest::mouseClick(phone()->findChild<QToolButton *>("HistoryButton"), Qt::LeftButton);
            QTRY_VERIFY(qobject_cast<CallHistoryScreen *>(navigatorKey()->topPage()));
            auto *back = navigatorKey()->topPage()->findChild<QToolButton *>("AppBarBack");
            QVERIFY(back);
            QTest::mouseClick(back, Qt::LeftButton);
        } else {
            logInOnTheHub();
            QTRY_COMPARE(shell()->content(), AppShell::Content::tabs);
            QTest::mouseClick(shell()->tabBar()->segment(AppShell::chat), Qt::LeftButton);
            QTRY_COMPARE(shell()->index(), AppShell::chat);
            QTest::mouseClick(shell()->tabBar()->segment(AppShell::phone), Qt::LeftButton);
        }
        QTRY_COMPARE(navigatorKey()->topPage(), static_cast<QWidget *>(shell()));
        QTRY_VERIFY(phone() && phone()->isVisible());
        QTRY_VERIFY2(dialPadHasTheKeys(), qPrintable(focusedName()));
        type("12");
        QCOMPARE(phone()->dialNumber(), QStringLiteral("12"));
    }
};

TAMSEL_TEST(PhoneKeyboardTest)
#include "phone_keyboard_test.moc"
