/*
 * Drives ReverbService against PusherTestServer and FakeHub through RealtimeFixture over the life
 * of a single connection. The cases cover the handshake and its socket id, and the signing of
 * private channels through the hub's broadcasting auth endpoint. They also cover subscribing,
 * handing frames on through the messages signal, dropping malformed or oversized frames, answering
 * server pings and closing. Each coroutine is run with runTask before the test inspects the
 * server, the hub requests, the log or the signal spies; whatever must cross the socket is still
 * awaited with the QTRY macros. Before a private room is subscribed, signNext prepares the hub's
 * answer for that connection and channel.
 */
#include "support/realtime_fixture.h"
#include "support/resident_memory.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/chat_config.h"
#include "chat/realtime/reverb_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// Registering these types lets HandshakeForm and FakeHub::Response serve as data columns read back
// with QFETCH.
Q_DECLARE_METATYPE(PusherTestServer::HandshakeForm)
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {
const QString room5 = QStringLiteral("private-chat.room-5");

// A frame without object data yields an empty object, so a comparison against it fails instead of
// reading something missing.
QJsonObject dataOf(const QJsonObject &frame)
{
    return frame.value("data").toObject();
}
} // namespace

// One connection of the client to the test server: handshake, subscriptions, frames, pings and
// closing.
class ReverbServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The socket opens on the upgrade path; the handshake's socket id (given as JSON text or as
    // an object) goes to the hub, whose signature then subscribes the room exactly once, and an
    // event on the room reaches the listener once.
    void privateChannelSignedThroughHub_data()
    {
        QTest::addColumn<PusherTestServer::HandshakeForm>("form");
        QTest::newRow("handshake as JSON text") << PusherTestServer::HandshakeForm::jsonText;
        QTest::newRow("handshake as object") << PusherTestServer::HandshakeForm::object;
    }

    void privateChannelSignedThroughHub()
    {
        QFETCH(PusherTestServer::HandshakeForm, form);
        RealtimeFixture f;
        QVERIFY(f.started);
        f.server.setHandshakeForm(form);
        ReverbService service(RealtimeFixture::settings());
        QSignalSpy frames(&service, &ReverbService::messages);

        // The socket id is compared right after connect, so connect has already handled the
        // handshake by the time it returns.
        runTask(service.connect());
        QCOMPARE(f.server.connectionCount(), 1);
        QCOMPARE(f.server.connection(1).path, "/app/tamselrealtimetest01");
        // The query is compared as raw text, so the order of protocol, client and version matters.
        QCOMPARE(f.server.connection(1).rawQuery,
                 "protocol=7&client=" + ChatConfig::realtimeClient() + "&version=1.0");
        QCOMPARE(service.socketId(), PusherTestServer::socketIdFor(1));

        // The hub's answer is queued before subscribe, because subscribe asks the hub for the
        // signature during the call.
        f.signNext(1, room5);
        QSignalSpy subscribed(&f.server, &PusherTestServer::subscribed);
        runTask(service.subscribe(ChatConfig::roomChannel(5)));
        // The hub is asked once, with a JSON body of exactly the socket id and the channel name;
        // ChatConfig::roomChannel(5) must produce room5 for the request to match.
        const QList<FakeHub::Request> asked = f.hub.requestsTo("POST", "/api/broadcasting/auth");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].json(),
                 (QJsonObject{{"socket_id", PusherTestServer::socketIdFor(1)},
                              {"channel_name", room5}}));
        QTRY_COMPARE(subscribed.size(), 1);
        const QList<QJsonObject> sent = f.server.connection(1).receivedFrames("pusher:subscribe");
        QCOMPARE(sent.size(), 1);
        // The auth sent equals the server's own signature for socket 1, so the server accepts it
        // and lists the channel.
        QCOMPARE(dataOf(sent[0]),
                 (QJsonObject{{"channel", room5},
                              {"auth",
                               PusherTestServer::sign(PusherTestServer::socketIdFor(1), room5)}}));

        // push returns how many subscribed connections received the event; only connection 1 is
        // subscribed, hence 1.
        QCOMPARE(f.server.push(room5, "message.sent",
                               QJsonObject{{"id", 11}, {"content", "こんにちは"}}),
                 1);
        QTRY_VERIFY(RealtimeFixture::eventsOf(frames).contains("message.sent"));
        QCOMPARE(RealtimeFixture::eventsOf(frames).count("message.sent"), 1);
        const QJsonObject pushed = frames.last().at(0).toJsonObject();
        QCOMPARE(pushed.value("channel").toString(), room5);
        // The event's data reaches the listener as JSON text and is parsed here before the
        // comparison.
        QCOMPARE(QJsonDocument::fromJson(pushed.value("data").toString().toUtf8()).object(),
                 (QJsonObject{{"id", 11}, {"content", "こんにちは"}}));
        // The protocol's own frames reach the listeners too, in arrival order.
        QCOMPARE(RealtimeFixture::eventsOf(frames),
                 (QStringList{"pusher:connection_established",
                              "pusher_internal:subscription_succeeded", "message.sent"}));
    }

    void publicChannelWithoutSignature()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::settings());
        int asked = 0;
        // The authorizer counts its calls, so asked staying 0 shows that a public channel never
        // consults it.
        service.authorizer = [&asked](QString, QString) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return QString("unused");
        };
        runTask(service.connect());
        QSignalSpy subscribed(&f.server, &PusherTestServer::subscribed);

        runTask(service.subscribe("updates"));

        QTRY_COMPARE(subscribed.size(), 1);
        QCOMPARE(asked, 0);
        // value(0) gives an empty frame when nothing was sent, so the comparison fails rather than
        // indexing past the end.
        QCOMPARE(dataOf(f.server.connection(1).receivedFrames("pusher:subscribe").value(0)),
                 (QJsonObject{{"channel", "updates"}}));
    }

    // A refused signature sends no subscribe frame and says why in the log. The public
    // channel subscribed afterwards shows that nothing went before it on the socket.
    void refusedSignatureSubscribesNothing_data()
    {
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<QString>("hubLine"); // empty: none
        QTest::newRow("403") << FakeHub::Response::json(403, QJsonObject{{"message", "Forbidden"}})
                             << "ChatApiService.authorizeChannel: broadcasting 認可に失敗 "
                                "status=403 channel=private-chat.room-5（購読しない）";
        // A 200 answer that carries no auth counts as a refusal too, but the hub client writes no
        // line of its own for it.
        QTest::newRow("no auth in the answer")
                << FakeHub::Response::json(200, QJsonObject{}) << QString();
    }

    void refusedSignatureSubscribesNothing()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, hubLine);
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::settings());
        runTask(service.connect());
        // The queued answer is used by the next auth request, which is the private room's
        // subscribe below.
        f.hub.enqueue("POST", "/api/broadcasting/auth", answer);

        runTask(service.subscribe(room5));
        // The spy is created after the refused subscribe, so the single expected signal can only
        // come from the public channel.
        QSignalSpy subscribed(&f.server, &PusherTestServer::subscribed);
        runTask(service.subscribe("updates"));
        QTRY_COMPARE(subscribed.size(), 1);

        const QList<QJsonObject> sent = f.server.connection(1).receivedFrames("pusher:subscribe");
        // Exactly one subscribe frame, for updates, shows the refused private channel put nothing
        // on the socket.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(dataOf(sent[0]).value("channel").toString(), "updates");
        QCOMPARE(f.server.connection(1).channels, QStringList{"updates"});
        const QStringList logged = f.log.messages();
        QVERIFY(logged.contains(
                "ReverbService: broadcasting 認可に失敗し購読を中止 channel=private-chat.room-5"));
        if (!hubLine.isEmpty())
            QVERIFY(logged.contains(hubLine));
    }

    void subscribeBeforeConnectSendsNothing()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::settings());

        // Without connect, subscribe only logs and drops the channel: no connection is opened and
        // the hub is never asked.
        runTask(service.subscribe(room5));

        QVERIFY(f.log.messages().contains(
                "ReverbService: 未接続のため購読できず破棄 channel=private-chat.room-5"));
        QCOMPARE(f.server.connectionCount(), 0);
        QVERIFY(f.hub.requests().isEmpty());
    }

    // A handshake without a readable socket id still establishes the connection; a private
    // channel then cannot be signed and nothing asks the hub.
    void handshakeWithoutSocketId_data()
    {
        QTest::addColumn<QString>("handshake");
        QTest::addColumn<bool>("unreadable");
        // The data is valid JSON but has no socket_id, so no parse-failure line is expected for
        // this row.
        QTest::newRow("no socket id") << "{\"event\":\"pusher:connection_established\",\"data\":\"{"
                                         "\\\"activity_timeout\\\":120}\"}"
                                      << false;
        // The data text is not JSON at all, which must produce exactly one parse-failure line.
        QTest::newRow("data not JSON")
                << "{\"event\":\"pusher:connection_established\",\"data\":\"{socket_id\"}" << true;
    }

    void handshakeWithoutSocketId()
    {
        QFETCH(QString, handshake);
        QFETCH(bool, unreadable);
        RealtimeFixture f;
        QVERIFY(f.started);
        // holdHandshakes(1) stops the server's own handshake on connection 1, and the handler
        // below sends the row's text in its place.
        f.server.holdHandshakes(1);
        QObject::connect(&f.server, &PusherTestServer::connectionOpened, &f.server,
                         [&](int id) { f.server.sendText(id, handshake); });
        ReverbService service(RealtimeFixture::settings());

        runTask(service.connect());
        runTask(service.subscribe(room5));

        // In both rows the connection is established, yet no socket id is kept.
        QCOMPARE(service.socketId(), std::nullopt);
        const QStringList logged = f.log.messages();
        QCOMPARE(logged.filter("ReverbService: connection_established の socket_id 解析に失敗")
                         .size(),
                 unreadable ? 1 : 0);
        QVERIFY(logged.contains("ReverbService: private channel を認可できず破棄 "
                                "channel=private-chat.room-5 socketId=null authorizer=あり"));
        QVERIFY(f.hub.requests().isEmpty());
    }

    // Broken frames are logged and dropped; object frames of any shape are handed on in order;
    // the connection stays.
    void malformedFramesAreDropped()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::settings());
        runTask(service.connect());
        QSignalSpy frames(&service, &ReverbService::messages);
        const QString megabyte(1 << 20, QLatin1Char('x'));

        // Three of these frames are not JSON objects (plain text, an array and the bare megabyte),
        // and each logs one Uncaught zone error line. The other four are objects and are handed on
        // in order, including the one whose data string is not valid JSON.
        f.server.sendText(1, "not JSON at all");
        f.server.sendText(1, "[1,2,3]");
        f.server.sendText(1, "{\"event\":\"message.sent\",\"channel\":\"x\",\"data\":\"{broken\"}");
        f.server.sendText(1, R"({"event":"something.unknown","data":{}})");
        f.server.sendText(1, megabyte);
        f.server.sendText(1, R"({"event":"message.sent","data":")" + megabyte + R"("})");
        f.server.sendText(1, R"({"event":"last"})");

        QTRY_VERIFY(RealtimeFixture::eventsOf(frames).contains("last"));
        QCOMPARE(RealtimeFixture::eventsOf(frames),
                 (QStringList{"message.sent", "something.unknown", "message.sent", "last"}));
        // The third emitted frame is the megabyte message.sent; the spy was created after connect,
        // so the handshake does not occupy a slot.
        QCOMPARE(frames.at(2).at(0).toJsonObject().value("data").toString().size(), 1 << 20);
        QCOMPARE(f.log.count("Uncaught zone error"), 3);
        // A log under 64 KiB shows that neither megabyte frame was written into it.
        QVERIFY2(f.log.text().size() < 64 * 1024, "a frame was written to the log");
        QCOMPARE(f.server.connectionCount(), 1);
        QVERIFY(f.server.connection(1).open);
        QVERIFY(f.reconnectDelays().isEmpty());
    }

    // A frame far above the limit is not read: the socket closes with 1009 and one log line,
    // the memory stays bounded, and the client comes back on a new connection where events
    // arrive again. A frame just under the limit is handed on.
    void oversizedFrameIsDropped_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("dropped");
        // The two dropped rows and the accepted row show that a frame of exactly maxIncomingBytes
        // is still read, while one byte more closes the socket.
        QTest::newRow("50 MB") << qint64(50) * 1000 * 1000 << true;
        QTest::newRow("just over the limit") << qint64(ReverbService::maxIncomingBytes) + 1 << true;
        QTest::newRow("at the limit") << qint64(ReverbService::maxIncomingBytes) << false;
    }

    void oversizedFrameIsDropped()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, dropped);
        RealtimeFixture f;
        QVERIFY(f.started);
        ReverbService service(RealtimeFixture::quickSettings(std::chrono::milliseconds(50)));
        int reconnects = 0;
        service.onReconnected = [&reconnects] { ++reconnects; };
        runTask(service.connect());
        QSignalSpy frames(&service, &ReverbService::messages);
        QSignalSpy closed(&f.server, &PusherTestServer::connectionClosed);
        // The sampler starts before the large frame is sent, so growthKb measures only what
        // receiving it costs.
        PeakResidentSampler memory;

        f.server.sendLargeMessage(1, room5, bytes);

        if (dropped) {
            QVERIFY(closed.wait(20'000));
            QCOMPARE(f.server.connection(1).closeCode, 1009);
            // The short reconnect step of 50 ms brings the client back on connection 2 well within
            // the timeout.
            QTRY_COMPARE_WITH_TIMEOUT(reconnects, 1, 10'000);
            f.server.sendText(2, R"({"event":"after"})");
            QTRY_VERIFY(RealtimeFixture::eventsOf(frames).contains("after"));
            // The oversized message.sent is never handed on, even after the reconnect.
            QVERIFY(!RealtimeFixture::eventsOf(frames).contains("message.sent"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(RealtimeFixture::eventsOf(frames).contains("message.sent"),
                                     20'000);
            QCOMPARE(f.server.connectionCount(), 1);
        }
        QCOMPARE(f.log.count("を超える受信を破棄し接続を閉じた"), dropped ? 1 : 0);
        // The frame, its text and its JSON for one message at the limit; never the 50 MB.
        const long limitKb = long(ReverbService::maxIncomingBytes / 1024);
        // The bound is twelve times the limit in KB plus 16 MiB of slack; for a limit of 1024 KB
        // that would be 12 × 1024 + 16384 = 28672 KB, well under the 50 MB row.
        QVERIFY2(memory.growthKb() < 12 * limitKb + 16 * 1024,
                 qPrintable(QString::number(memory.growthKb())));
    }

    // The server pings a connection idle for its activity timeout and drops one that does not
    // answer; the client answers, so one connection stays through several timeouts.
    void idleConnectionAnswersPings()
    {
        RealtimeFixture f;
        QVERIFY(f.started);
        f.server.setActivityTimeout(std::chrono::milliseconds(100), std::chrono::milliseconds(300));
        ReverbService service(RealtimeFixture::settings());
        runTask(service.connect());

        // Four or more pongs mean the connection outlived several rounds of the 100 ms activity
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(f.server.connection(1).pongs >= 4, 5000);

        QVERIFY(f.server.connection(1).open);
        QCOMPARE(f.server.connectionCount(), 1);
        QVERIFY(f.reconnectDelays().isEmpty());
        // Every frame the client sent on this connection was a pong, so answering pings creates no
        // other traffic.
        for (const QJsonObject &frame : f.server.connection(1).received)
            QCOMPARE(frame.value("event").toString(), "pusher:pong");
    }

    // disconnect and destruction both close with 1000 and no reason, and nothing reconnects.
    void closingSendsNormalClose_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disconnect") << false;
        QTest::newRow("destroyed") << true;
    }

    void closingSendsNormalClose()
    {
        QFETCH(bool, destroy);
        RealtimeFixture f;
        QVERIFY(f.started);
        // The service is held in a unique_ptr so that the destroyed row can end it with reset.
        auto service = std::make_unique<ReverbService>(
                RealtimeFixture::quickSettings(std::chrono::milliseconds(50)));
        runTask(service->connect());
        QSignalSpy closed(&f.server, &PusherTestServer::connectionClosed);
        QSignalSpy opened(&f.server, &PusherTestServer::connectionOpened);

        if (destroy)
            service.reset();
        else
            service->disconnect();

        QVERIFY(closed.wait());
        // closedByServer false together with code 1000 shows that the client started the close.
        QCOMPARE(f.server.connection(1).closedByServer, false);
        QCOMPARE(f.server.connection(1).closeCode, 1000);
        QCOMPARE(f.server.connection(1).closeReason, QString());
        // No new connection within 300 ms shows that a deliberate close schedules no reconnect.
        QVERIFY(!opened.wait(300));
        QVERIFY(f.reconnectDelays().isEmpty());
        if (destroy)
            return;
        // A disconnected client connects again when asked.
        runTask(service->connect());
        // The second connect opens server connection 2, proving that disconnect left the service
        // able to connect again.
        QCOMPARE(f.server.connectionCount(), 2);
    }
};

TAMSEL_TEST(ReverbServiceTest)
#include "reverb_service_test.moc"
