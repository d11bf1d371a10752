/*
 * Tests how ChatApiService places room calls and authorises the realtime channel against a
 * scripted fake hub. Each test builds a HubAccountFixture, wraps its hub in a FakeChatHub, and
 * scripts one response for the route under test. It then runs the service task to completion with
 * runTask and compares the outcome with the row's expectation. placesARoomCall flattens success,
 * an ApiException and any other std::exception into one string, so a single column covers all
 * three. authorizesTheChannel checks the returned optional and the log lines that mention
 * authorizeChannel.
 */
#include "chat_operation.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"

#include <QTest>

// These declarations let QTest data columns and QFETCH carry FakeHub::Response and
// std::optional<QString>; without them addColumn for these types does not compile.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(std::optional<QString>)

// Room calls placed by the hub, and the realtime channel's authorisation.
class ChatApiCallsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only 202 places the call; a known "code" gives its own text as a plain failure, anything
    // else the hub's refusal.
    void placesARoomCall_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<QString>("outcome"); // "done", "ApiException <status>: <text>" or "<text>"
        using Response = FakeHub::Response;
        // The exception's default text is expected whenever the body gives no usable message: an
        // empty object, a non-text "code", or a body that is not JSON.
        const QString sorry = QString::fromUtf8(ApiException::defaultMessage);
        // Every coded body also carries a "message", so the rows show which wins: a known code's
        // own text, or "hub text" for an unknown code.
        const auto coded = [](int status, const char *code) {
            return Response::json(status, QJsonObject{{"code", code}, {"message", "hub text"}});
        };
        QTest::newRow("202") << Response::json(202, QJsonObject{{"status", "queued"}}) << "done";
        // A 200 still counts as a refusal, and with no message in the body the default text fills
        // in.
        QTest::newRow("200 is no success")
                << Response::json(200, QJsonObject()) << "ApiException 200: " + sorry;
        // The body's message becomes the refusal text when no code matches.
        QTest::newRow("201 is no success")
                << Response::json(201, QJsonObject{{"message", "作成しました"}})
                << "ApiException 201: 作成しました";
        QTest::newRow("not_member")
                << coded(409, "not_member") << "このルームのメンバーではありません。";
        QTest::newRow("no_room_number") << coded(422, "no_room_number")
                                        << "このルームには電話番号が割り当てられていません。";
        QTest::newRow("monthly_cap_exceeded") << coded(402, "monthly_cap_exceeded")
                                              << "今月の通話上限に達したため発信できません。";
        QTest::newRow("originate_failed") << coded(500, "originate_failed")
                                          << "発信に失敗しました。時間をおいて再度お試しください。";
        // "busy" is not a known code, so the hub's own message comes through as an ApiException.
        QTest::newRow("409 other code") << coded(409, "busy") << "ApiException 409: hub text";
        // A numeric "code" is not matched against the known codes.
        QTest::newRow("409 code not a text")
                << Response::json(409, QJsonObject{{"code", 3}}) << "ApiException 409: " + sorry;
        QTest::newRow("409 not JSON")
                << Response::raw(409, "conflict") << "ApiException 409: " + sorry;
    }

    void placesARoomCall()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, outcome);
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        // Only the call route for room 12 is scripted, matching the room passed to placeRoomCall
        // below.
        chat.answer(FakeChatHub::placeCall(12), response);
        QString seen;
        // The ApiException handler comes first, so a refusal is recorded with its status. Any
        // other failure is recorded as its bare what() text, which is how the known-code rows
        // expect to arrive.
        try {
            runTask(ChatApiService::placeRoomCall(12, QStringLiteral("0312345678")));
            seen = QStringLiteral("done");
        } catch (const ApiException &refusal) {
            seen = QStringLiteral("ApiException %1: %2")
                           .arg(QString::number(refusal.statusCode()), refusal.message());
        } catch (const std::exception &failure) {
            seen = QString::fromUtf8(failure.what());
        }
        QCOMPARE(seen, outcome);
    }

    // The realtime client subscribes only with an "auth" text; every failure is logged and
    // gives none, never an exception.
    void authorizesTheChannel_data()
    {
        // For drop() rows the test switches the hub to refuse connections instead of scripting a
        // reply.
        QTest::addColumn<FakeHub::Response>("response"); // drop(): the hub refuses connections
        QTest::addColumn<std::optional<QString>>("auth");
        QTest::addColumn<QString>("logLine"); // empty: none
        using Response = FakeHub::Response;
        // %1 takes the status. Both prefixes are matched with startsWith, so the rest of the log
        // line is free.
        const QString refused =
                QStringLiteral("ChatApiService.authorizeChannel: broadcasting 認可に失敗 "
                               "status=%1 channel=private-chat.room-12（購読しない）");
        // Each exception row appends the error's text after "ERROR: ", e.g. "FormatException" for
        // a non-JSON 200.
        const QString failed =
                QStringLiteral("ChatApiService.authorizeChannel: 認可リクエストで例外 "
                               "channel=private-chat.room-12（購読しない）  ERROR: ");
        QTest::newRow("authorised")
                << Response::json(200, QJsonObject{{"auth", "app-key:0123456789abcdef"}})
                << std::optional<QString>("app-key:0123456789abcdef") << QString();
        // A 200 with no usable "auth" returns nothing and logs nothing; only refusals and
        // exceptions are logged.
        QTest::newRow("200 without auth")
                << Response::json(200, QJsonObject()) << std::optional<QString>() << QString();
        QTest::newRow("auth not a text") << Response::json(200, QJsonObject{{"auth", 5}})
                                         << std::optional<QString>() << QString();
        // A 201 is refused even though its body holds an "auth" text.
        QTest::newRow("201 is refused") << Response::json(201, QJsonObject{{"auth", "x"}})
                                        << std::optional<QString>() << refused.arg(201);
        QTest::newRow("403") << Response::json(403, QJsonObject{{"message", "Forbidden"}})
                             << std::optional<QString>() << refused.arg(403);
        QTest::newRow("200 not JSON") << Response::raw(200, "<html>") << std::optional<QString>()
                                      << failed + "FormatException";
        QTest::newRow("no network") << Response::drop() << std::optional<QString>()
                                    << failed + "Network connection failed";
    }

    void authorizesTheChannel()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(std::optional<QString>, auth);
        QFETCH(QString, logLine);
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        // A dropped connection cannot be scripted as a response, so the whole hub refuses instead.
        if (response.dropConnection)
            f.hub.setRefusing(true);
        else
            chat.answer(FakeChatHub::broadcastingAuth(), response);

        const std::optional<QString> given = runTask(ChatApiService::authorizeChannel(
                QStringLiteral("123.456"), QStringLiteral("private-chat.room-12")));

        QCOMPARE(given, auth);
        // Filtering on the method name keeps other log output from the fixture out of the count.
        const QStringList lines = f.log.messages().filter(QStringLiteral("authorizeChannel"));
        if (logLine.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            // QVERIFY2 prints the actual line when the prefix does not match.
            QVERIFY2(lines.first().startsWith(logLine), qPrintable(lines.first()));
        }
    }
};

TAMSEL_TEST(ChatApiCallsTest)
#include "chat_api_calls_test.moc"
