#include "support/console_capture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/local_notification_service.h"

#include <QDBusConnection>
#include <QTest>

// Without any session bus the notification client stays uninitialised: each use prints why,
// shows nothing, and the caller goes on; the next use tries again.
class LocalNotificationWithoutBusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // ctest gives every test an address that leads nowhere; make sure of it when run by hand.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamsel-no-bus");
        QVERIFY2(!QDBusConnection::sessionBus().isConnected(),
                 "this test must not reach a session bus");
        LocalNotificationService::resetForTest();
    }

    void everyUseIsPrintedAndShowsNothing()
    {
        ConsoleCapture console;
        QVERIFY(!runTask(LocalNotificationService::requestPermission()));
        runTask(LocalNotificationService::showIncomingCall("sip:201@pbx.example"));
        runTask(LocalNotificationService::cancelIncomingCall());
        QVERIFY(!LocalNotificationService::isInitialized());
        const QStringList printed = console.startingWith("LocalNotificationService.");
        QCOMPARE(printed.size(), 2); // the permission request and the show each tried
        for (const QString &line : printed)
            QVERIFY2(line.startsWith("LocalNotificationService.init failed: no D-Bus session bus"),
                     qPrintable(line));
    }
};

TAMSEL_TEST(LocalNotificationWithoutBusTest)
#include "local_notification_without_bus_test.moc"
