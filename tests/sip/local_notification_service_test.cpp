#include "support/console_capture.h"
#include "support/fake_notification_server.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/local_notification_service.h"
#include "utils/app_window.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

// The incoming-call notification against a notification service on a private session bus:
// what Notify carries, a second call replacing the first, the close on answer or decline (also
// while the show is still on its way), the click raising the window, and a bus without the
// service.
class LocalNotificationServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeNotificationServer> _server;

    void startServer(const QStringList &capabilities = {"body", "body-markup", "actions"})
    {
        _server = std::make_unique<FakeNotificationServer>(capabilities);
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    bool waitForNotify(int count) const
    {
        return QTest::qWaitFor([&] { return _server->notified().size() >= count; }, 5000);
    }

    bool waitForClose(int count) const
    {
        return QTest::qWaitFor([&] { return _server->closed().size() >= count; }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        LocalNotificationService::resetForTest();
        AppVariant::setCurrent(AppVariant::sip);
    }

    void cleanup()
    {
        LocalNotificationService::resetForTest();
        _server.reset();
        AppWindow::reset();
    }

    void showCarriesTheCallerAndASecondShowReplacesIt()
    {
        startServer();
        QVERIFY(runTask(LocalNotificationService::requestPermission()));
        runTask(LocalNotificationService::showIncomingCall(R"("山田 太郎" <sip:201@pbx.example>)"));
        runTask(LocalNotificationService::showIncomingCall("sip:0312345678@pbx.example"));
        QCOMPARE(_server->notified().size(), 2);
        const FakeNotificationServer::Notification first = _server->notified().at(0);
        QCOMPARE(first.appName, AppVariant::displayName());
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.summary, QStringLiteral("着信"));
        QCOMPARE(first.body, QStringLiteral("山田 太郎"));
        QCOMPARE(first.actions, QStringList({"default", "Open"}));
        QCOMPARE(first.hints.value("urgency").toInt(), 2);
        const FakeNotificationServer::Notification second = _server->notified().at(1);
        QCOMPARE(second.replacesId, first.id);
        QCOMPARE(second.body, QStringLiteral("0312345678"));
        QVERIFY(_server->closed().isEmpty());
    }

    // Answering and declining both end with the notification closed, once.
    void answerOrDeclineClosesIt()
    {
        startServer();
        runTask(LocalNotificationService::showIncomingCall("sip:201@pbx.example"));
        const uint id = _server->notified().at(0).id;
        runTask(LocalNotificationService::cancelIncomingCall());
        runTask(LocalNotificationService::cancelIncomingCall()); // nothing left to close
        QVERIFY(waitForClose(1));
        QCOMPARE(_server->closed(), QList<uint>({id}));
        // The next call's notification is a new one.
        runTask(LocalNotificationService::showIncomingCall("sip:202@pbx.example"));
        QCOMPARE(_server->notified().at(1).replacesId, 0u);
    }

    // The phone screen does not wait for the show: a cancel that comes while the service has
    // not answered yet still takes the notification down.
    void aCancelDuringTheShowStillClosesIt()
    {
        startServer();
        QVERIFY(runTask(LocalNotificationService::requestPermission()));
        _server->setHoldingNotify(true);
        runUnawaited(LocalNotificationService::showIncomingCall("sip:201@pbx.example"));
        QVERIFY(waitForNotify(1));
        runTask(LocalNotificationService::cancelIncomingCall());
        QVERIFY(_server->closed().isEmpty());
        _server->releaseNotify();
        QVERIFY(waitForClose(1));
        QCOMPARE(_server->closed(), QList<uint>({_server->notified().at(0).id}));
    }

    void aCallersMarkupIsEscapedForServersThatReadIt_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::newRow("markup") << QStringList{"body", "body-markup"}
                                << "&lt;b&gt;x&lt;/b&gt; &amp; co";
        QTest::newRow("plain text only") << QStringList{"body"} << "<b>x</b> & co";
    }

    void aCallersMarkupIsEscapedForServersThatReadIt()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        startServer(capabilities);
        runTask(LocalNotificationService::showIncomingCall(R"("<b>x</b> & co" <sip:1@h>)"));
        QCOMPARE(_server->notified().at(0).body, body);
    }

    void clickingItRaisesTheWindow()
    {
        AppWindow::initialize();
        QWidget *window = AppWindow::window();
        window->showMinimized();
        startServer();
        runTask(LocalNotificationService::showIncomingCall("sip:201@pbx.example"));
        const uint id = _server->notified().at(0).id;
        // Another application's notification, and another action of ours, change nothing.
        _server->invokeAction(id + 100, "default");
        _server->invokeAction(id, "other");
        _server->invokeAction(id, "default");
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
    }

    // A missed caller has a notification of their own, which neither the next missed caller
    // nor the end of the ringing call takes down, and whose click raises the window too. A
    // name with nothing visible in it gives way to the number.
    void missedCallsAreNotifiedApartAndStay()
    {
        AppWindow::initialize();
        QWidget *window = AppWindow::window();
        window->showMinimized();
        startServer();
        runTask(LocalNotificationService::showIncomingCall(R"("山田" <sip:201@pbx.example>)"));
        runTask(LocalNotificationService::showMissedCall(R"("佐藤" <sip:202@pbx.example>)"));
        runTask(LocalNotificationService::showMissedCall(
                QString::fromUtf8("\"\u200B\u200B\u200D\uFEFF\" <sip:0312345678@pbx.example>")));
        QCOMPARE(_server->notified().size(), 3);
        const FakeNotificationServer::Notification ringing = _server->notified().at(0);
        for (const int i : {1, 2}) {
            const FakeNotificationServer::Notification missed = _server->notified().at(i);
            QCOMPARE(missed.replacesId, 0u);
            QCOMPARE(missed.summary, QStringLiteral("不在着信"));
            QCOMPARE(missed.actions, QStringList({"default", "Open"}));
            QCOMPARE(missed.hints.value("urgency").toInt(), 1);
        }
        QCOMPARE(_server->notified().at(1).body, QStringLiteral("佐藤"));
        QCOMPARE(_server->notified().at(2).body, QStringLiteral("0312345678"));
        runTask(LocalNotificationService::cancelIncomingCall());
        QVERIFY(waitForClose(1));
        QCOMPARE(_server->closed(), QList<uint>({ringing.id}));
        _server->invokeAction(_server->notified().at(1).id, "default");
        QTRY_VERIFY(!window->isMinimized());
    }

    void withoutTheServiceShowingIsPrintedAndNothingElseChanges()
    {
        ConsoleCapture console;
        QVERIFY(!runTask(LocalNotificationService::requestPermission()));
        QVERIFY(LocalNotificationService::isInitialized()); // the bus is there
        runTask(LocalNotificationService::showIncomingCall("sip:201@pbx.example"));
        runTask(LocalNotificationService::cancelIncomingCall());
        const QStringList printed = console.startingWith("LocalNotificationService.");
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.at(0).startsWith("LocalNotificationService.showIncomingCall failed: "),
                 qPrintable(printed.at(0)));
        // A service that comes later is used.
        startServer();
        runTask(LocalNotificationService::showIncomingCall("sip:202@pbx.example"));
        QCOMPARE(_server->notified().size(), 1);
        QCOMPARE(_server->notified().at(0).replacesId, 0u);
    }
};

TAMSEL_TEST(LocalNotificationServiceTest)
#include "local_notification_service_test.moc"
