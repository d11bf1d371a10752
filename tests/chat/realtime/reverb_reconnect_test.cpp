#include "support/realtime_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/chat_config.h"
#include "chat/realtime/reverb_service.h"
#include "utils/network_exception.h"
#include "utils/timeout_exception.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using std::chrono::milliseconds;

namespace {
const QString room5 = QStringLiteral("private-chat.room-5");

// The time from the server closing connection `k` to connection `k + 1` arriving.
qint64 gapAfter(const PusherTestServer &server, int k)
{
    return server.connection(k + 1).openedAtMs - server.connection(k).closedAtMs;
}

QString describe(const QList<qint64> &gaps)
{
    QStringList parts;
    for (qint64 gap : gaps)
        parts.append(QString::number(gap));
    return parts.join(", ");
}

// A reconnected client subscribes its room again, as the conversation screen does.
void resubscribeOnReconnect(ReverbService &service, int &reconnects)
{
    service.onReconnected = [&service, &reconnects] {
        ++reconnects;
        auto running = service.subscribe(room5);
        Q_UNUSED(running);
    };
}
} // namespace

// Losing the connection: the reconnect schedule, the handshake limit, and which socket counts.
class ReverbReconnectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Four closes in a row (the first on an established connection, then three before the
    // handshake) wait 1, 2, 4 and 8 steps; a successful reconnect starts again at 1.
    void scheduleDoublesAndResets()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        const milliseconds step(150);
        ReverbService service(RealtimeFixture::quickSettings(step));
        int reconnects = 0;
        service.onReconnected = [&reconnects] { ++reconnects; };
        runTask(service.connect());

        f.server.closeBeforeHandshake(3);
        f.server.close(1);
        QTRY_VERIFY_WITH_TIMEOUT(reconnects == 1, 10'000);
        QCOMPARE(f.server.connectionCount(), 5);
        f.server.close(5);
        QTRY_VERIFY_WITH_TIMEOUT(reconnects == 2, 5'000);

        QCOMPARE(f.reconnectDelays(), (QList<int>{150, 300, 600, 1200, 150}));
        const QStringList logged = f.log.messages().filter("再接続を");
        for (int retry = 1; retry <= 4; ++retry)
            QVERIFY2(logged[retry - 1].endsWith(QString("(retry=%1)").arg(retry)),
                     qPrintable(logged[retry - 1]));
        QVERIFY(logged[4].endsWith("(retry=1)"));
        const QList<qint64> expected{150, 300, 600, 1200, 150};
        QList<qint64> gaps;
        for (int k = 1; k <= 5; ++k)
            gaps.append(gapAfter(f.server, k));
        for (int i = 0; i < gaps.size(); ++i)
            QVERIFY2(gaps[i] >= expected[i] - 30 && gaps[i] <= expected[i] + 250,
                     qPrintable("gaps: " + describe(gaps)));
        QCOMPARE(f.server.connectionCount(), 6);
    }

    // With the deployment's times the first reconnect waits 1 s plus under 1 s of jitter.
    void firstReconnectWaitsAboutOneSecond()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::settings());
        int reconnects = 0;
        service.onReconnected = [&reconnects] { ++reconnects; };
        runTask(service.connect());

        f.server.close(1);
        QTRY_VERIFY_WITH_TIMEOUT(reconnects == 1, 5'000);

        const QList<int> delays = f.reconnectDelays();
        QCOMPARE(delays.size(), 1);
        QVERIFY2(delays[0] >= 1000 && delays[0] <= 1999, qPrintable(QString::number(delays[0])));
        const qint64 gap = gapAfter(f.server, 1);
        QVERIFY2(gap >= delays[0] - 30 && gap <= delays[0] + 500, qPrintable(QString::number(gap)));
    }

    // A server that accepts the socket and never sends the handshake: connect fails at the
    // limit, the socket is closed, and the reconnect subscribes the room once.
    void silentServerTimesOutAndReconnects()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbSettings settings = RealtimeFixture::quickSettings(milliseconds(100));
        settings.handshakeTimeout = milliseconds(300);
        ReverbService service(settings);
        int reconnects = 0;
        resubscribeOnReconnect(service, reconnects);
        f.server.holdHandshakes(1);
        f.signNext(2, room5);
        QSignalSpy subscribed(&f.server, &PusherTestServer::subscribed);

        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutException, runTask(service.connect()));
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= 295 && waited < 1500, qPrintable(QString::number(waited)));

        QTRY_COMPARE_WITH_TIMEOUT(subscribed.size(), 1, 5'000);
        QCOMPARE(reconnects, 1);
        QCOMPARE(f.server.connection(1).closedByServer, false);
        QCOMPARE(f.server.connection(1).closeCode, 1000);
        QCOMPARE(f.server.connectionCount(), 2);
        QCOMPARE(f.server.connection(2).receivedFrames("pusher:subscribe").size(), 1);
        QCOMPARE(f.server.connection(2).channels, QStringList{room5});
        QVERIFY(!f.log.messages().filter("ReverbService: connect 失敗 host=127.0.0.1:").isEmpty());
    }

    // After a close the new socket subscribes the room once with a signature for its own
    // socket id, and an event reaches the listener once.
    void roomSubscribedOnceAfterReconnect()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::quickSettings(milliseconds(50)));
        int reconnects = 0;
        resubscribeOnReconnect(service, reconnects);
        QSignalSpy frames(&service, &ReverbService::messages);
        QSignalSpy subscribed(&f.server, &PusherTestServer::subscribed);
        runTask(service.connect());
        f.signNext(1, room5);
        runTask(service.subscribe(room5));
        QTRY_COMPARE(subscribed.size(), 1);

        f.signNext(2, room5);
        f.server.close(1);
        QTRY_COMPARE_WITH_TIMEOUT(subscribed.size(), 2, 5'000);
        QCOMPARE(subscribed.last().at(0).toInt(), 2);
        QCOMPARE(f.server.connection(2).receivedFrames("pusher:subscribe").size(), 1);
        const QList<FakeHub::Request> asked = f.hub.requestsTo("POST", "/api/broadcasting/auth");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].json().value("socket_id").toString(), PusherTestServer::socketIdFor(2));

        frames.clear();
        QCOMPARE(f.server.push(room5, "message.sent", QJsonObject{{"id", 12}}), 1);
        QTRY_COMPARE(RealtimeFixture::eventsOf(frames).count("message.sent"), 1);
        QVERIFY(!frames.wait(200));
        QCOMPARE(RealtimeFixture::eventsOf(frames).count("message.sent"), 1);
        QCOMPARE(reconnects, 1);
    }

    // A socket that fails (no close frame) reports an error and then its close: one reconnect.
    void errorThenCloseReconnectsOnce()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::quickSettings(milliseconds(50)));
        int reconnects = 0;
        service.onReconnected = [&reconnects] { ++reconnects; };
        runTask(service.connect());

        f.server.abort(1);
        QTRY_VERIFY_WITH_TIMEOUT(reconnects == 1, 5'000);

        QSignalSpy opened(&f.server, &PusherTestServer::connectionOpened);
        QVERIFY(!opened.wait(300));
        QCOMPARE(f.reconnectDelays(), QList<int>{50});
        QCOMPARE(f.server.connectionCount(), 2);
        QVERIFY(f.server.connection(2).open);
    }

    // A second connect replaces the socket: the old one is closed, and its close neither
    // reconnects nor drops the new one.
    void replacedSocketIsIgnored()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::quickSettings(milliseconds(50)));
        QSignalSpy frames(&service, &ReverbService::messages);
        runTask(service.connect());
        // The second connect closes the first socket at once; that socket then fails too.
        QCoro::Task<> second = service.connect();
        f.server.abort(1);
        runTask(std::move(second));
        QTRY_VERIFY(!f.server.connection(1).open);

        QSignalSpy opened(&f.server, &PusherTestServer::connectionOpened);
        QVERIFY(!opened.wait(300));
        QVERIFY(f.server.connection(2).open);
        QVERIFY(f.reconnectDelays().isEmpty());
        QCOMPARE(service.socketId(), PusherTestServer::socketIdFor(2));

        QSignalSpy subscribed(&f.server, &PusherTestServer::subscribed);
        runTask(service.subscribe("updates"));
        QTRY_COMPARE(subscribed.size(), 1);
        QCOMPARE(f.server.push("updates", "notice", QJsonObject{{"n", 1}}), 1);
        QTRY_COMPARE(RealtimeFixture::eventsOf(frames).count("notice"), 1);
        QVERIFY(!frames.wait(200));
        QCOMPARE(RealtimeFixture::eventsOf(frames).count("notice"), 1);
    }

    // No server at all: connect fails with the socket's error and a reconnect is scheduled.
    void refusedConnectionFailsAndRetries()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        f.server.stop();
        ReverbService service(RealtimeFixture::quickSettings(milliseconds(5'000)));

        QVERIFY_THROWS_EXCEPTION(NetworkException, runTask(service.connect()));

        const QString endpoint = "127.0.0.1:" + QString::number(f.server.port());
        const QStringList logged = f.log.messages();
        QVERIFY(!logged.filter("ReverbService: WebSocket 受信エラー host=" + endpoint).isEmpty());
        QVERIFY(!logged.filter("ReverbService: connect 失敗 host=" + endpoint).isEmpty());
        QCOMPARE(f.reconnectDelays(), QList<int>{5000});
        service.disconnect();
    }
};

TAMSEL_TEST(ReverbReconnectTest)
#include "reverb_reconnect_test.moc"
