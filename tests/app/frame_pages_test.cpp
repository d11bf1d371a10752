/*
 * For each page the frame can push, logs a hub account in and shows MyApp in a narrow one-pane
 * window. It then pushes the page on the navigator from navigatorKey() twice, leaving it once with
 * Escape and once with Alt+Left. pushAndKeep sets its flag when the push's task ends, so the test
 * waits on that flag after the key press and then expects the navigator back at its root.
 */
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "app/my_app.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "auth/user_otp_screen.h"
#include "feedback/feedback_history_screen.h"
#include "feedback/feedback_screen.h"
#include "kiosk/kiosk_controller.h"
#include "kiosk/kiosk_qr_scan_screen.h"
#include "utils/unawaited.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QTest>

#include <functional>

namespace {
using PageFactory = std::function<QWidget *()>;

// The coroutine runs unawaited and may finish after the loop pass that started it, so the flag is
// shared and stays valid for both sides.
QCoro::Task<> pushAndKeep(Navigator *navigator, QWidget *page, std::shared_ptr<bool> done)
{
    co_await navigator->push(page);
    *done = true;
}
} // namespace

// Lets PageFactory serve as a QTest data column.
Q_DECLARE_METATYPE(PageFactory)

// Every page that the frame pushes, left the way a desktop user leaves a page.
class FramePagesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _hub;
    std::unique_ptr<MyApp> _app;
    std::unique_ptr<KioskController> _kiosk;

private Q_SLOTS:
    // Any send-otp POST a page makes gets an empty 200 answer; two-pane is switched off before
    // MyApp is built so it starts in the one-pane layout.
    void init()
    {
        _hub = std::make_unique<HubAccountFixture>();
        _hub->hub.setDefault("POST", "/api/auth/send-otp",
                             FakeHub::Response::json(200, QJsonObject{}));
        AppVariant::setCurrent(AppVariant::sip);
        WindowSettings::saveTwoPane(false);
        QVERIFY(_hub->logIn(7));
        _kiosk = std::make_unique<KioskController>();
        _app = std::make_unique<MyApp>();
        _app->resize(430, 780);
        _app->show();
        QVERIFY(QTest::qWaitForWindowActive(_app.get()));
    }

    // Torn down in reverse order of creation, so the window and its pages go before the controller
    // and the hub they use.
    void cleanup()
    {
        _app.reset();
        _kiosk.reset();
        _hub.reset();
    }

    void everyPageLeavesByEscapeAndAltLeft_data()
    {
        QTest::addColumn<PageFactory>("page");
        QTest::newRow("login") << PageFactory([] { return new UserLoginScreen(); });
        QTest::newRow("code") << PageFactory(
                [] { return new UserOtpScreen(QStringLiteral("taro@example.com")); });
        QTest::newRow("account") << PageFactory([] { return new TamselAccountScreen(); });
        QTest::newRow("feedback") << PageFactory([] { return new FeedbackScreen(); });
        QTest::newRow("feedback history")
                << PageFactory([] { return new FeedbackHistoryScreen(); });
        QTest::newRow("kiosk setup")
                << PageFactory([this] { return new KioskQrScanScreen(_kiosk.get(), [] {}); });
    }

    void everyPageLeavesByEscapeAndAltLeft()
    {
        QFETCH(PageFactory, page);
        Navigator *navigator = navigatorKey();
        for (const bool altLeft : {false, true}) {
            // A new page for each pass, since the previous one has already been left.
            QWidget *opened = page();
            auto done = std::make_shared<bool>(false);
            runUnawaited(pushAndKeep(navigator, opened, done));
            QTRY_VERIFY(opened->isVisible());
            // The key goes to the focused widget when there is one, as a real key press would.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : opened;
            if (altLeft)
                QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
            else
                QTest::keyClick(target, Qt::Key_Escape);
            QTRY_VERIFY2(*done, altLeft ? "Alt+Left did not leave" : "Escape did not leave");
            // Depth 1 means only the root page is left.
            QCOMPARE(navigator->depth(), 1);
        }
    }
};

TAMSEL_TEST(FramePagesTest)
#include "frame_pages_test.moc"
