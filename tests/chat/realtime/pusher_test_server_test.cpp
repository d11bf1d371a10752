/*
 * Exercises the test WebSocket server directly through a bare client, checking that it refuses
 * connections with an unknown key or a missing or old protocol, refuses a subscription signed for
 * another socket, and closes a client that leaves its ping unanswered. RawClient opens its socket
 * as soon as it is built, keeps every text frame parsed as a JSON object and records the close
 * code once the socket disconnects. Frames and closes arrive through the event loop, so the tests
 * wait on them with the QTRY macros. Each test starts its own server, and the raw client is that
 * server's connection 1.
 */
#include "support/pusher_test_server.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

namespace {
// A bare WebSocket client that records what the server sends.
struct RawClient
{
    // Both handlers are connected before open is called, so the handshake or an immediate error
    // frame cannot arrive unrecorded.
    explicit RawClient(const QString &url)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &text) {
                             // A frame that is not a JSON object is stored as an empty object,
                             // which has no event and so never matches in frame() or has().
                             frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket,
                         [this] { closeCode = socket.closeCode(); });
        socket.open(QUrl(url));
    }

    // Returns the first recorded frame with that event, or an empty object when none has arrived
    // yet.
    QJsonObject frame(const QString &event) const
    {
        for (const QJsonObject &f : frames) {
            if (f.value("event").toString() == event)
                return f;
        }
        return QJsonObject();
    }

    bool has(const QString &event) const { return !frame(event).isEmpty(); }

    // The handshake carries its data as JSON text inside the frame, so it is parsed a second time;
    // without a handshake the result is an empty object.
    QJsonObject handshakeData() const
    {
        const QString data = frame("pusher:connection_established").value("data").toString();
        return QJsonDocument::fromJson(data.toUtf8()).object();
    }

    void send(const QJsonObject &frame)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson()));
    }

    QWebSocket socket;
    QList<QJsonObject> frames;
    int closeCode = -1;
};
} // namespace

// The test server refuses what a real server refuses, so the client tests against it mean
// something.
class PusherTestServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a path and query with the close code the server must use, which it must also
    // report in its pusher:error frame.
    void refusesWrongKeyOrProtocol_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<int>("code");
        QTest::newRow("unknown key") << "/app/otherkey?protocol=7" << 4001;
        QTest::newRow("no protocol") << "/app/tamselrealtimetest01?client=x" << 4008;
        QTest::newRow("old protocol") << "/app/tamselrealtimetest01?protocol=5" << 4007;
    }

    void refusesWrongKeyOrProtocol()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(int, code);
        PusherTestServer server;
        QVERIFY(server.start());
        RawClient client(server.baseUrl() + pathAndQuery);

        QTRY_COMPARE(client.closeCode, code);
        // The error frame's data is read as an object here, so the server must send the code
        // inside an object, not as JSON text.
        QCOMPARE(client.frame("pusher:error").value("data").toObject().value("code").toInt(), code);
        QVERIFY(!client.has("pusher:connection_established"));
    }

    // Only the signature made with the secret for this socket and channel subscribes.
    void checksSignature()
    {
        PusherTestServer server;
        QVERIFY(server.start());
        RawClient client(server.baseUrl() + "/app/tamselrealtimetest01?protocol=7");
        QTRY_VERIFY(client.has("pusher:connection_established"));
        const QString socketId = client.handshakeData().value("socket_id").toString();
        QCOMPARE(socketId, PusherTestServer::socketIdFor(1));
        QSignalSpy refused(&server, &PusherTestServer::subscriptionRefused);
        QSignalSpy subscribed(&server, &PusherTestServer::subscribed);

        // The channel is right but the socket id is not the client's own, so the server must
        // refuse this signature.
        const QString otherSocket = PusherTestServer::sign("1.2", "private-chat.room-5");
        client.send(
                {{"event", "pusher:subscribe"},
                 {"data", QJsonObject{{"channel", "private-chat.room-5"}, {"auth", otherSocket}}}});
        // The spies were created before the frame was sent, so the refusal signal cannot be
        // missed.
        QVERIFY(refused.wait());
        QTRY_VERIFY(client.has("pusher:error"));
        QVERIFY(client.frame("pusher:error")
                        .value("data")
                        .toObject()
                        .value("message")
                        .toString()
                        .startsWith("Invalid signature"));

        // The same channel signed for the socket id from the handshake is accepted, and the server
        // then lists it on connection 1.
        client.send(
                {{"event", "pusher:subscribe"},
                 {"data",
                  QJsonObject{{"channel", "private-chat.room-5"},
                              {"auth", PusherTestServer::sign(socketId, "private-chat.room-5")}}}});
        QVERIFY(subscribed.wait());
        QTRY_VERIFY(client.has("pusher_internal:subscription_succeeded"));
        QCOMPARE(server.connection(1).channels, QStringList{"private-chat.room-5"});
    }

    // A client that leaves the ping unanswered is closed with 4201.
    void closesClientThatDoesNotAnswerPing()
    {
        PusherTestServer server;
        QVERIFY(server.start());
        // Both times are set after start but before the client connects, so they apply to its
        // connection from the first frame.
        server.setActivityTimeout(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
        RawClient client(server.baseUrl() + "/app/tamselrealtimetest01?protocol=7");

        // RawClient never sends pusher:pong, so the server's ping goes unanswered and the close
        // follows.
        QTRY_COMPARE(client.closeCode, 4201);
        QVERIFY(client.has("pusher:ping"));
        QCOMPARE(client.frame("pusher:error").value("data").toObject().value("code").toInt(), 4201);
        // The server records the close code it used on its own side of connection 1 as well.
        QCOMPARE(server.connection(1).closeCode, 4201);
    }
};

TAMSEL_TEST(PusherTestServerTest)
#include "pusher_test_server_test.moc"
