/*
 * Checks ChatApiService::authorizeChannel against a fake hub. A 200 answer holding a text "auth"
 * yields that signature, and any other answer shown yields std::nullopt without throwing. The
 * table-driven test also counts the method's log lines: non-200 statuses and unreadable or dropped
 * answers log one line naming the channel, while 200 answers without a usable "auth" log nothing.
 */
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"

#include <QJsonArray>
#include <QTest>

// These types go into QTest columns and QFETCH, which needs them registered as metatypes.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(std::optional<QString>)

class ChatApiServiceBroadcastingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The hub signs the socket for the channel; the request carries both and the bearer token.
    void signatureRequest()
    {
        HubAccountFixture f;
        // Logging in as user 7 makes requests carry the token tok-7, as the Authorization check
        // below shows.
        QVERIFY(f.logIn(7));
        f.hub.enqueue("POST", "/api/broadcasting/auth",
                      FakeHub::Response::json(200, QJsonObject{{"auth", "key:abc"}}));

        const std::optional<QString> auth =
                runTask(ChatApiService::authorizeChannel("123.456", "private-chat.room-5"));

        QCOMPARE(auth, std::optional<QString>("key:abc"));
        const QList<FakeHub::Request> sent = f.hub.requestsTo("POST", "/api/broadcasting/auth");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json(),
                 (QJsonObject{{"socket_id", "123.456"}, {"channel_name", "private-chat.room-5"}}));
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer tok-7"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
    }

    // Every answer but a 200 holding an "auth" text gives nothing, never an exception; refusals
    // and failures leave one log line naming the channel.
    void answersWithoutSignature_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        // Expected lines are compared only by prefix, since more may follow.
        QTest::addColumn<QString>("logged"); // empty: nothing is logged
        using Response = FakeHub::Response;
        const QString refused =
                QStringLiteral("ChatApiService.authorizeChannel: broadcasting 認可に失敗 status=%1 "
                               "channel=private-chat.room-5（購読しない）");
        const QString failed =
                QStringLiteral("ChatApiService.authorizeChannel: 認可リクエストで例外 "
                               "channel=private-chat.room-5（購読しない）");
        QTest::newRow("403") << Response::json(403, QJsonObject{{"message", "Forbidden"}})
                             << refused.arg(403);
        // Only 200 counts as success, so a 201 carrying a valid "auth" is still refused and logged
        // with its status.
        QTest::newRow("201 is no success")
                << Response::json(201, QJsonObject{{"auth", "key:abc"}}) << refused.arg(201);
        // These 200 answers parse but lack a text "auth", and they yield nothing without a log
        // line.
        QTest::newRow("no auth") << Response::json(200, QJsonObject{}) << QString();
        QTest::newRow("auth not text")
                << Response::json(200, QJsonObject{{"auth", 12}}) << QString();
        QTest::newRow("a list") << Response::json(200, QJsonArray{"key:abc"}) << QString();
        // An unparsable body takes the same logged path as a dropped connection.
        QTest::newRow("not JSON") << Response::raw(200, "<html>") << failed;
        QTest::newRow("connection dropped") << Response::drop() << failed;
    }

    void answersWithoutSignature()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, logged);
        HubAccountFixture f;
        // A default answer: the network stack tries a dropped request again.
        f.hub.setDefault("POST", "/api/broadcasting/auth", response);

        const std::optional<QString> auth =
                runTask(ChatApiService::authorizeChannel("123.456", "private-chat.room-5"));

        QCOMPARE(auth, std::nullopt);
        const QStringList lines = f.log.messages().filter("ChatApiService.authorizeChannel");
        // At most one matching line is allowed, and none for rows whose expected text is empty.
        QCOMPARE(lines.size(), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty())
            QVERIFY2(lines[0].startsWith(logged), qPrintable(lines[0]));
    }
};

TAMSEL_TEST(ChatApiServiceBroadcastingTest)
#include "chat_api_service_broadcasting_test.moc"
