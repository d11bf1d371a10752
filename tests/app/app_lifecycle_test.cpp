#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "app/my_app.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString pushStatusPath = QStringLiteral("/api/push/status");

// What the platform reports when the application loses or regains the focus of the desktop
// (another application's window, a minimised window). The offscreen platform reports none, so
// the test says it in its place.
void reportApplicationState(Qt::ApplicationState state)
{
    Q_EMIT qApp->applicationStateChanged(state);
}

} // namespace

// When the application counts as resumed: the push status is fetched again each time.
class AppLifecycleTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _hub;
    std::unique_ptr<MyApp> _app;

    int pushStatusFetches() const { return _hub->hub.requestsTo("GET", pushStatusPath).size(); }

private Q_SLOTS:
    void init()
    {
        _hub = std::make_unique<HubAccountFixture>();
        _hub->hub.setDefault("GET", pushStatusPath,
                             FakeHub::Response::json(200, QJsonObject{{"enabled", true}}));
        AppVariant::setCurrent(AppVariant::sip);
        WindowSettings::saveTwoPane(false);
        QVERIFY(_hub->logIn(7));
        _app = std::make_unique<MyApp>();
        _app->resize(430, 780);
        _app->show();
        QVERIFY(QTest::qWaitForWindowActive(_app.get()));
    }

    void cleanup()
    {
        _app.reset();
        _hub.reset();
    }

    void aFocusChangeIsNoResumeButARestoreIs()
    {
        QSignalSpy resumed(_app.get(), &MyApp::resumed);
        // What the start-up's own sync asks, before anything else happens.
        QTRY_COMPARE(pushStatusFetches(), 1);

        // Focus moves to another window and back, several times: no pause, no resume.
        QWidget other;
        other.resize(200, 200);
        other.show();
        for (int i = 0; i < 5; ++i) {
            other.activateWindow();
            reportApplicationState(Qt::ApplicationInactive);
            _app->activateWindow();
            reportApplicationState(Qt::ApplicationActive);
        }
        QTest::qWait(100);
        QCOMPARE(resumed.count(), 0);
        QCOMPARE(pushStatusFetches(), 1);

        // Minimised: paused. Restored: one resume, and the status is asked once more.
        _app->showMinimized();
        reportApplicationState(Qt::ApplicationInactive);
        QVERIFY(_app->lifecycle().isPaused());
        _app->showNormal();
        QCOMPARE(resumed.count(), 0); // the window is back, the application is not active yet
        reportApplicationState(Qt::ApplicationActive);
        QCOMPARE(resumed.count(), 1);
        QTRY_COMPARE(pushStatusFetches(), 2);

        // Hidden and shown again: the same.
        _app->hide();
        reportApplicationState(Qt::ApplicationInactive);
        QVERIFY(_app->lifecycle().isPaused());
        _app->show();
        reportApplicationState(Qt::ApplicationActive);
        QCOMPARE(resumed.count(), 2);
        QTRY_COMPARE(pushStatusFetches(), 3);
    }
};

TAMSEL_TEST(AppLifecycleTest)
#include "app_lifecycle_test.moc"
