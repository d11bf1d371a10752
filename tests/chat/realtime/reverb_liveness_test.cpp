#include "support/realtime_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/realtime/pusher_frames.h"
#include "chat/realtime/reverb_service.h"

#include <QSignalSpy>
#include <QTest>

using std::chrono::milliseconds;

namespace {
const QString room5 = QStringLiteral("private-chat.room-5");

// A reconnected client subscribes its room again, as the conversation screen does.
void resubscribeOnReconnect(ReverbService &service)
{
    service.onReconnected = [&service] {
        auto running = service.subscribe(room5);
        Q_UNUSED(running);
    };
}

// How a subscription is refused: by the server in one of its frames, or by the hub.
enum class Refusal {
    internal,
    subscriptionError,
    unauthorizedWithChannel,
    unauthorized,
    hub403,
    hub500
};

// The subscriptions on connections `first` to `last` are refused that way.
void refuseNext(RealtimeFixture &f, Refusal refusal, int first, int last)
{
    using Form = PusherTestServer::SubscriptionRefusal;
    const int count = last - first + 1;
    switch (refusal) {
    case Refusal::internal:
        f.server.refuseSubscriptions(count, Form::internalSubscriptionError);
        break;
    case Refusal::subscriptionError:
        f.server.refuseSubscriptions(count, Form::subscriptionError);
        break;
    case Refusal::unauthorizedWithChannel:
        f.server.refuseSubscriptions(count, Form::unauthorizedWithChannel);
        break;
    case Refusal::unauthorized:
        f.server.refuseSubscriptions(count, Form::unauthorized);
        break;
    case Refusal::hub403:
    case Refusal::hub500:
        for (int i = 0; i < count; ++i) {
            const int status = refusal == Refusal::hub403 ? 403 : 500;
            f.hub.enqueue("POST", "/api/broadcasting/auth",
                          FakeHub::Response::json(status, QJsonObject{{"message", "Forbidden"}}));
        }
        return;
    }
    for (int connection = first; connection <= last; ++connection)
        f.signNext(connection, room5);
}

int sentCount(const PusherTestServer::Connection &connection, const QString &event)
{
    return int(connection.receivedFrames(event).size());
}
} // namespace

Q_DECLARE_METATYPE(FakeHub::Response)

// Connections that stop working without closing: a dead path, a server that refuses the
// connection, a subscription the server or the hub refuses.
class ReverbLivenessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The server announces an activity timeout of 1 s. While it answers, the client's pings
    // keep the one connection; once it goes silent without closing, the client pings after the
    // timeout, gives up after the pong limit and opens a new connection, which subscribes the
    // room again.
    void aFrozenConnectionIsNoticedAndReplaced()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        f.server.setActivityTimeout(milliseconds(1'000), milliseconds(30'000));
        ReverbSettings settings = RealtimeFixture::quickSettings(milliseconds(40));
        settings.pongTimeout = milliseconds(400);
        ReverbService service(settings);
        resubscribeOnReconnect(service);
        runTask(service.connect());
        f.signNext(1, room5);
        runTask(service.subscribe(room5));
        QTRY_COMPARE(f.server.connection(1).channels, QStringList{room5});

        // Idle but alive: pings go both ways, nothing reconnects.
        QTest::qWait(2'600);
        QCOMPARE(f.server.connectionCount(), 1);
        QVERIFY(sentCount(f.server.connection(1), "pusher:ping")
                        + sentCount(f.server.connection(1), "pusher:pong")
                >= 1);

        f.signNext(2, room5);
        const int pingsBefore = sentCount(f.server.connection(1), "pusher:ping");
        const qint64 frozenAt = f.server.elapsedMs();
        f.server.freeze(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() == 2
                                         && f.server.connection(2).channels.contains(room5),
                                 5'000);
        const qint64 replacedAfter = f.server.connection(2).openedAtMs - frozenAt;
        // Noticed within the activity timeout and the pong limit (the silence may have begun a
        // little before the freeze, with the server's last frame).
        QVERIFY2(replacedAfter <= 1'000 + 400 + 300, qPrintable(QString::number(replacedAfter)));
        QCOMPARE(sentCount(f.server.connection(1), "pusher:ping"), pingsBefore + 1);
        QVERIFY(f.log.contains(
                "ReverbService: ping に応答がないため接続を張り直す host=127.0.0.1:"));
        QTRY_VERIFY(!f.server.connection(1).open);
    }

    // A wrong application key: every connection is refused with 4001. Each refusal is logged
    // with the server's code, message and close code; after the third in a row the client
    // reports it once, and keeps to its reconnect schedule.
    void aRefusedConnectionIsLoggedAndReportedOnce()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbSettings settings = RealtimeFixture::quickSettings(milliseconds(20));
        settings.appKey = QStringLiteral("wrongkey000000000000");
        ReverbService service(settings);
        QSignalSpy refused(&service, &ReverbService::connectionsRefused);
        int connectionsWhenReported = 0;
        QObject::connect(&service, &ReverbService::connectionsRefused, &service,
                         [&] { connectionsWhenReported = f.server.connectionCount(); });

        try {
            runTask(service.connect());
        } catch (...) { }
        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() >= 6, 10'000);

        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(0).toInt(), 4001);
        QCOMPARE(connectionsWhenReported, 3);
        const QString serverLine =
                "ReverbService: サーバーがエラーを通知 code=4001 message=App key "
                "wrongkey000000000000 not in this cluster";
        QVERIFY2(f.log.count(serverLine) >= 5, qPrintable(f.log.text()));
        QVERIFY(f.log.count("ReverbService: WebSocket がクローズ host=127.0.0.1:"
                            + QString::number(f.server.port()) + " code=4001 reason=App key")
                >= 5);
        // The schedule goes on as before: 20, 40, 80, ... ms.
        const QList<int> delays = f.reconnectDelays();
        QVERIFY(delays.size() >= 5);
        QCOMPARE(delays.mid(0, 4), (QList<int>{20, 40, 80, 160}));
        QCOMPARE(f.log.count("リアルタイム更新を停止中と通知"), 1);
        service.disconnect();
    }

    // A subscription the server refuses, in each frame servers use for it, or the hub will not
    // sign, is logged as refused, not as subscribed, and the client opens a new connection
    // after the reconnect delay, on which the room is subscribed. Then nothing more reconnects.
    void aRefusedSubscriptionIsRetriedOnTheNextConnection_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("logged");
        const QString byServer = "ReverbService: 購読を拒否された "
                                 "channel=private-chat.room-5（次の接続で購読し直す）";
        const QString byHub =
                "ReverbService: broadcasting 認可に失敗し購読を中止 channel=private-chat.room-5";
        QTest::newRow("pusher_internal:subscription_error") << int(Refusal::internal) << byServer;
        QTest::newRow("pusher:subscription_error") << int(Refusal::subscriptionError) << byServer;
        QTest::newRow("pusher:error 4009 with the channel")
                << int(Refusal::unauthorizedWithChannel) << byServer;
        QTest::newRow("pusher:error 4009 alone") << int(Refusal::unauthorized) << byServer;
        QTest::newRow("hub answers 403") << int(Refusal::hub403) << byHub;
        QTest::newRow("hub answers 500") << int(Refusal::hub500) << byHub;
    }

    void aRefusedSubscriptionIsRetriedOnTheNextConnection()
    {
        QFETCH(int, refusal);
        QFETCH(QString, logged);
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::quickSettings(milliseconds(50)));
        resubscribeOnReconnect(service);
        QSignalSpy frames(&service, &ReverbService::messages);
        QSignalSpy reported(&service, &ReverbService::connectionsRefused);
        runTask(service.connect());
        refuseNext(f, Refusal(refusal), 1, 1);
        f.signNext(2, room5);
        runTask(service.subscribe(room5));

        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() == 2
                                         && f.server.connection(2).channels.contains(room5),
                                 5'000);
        QVERIFY2(f.log.contains(logged), qPrintable(f.log.text()));
        QVERIFY(f.log.contains("ReverbService: 購読を拒否されたため、新しい接続を 50ms 後に試行 "
                               "(retry=1)"));
        QVERIFY(f.server.connection(1).channels.isEmpty());
        QTRY_VERIFY(!f.server.connection(1).open);
        QCOMPARE(f.server.connection(1).closeCode, 1000);

        QCOMPARE(f.server.push(room5, "message.sent", QJsonObject{{"id", 21}}), 1);
        QTRY_VERIFY(RealtimeFixture::eventsOf(frames).contains("message.sent"));
        QSignalSpy opened(&f.server, &PusherTestServer::connectionOpened);
        QVERIFY(!opened.wait(400));
        // Neither a refusal of the connection nor one to tell the user about.
        QVERIFY(reported.isEmpty());
        QVERIFY(!f.log.contains("リアルタイム更新を停止中と通知"));
    }

    // Every subscription refused, in each form: each new connection is refused again, the
    // delays keep growing, and after the third connection in a row the client reports it once
    // (never as a refused connection), while the retries go on.
    void repeatedSubscriptionRefusalsAreReportedOnce_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::newRow("pusher_internal:subscription_error") << int(Refusal::internal);
        QTest::newRow("pusher:subscription_error") << int(Refusal::subscriptionError);
        QTest::newRow("pusher:error 4009 with the channel")
                << int(Refusal::unauthorizedWithChannel);
        QTest::newRow("pusher:error 4009 alone") << int(Refusal::unauthorized);
        QTest::newRow("hub answers 403") << int(Refusal::hub403);
    }

    void repeatedSubscriptionRefusalsAreReportedOnce()
    {
        QFETCH(int, refusal);
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::quickSettings(milliseconds(20)));
        resubscribeOnReconnect(service);
        QSignalSpy refused(&service, &ReverbService::subscriptionsRefused);
        QSignalSpy connectionRefused(&service, &ReverbService::connectionsRefused);
        int connectionsWhenReported = 0;
        QObject::connect(&service, &ReverbService::subscriptionsRefused, &service,
                         [&] { connectionsWhenReported = f.server.connectionCount(); });
        runTask(service.connect());
        refuseNext(f, Refusal(refusal), 1, 6);
        runTask(service.subscribe(room5));

        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() >= 6, 10'000);
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(0).toString(), room5);
        QCOMPARE(connectionsWhenReported, 3);
        QVERIFY(connectionRefused.isEmpty());
        QCOMPARE(f.log.count("リアルタイム更新を停止中と通知"), 1);
        QVERIFY(f.log.contains("ReverbService: 購読が続けて拒否されたためリアルタイム更新を停止中"
                               "と通知 channel=private-chat.room-5"));
        QVERIFY(f.log.contains("ReverbService: 購読を拒否されたため、新しい接続を 160ms 後に試行 "
                               "(retry=4)"));
        for (int connection = 1; connection <= 5; ++connection)
            QVERIFY(f.server.connection(connection).channels.isEmpty());
        service.disconnect();
    }
};

TAMSEL_TEST(ReverbLivenessTest)
#include "reverb_liveness_test.moc"
