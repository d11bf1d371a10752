/*
 * Checks the pure parts of the realtime client without opening a socket. These are decoding frame
 * text, reading the socket id from the handshake, building subscribe messages, the reconnect
 * backoff schedule, the connect URL built from a base URL, and the default timings. Each slot
 * calls a static function or reads a settings value directly, so nothing here depends on network
 * state or on call order.
 */
#include "support/test_registry.h"

#include "chat/chat_config.h"
#include "chat/realtime/pusher_frames.h"
#include "chat/realtime/reverb_service.h"
#include "chat/realtime/reverb_settings.h"

#include <QJsonArray>
#include <QTest>

// Lets std::optional<QString> serve as a data column in this test as well.
Q_DECLARE_METATYPE(std::optional<QString>)

// The frame codec, the reconnect schedule and the connect URL: no sockets.
class PusherFramesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only a JSON object is a frame; the reason for a refusal never carries the text itself.
    void decode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isFrame");
        QTest::newRow("object") << R"({"event":"message.sent","data":"{}"})" << true;
        // Refused inputs carry the word secret, so the handler below can check that no refusal
        // message echoes the refused text.
        QTest::newRow("not JSON") << "secret body <html>" << false;
        QTest::newRow("list") << "[1,2]" << false;
        QTest::newRow("text") << R"("secret")" << false;
        QTest::newRow("empty") << "" << false;
    }

    void decode()
    {
        QFETCH(QString, text);
        QFETCH(bool, isFrame);
        if (isFrame) {
            QCOMPARE(PusherFrames::decode(text).value("event").toString(), "message.sent");
            return;
        }
        // Every non-object text must throw std::runtime_error; returning normally fails the row.
        try {
            PusherFrames::decode(text);
            QFAIL("decoded");
        } catch (const std::runtime_error &e) {
            QVERIFY2(!QString::fromUtf8(e.what()).contains("secret"), e.what());
        }
    }

    // The handshake's "data" as a JSON text or an object; a text that is not JSON throws.
    void socketId_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<std::optional<QString>>("socketId");
        QTest::addColumn<bool>("throws");
        using Id = std::optional<QString>;
        QTest::newRow("JSON text") << QJsonValue(R"({"socket_id":"123.456","activity_timeout":30})")
                                   << Id("123.456") << false;
        QTest::newRow("object") << QJsonValue(QJsonObject{{"socket_id", "123.456"}})
                                << Id("123.456") << false;
        // A numeric socket_id is turned into its text.
        QTest::newRow("number") << QJsonValue(QJsonObject{{"socket_id", 42}}) << Id("42") << false;
        QTest::newRow("no socket id") << QJsonValue(R"({"activity_timeout":30})") << Id() << false;
        // Valid JSON that is not an object, or data that is missing, yields no id without
        // throwing; only text that fails to parse as a single JSON value throws.
        QTest::newRow("JSON text of a list") << QJsonValue("[1]") << Id() << false;
        QTest::newRow("JSON text of a number") << QJsonValue("7") << Id() << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << Id() << false;
        QTest::newRow("not JSON") << QJsonValue("{socket_id:1}") << Id() << true;
        QTest::newRow("two values") << QJsonValue("1,2") << Id() << true;
    }

    void socketId()
    {
        QFETCH(QJsonValue, data);
        QFETCH(std::optional<QString>, socketId);
        QFETCH(bool, throws);
        if (throws)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, PusherFrames::socketIdOf(data));
        else
            QCOMPARE(PusherFrames::socketIdOf(data), socketId);
    }

    void subscribePayload()
    {
        // A name is private when it starts with private- or presence-; public-private-x shows that
        // a match elsewhere in the name does not count.
        QVERIFY(PusherFrames::isPrivateChannel("private-chat.room-5"));
        QVERIFY(PusherFrames::isPrivateChannel("presence-room"));
        QVERIFY(!PusherFrames::isPrivateChannel("chat.room-5"));
        QVERIFY(!PusherFrames::isPrivateChannel("public-private-x"));

        QCOMPARE(PusherFrames::buildSubscribePayload("private-chat.room-5", QString("k:sig")),
                 (QJsonObject{
                         {"event", "pusher:subscribe"},
                         {"data",
                          QJsonObject{{"channel", "private-chat.room-5"}, {"auth", "k:sig"}}}}));
        // Without an auth string, the auth key is left out of data rather than sent empty.
        const QJsonObject open = PusherFrames::buildSubscribePayload("updates", std::nullopt);
        QCOMPARE(open.value("data").toObject(), (QJsonObject{{"channel", "updates"}}));
    }

    // 1, 2, 4, 8, 16 steps, then 30 (not 32) for every later retry.
    void backoff_data()
    {
        QTest::addColumn<int>("retry");
        QTest::addColumn<int>("steps");
        // The schedule doubles from 1 and caps at 30: retry 5 would give 32 and gives 30 instead.
        // A negative retry gives 1, the same as retry 0.
        const QList<QPair<int, int>> table{{-1, 1}, {0, 1},  {1, 2},  {2, 4},    {3, 8},
                                           {4, 16}, {5, 30}, {6, 30}, {1000, 30}};
        for (const auto &[retry, steps] : table)
            QTest::addRow("retry %d", retry) << retry << steps;
    }

    void backoff()
    {
        QFETCH(int, retry);
        QFETCH(int, steps);
        QCOMPARE(ReverbService::backoffSeconds(retry), steps);
    }

    void connectUrl_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("endpoint");
        // Every connect URL ends in /app/<appKey> followed by this fixed query, which carries the
        // client name from ChatConfig.
        const QString query = "?protocol=7&client=" + ChatConfig::realtimeClient() + "&version=1.0";
        // A port missing from the base URL is filled in from the scheme, 443 for wss and 80 for
        // ws, and the endpoint is host:port.
        QTest::newRow("hub host") << "wss://hub.tamsel.app"
                                  << "wss://hub.tamsel.app:443/app/k1" + query
                                  << "hub.tamsel.app:443";
        QTest::newRow("local") << "ws://127.0.0.1:6001"
                               << "ws://127.0.0.1:6001/app/k1" + query << "127.0.0.1:6001";
        QTest::newRow("plain default port")
                << "ws://rt.example.test"
                << "ws://rt.example.test:80/app/k1" + query << "rt.example.test:80";
        // A path in the base URL is kept, and /app/k1 is appended after it.
        QTest::newRow("under a path")
                << "wss://rt.example.test:8443/ws"
                << "wss://rt.example.test:8443/ws/app/k1" + query << "rt.example.test:8443";
    }

    void connectUrl()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, url);
        QFETCH(QString, endpoint);
        ReverbSettings settings = ReverbSettings::forBaseUrl(baseUrl);
        settings.appKey = "k1";
        QCOMPARE(settings.connectUrl().toString(QUrl::FullyEncoded), url);
        QCOMPARE(settings.endpoint(), endpoint);
    }

    // The times a deployment gets: a 10 s handshake, 1 s steps, up to 999 ms of jitter.
    void defaultTimes()
    {
        const ReverbSettings settings = ReverbSettings::defaults();
        QCOMPARE(settings.handshakeTimeout, std::chrono::milliseconds(10'000));
        QCOMPARE(settings.backoffStep, std::chrono::milliseconds(1'000));
        QCOMPARE(settings.jitterLimit, std::chrono::milliseconds(1'000));
        // A default-constructed service starts with the same handshake timeout as the defaults.
        QCOMPARE(ReverbService().settings().handshakeTimeout, std::chrono::milliseconds(10'000));
    }
};

TAMSEL_TEST(PusherFramesTest)
#include "pusher_frames_test.moc"
