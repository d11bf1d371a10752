#include "support/app_message_probe.h"
#include "support/fake_screen_saver_service.h"
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/scripted_sip_engine.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/my_app.h"
#include "kiosk/kiosk_credentials.h"
#include "kiosk/kiosk_screen.h"
#include "sip/accounts/account_repository.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Whether any button of the window shows `text` (the dialog's buttons).
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

// Counts the clicks a widget receives.
class ClickCounter : public QObject
{
public:
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }
};

} // namespace

// Kiosk mode in the application: the locked phone, its hidden exit and the screen wake lock,
// inside a private session bus with a screen-saver service of the test's own.
class KioskScreenTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ThemeFixture> _theme;
    std::unique_ptr<HubAccountFixture> _hub;
    std::unique_ptr<FakeScreenSaverService> _screenSaver;
    std::unique_ptr<MyApp> _app;
    ScriptedSipEngine *_engine = nullptr;

    AppShell *shell() const { return _app->shell(); }
    KioskScreen *kiosk() const { return shell()->findChild<KioskScreen *>(); }

    void showKiosk(const QString &pin)
    {
        _hub->secrets->setValue("kiosk_active", "1");
        _hub->secrets->setValue("kiosk_pin", pin);
        _hub->secrets->setValue("kiosk_label", "受付");
        _app = std::make_unique<MyApp>();
        _app->resize(430, 780);
        _app->show();
        QVERIFY(QTest::qWaitForWindowExposed(_app.get()));
        QTRY_COMPARE(shell()->content(), AppShell::Content::kiosk);
        QTRY_VERIFY(kiosk() && kiosk()->isVisible());
    }

    QPoint cornerCentre() const { return kiosk()->exitCorner().center(); }
    QWidget *underCorner() const
    {
        QWidget *target = kiosk()->childAt(cornerCentre());
        return target ? target : kiosk();
    }
    QPoint cornerIn(QWidget *target) const { return target->mapFrom(kiosk(), cornerCentre()); }

    void longPress()
    {
        QWidget *target = underCorner();
        QTest::mousePress(target, Qt::LeftButton, {}, cornerIn(target));
        QTest::qWait(KioskScreen::longPressMs + 200);
        if (kiosk())
            QTest::mouseRelease(underCorner(), Qt::LeftButton, {}, cornerIn(underCorner()));
    }

    QLineEdit *pinField() const { return _app->findChild<QLineEdit *>("KioskPinField"); }

private Q_SLOTS:
    void init()
    {
        _theme = std::make_unique<ThemeFixture>();
        _hub = std::make_unique<HubAccountFixture>();
        _hub->hub.setDefault("GET", "/api/app/version-status",
                             FakeHub::Response::json(200, QJsonObject()));
        _engine = &ScriptedSipEngine::installFresh();
        AppVariant::setCurrent(AppVariant::sip);
        WindowSettings::saveTwoPane(false);
        _screenSaver = std::make_unique<FakeScreenSaverService>();
        QVERIFY2(_screenSaver->start(), qPrintable(_screenSaver->problem()));
    }

    void cleanup()
    {
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        _app.reset();
        _screenSaver.reset();
        _hub.reset();
        _theme.reset();
    }

    // Without a PIN a long press on the corner leaves at once; a tap there only reaches the
    // phone beneath. The screen stays awake exactly while the kiosk shows.
    void aLongPressLeavesWithoutAPin()
    {
        showKiosk(QString());
        QVERIFY(kiosk()->phoneScreen());
        QTRY_COMPARE(_screenSaver->held().size(), 1);
        QVERIFY(!saveScreenshot(_app.get(), "kiosk_screen").isEmpty());

        QWidget *target = underCorner();
        ClickCounter counter;
        target->installEventFilter(&counter);
        QTest::mouseClick(target, Qt::LeftButton, {}, cornerIn(target));
        QCOMPARE(counter.releases, 1);
        QTest::qWait(KioskScreen::longPressMs + 200);
        QCOMPARE(shell()->content(), AppShell::Content::kiosk);
        target->removeEventFilter(&counter);
        // The tap went to the phone's button under the corner (its history page): back to it.
        navigatorKey()->popUntilFirst();
        QTRY_VERIFY(kiosk() && kiosk()->isVisible());

        longPress();
        QTRY_COMPARE(shell()->content(), AppShell::Content::loggedOutPhone);
        QTRY_VERIFY(_screenSaver->held().isEmpty());
        QVERIFY(!_hub->secrets->contains("kiosk_active"));
        QVERIFY(!_hub->secrets->contains("kiosk_label"));
    }

    // With a PIN: a cancelled dialog and a wrong PIN keep the kiosk; the right one, with spaces
    // around it, leaves it.
    void thePinGuardsTheExit()
    {
        showKiosk(QStringLiteral("2468"));
        longPress();
        QTRY_VERIFY(pinField() && pinField()->isVisible());
        QTRY_VERIFY(pinField()->hasFocus());
        QCOMPARE(pinField()->echoMode(), QLineEdit::Password);
        QVERIFY(!saveScreenshot(_app.get(), "kiosk_pin_dialog").isEmpty());
        QTest::mouseClick(buttonWithText(_app.get(), "キャンセル"), Qt::LeftButton);
        QTRY_VERIFY(!pinField());
        QCOMPARE(shownAppMessage(), QString());
        QCOMPARE(shell()->content(), AppShell::Content::kiosk);

        longPress();
        QTRY_VERIFY(pinField() && pinField()->isVisible());
        QTest::keyClicks(pinField(), "1111");
        QTest::mouseClick(buttonWithText(_app.get(), "解除"), Qt::LeftButton);
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("PIN が違います"));
        QCOMPARE(shell()->content(), AppShell::Content::kiosk);
        QCOMPARE(_screenSaver->held().size(), 1);
        QVERIFY(!saveScreenshot(_app.get(), "kiosk_wrong_pin").isEmpty());

        longPress();
        QTRY_VERIFY(pinField() && pinField()->isVisible());
        QTest::keyClicks(pinField(), " 2468 ");
        QTest::keyClick(pinField(), Qt::Key_Return);
        QTRY_COMPARE(shell()->content(), AppShell::Content::loggedOutPhone);
        QTRY_VERIFY(_screenSaver->held().isEmpty());
        QVERIFY(!_hub->secrets->contains("kiosk_active"));
        QVERIFY(!_hub->secrets->contains("kiosk_pin"));
    }

    // The kiosk has no hub login: starting it asks the hub nothing that needs one (the rooms
    // the phone would dial from, above all), only the version check.
    void aKioskAsksTheHubNothingThatNeedsALogin()
    {
        runTask(AccountRepository::saveAll(
                {sipAccountFromKioskCredentials(QJsonObject{{"host", "pbx.example.jp"},
                                                            {"username", "kiosk01"},
                                                            {"password", "pw-kiosk"}},
                                                QStringLiteral("受付"))}));
        runTask(AccountRepository::saveActiveId(QString::fromLatin1(kioskAccountId)));
        showKiosk(QString());
        QVERIFY(Settle::nextRequest(_hub->hub, "GET", "/api/app/version-status"));
        QTRY_VERIFY(_engine->count("register") >= 1);
        QTest::qWait(300); // what the start sends is on the wire by now
        for (const FakeHub::Request &r : _hub->hub.requests()) {
            QVERIFY2(r.path == "/api/app/version-status", qPrintable(r.method + ' ' + r.path));
            QVERIFY(!r.hasHeader("Authorization"));
        }
    }

    // A kiosk screen that goes without an exit (the window closes) releases the lock too.
    void theLockGoesWithTheScreen()
    {
        showKiosk(QString());
        QTRY_COMPARE(_screenSaver->held().size(), 1);
        _app.reset();
        QTRY_VERIFY(_screenSaver->held().isEmpty());
        QCOMPARE(_screenSaver->inhibitCount(), 1);
    }
};

TAMSEL_TEST(KioskScreenTest)
#include "kiosk_screen_test.moc"
