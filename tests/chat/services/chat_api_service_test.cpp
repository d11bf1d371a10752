/*
 * Table-driven tests of ChatApiService against a fake hub. Each row gives a fresh
 * HubAccountFixture, queues one answer on its hub (or makes it refuse connections), runs the
 * coroutine call to its end with runTask, and checks either the parsed unread count or the
 * exception and the text userFacingError makes of it. The unread rows pin how a count is read. The
 * failure rows pin which text the user sees for each status, body shape and network outcome.
 */
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"
#include "utils/api_exception.h"
#include "utils/user_facing_error.h"

#include <QJsonArray>
#include <QTest>

// These declarations let the response and the optional count serve as QTest data columns.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(std::optional<int>)

class ChatApiServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A count is read as a whole number; any answer that gives none throws, so the caller keeps
    // the count it has.
    void unreadCount_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<std::optional<int>>("count"); // none: it throws
        using Response = FakeHub::Response;
        QTest::newRow("three") << Response::json(200, QJsonObject{{"unread_count", 3}})
                               << std::optional<int>(3);
        // A 201 still counts as success, and 2.9 is expected to give 2, so the fraction is dropped
        // rather than rounded.
        QTest::newRow("201 with a fraction")
                << Response::json(201, QJsonObject{{"unread_count", 2.9}}) << std::optional<int>(2);
        // A body without the field reads as zero instead of throwing.
        QTest::newRow("missing") << Response::json(200, QJsonObject{}) << std::optional<int>(0);
        QTest::newRow("a list") << Response::json(200, QJsonArray{1}) << std::optional<int>();
        QTest::newRow("text count")
                << Response::json(200, QJsonObject{{"unread_count", "3"}}) << std::optional<int>();
        // 1e30 lies far outside int's range, so the call is expected to throw rather than clamp or
        // wrap.
        QTest::newRow("huge count")
                << Response::json(200, QJsonObject{{"unread_count", 1e30}}) << std::optional<int>();
    }

    void unreadCount()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(std::optional<int>, count);
        HubAccountFixture f;
        // Exactly one answer is queued for this method and path; the call under test is expected
        // to take it.
        f.hub.enqueue("GET", "/api/chat/unread-count", response);
        // An engaged optional compares the result; an empty one expects the call to throw a
        // std::runtime_error.
        if (count)
            QCOMPARE(runTask(ChatApiService::fetchChatUnreadCount()), *count);
        else
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     runTask(ChatApiService::fetchChatUnreadCount()));
    }

    // What the user reads when a user-started call fails, by what the hub did.
    void failureTexts_data()
    {
        QTest::addColumn<FakeHub::Response>("response"); // drop(): the hub refuses connections
        QTest::addColumn<int>("status");                 // of the ApiException; 0: another failure
        QTest::addColumn<QString>("text");
        using Response = FakeHub::Response;
        // The default text is used wherever no specific text applies, as in the 409, 500, 502 and
        // empty-errors 422 rows.
        const QString sorry = QString::fromUtf8(ApiException::defaultMessage);
        // The body carries both a message and field errors: the 400 row shows the message, while
        // the 422 row shows the first error of the first field.
        const QJsonObject validation{
                {"message", "入力内容を確認してください"},
                {"errors", QJsonObject{{"name", QJsonArray{"ルーム名は必須です", "二つ目"}}}}};

        QTest::newRow("400") << Response::json(400, QJsonObject()) << 400 << "リクエストが不正です";
        QTest::newRow("400 with message")
                << Response::json(400, validation) << 400 << "入力内容を確認してください";
        QTest::newRow("401 HTML") << Response::raw(401, "<html>Unauthorized</html>", "text/html")
                                  << 401 << "ログインが必要です";
        QTest::newRow("403") << Response::json(403, QJsonObject()) << 403 << "権限がありません";
        QTest::newRow("403 with message")
                << Response::json(403, QJsonObject{{"message", "このルームには参加していません"}})
                << 403 << "このルームには参加していません";
        QTest::newRow("404") << Response::empty(404) << 404 << "データが見つかりません";
        QTest::newRow("409") << Response::json(409, QJsonObject()) << 409 << sorry;
        QTest::newRow("413") << Response::empty(413) << 413 << "ファイルサイズが大きすぎます";
        QTest::newRow("422 first validation message")
                << Response::json(422, validation) << 422 << "ルーム名は必須です";
        QTest::newRow("422 empty errors")
                << Response::json(422, QJsonObject{{"message", "m"}, {"errors", QJsonObject()}})
                << 422 << sorry;
        QTest::newRow("500") << Response::json(500, QJsonObject()) << 500 << sorry;
        QTest::newRow("502 empty") << Response::empty(502) << 502 << sorry;
        // A 200 with truncated JSON is expected not to raise an ApiException, so status 0 sends it
        // to the second handler.
        QTest::newRow("200 invalid JSON") << Response::raw(200, "{\"rooms\": [", "application/json")
                                          << 0 << QString::fromUtf8(genericErrorText);
        QTest::newRow("no network") << Response::drop() << 0 << QString::fromUtf8(offlineErrorText);
    }

    void failureTexts()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(int, status);
        QFETCH(QString, text);
        HubAccountFixture f;
        // Rows built with drop() queue nothing; the hub refuses connections instead.
        if (response.dropConnection)
            f.hub.setRefusing(true);
        else
            f.hub.enqueue("GET", "/api/chat/room", response);
        try {
            runTask(ChatApiService::fetchRooms());
            QFAIL("the call succeeded");
        } catch (const ApiException &refusal) {
            QCOMPARE(refusal.statusCode(), status);
            QCOMPARE(userFacingError(refusal), text);
        } catch (const std::exception &failure) {
            // Any failure other than ApiException is valid only for rows that expect status 0.
            QCOMPARE(0, status);
            QCOMPARE(userFacingError(failure), text);
        }
    }
};

TAMSEL_TEST(ChatApiServiceTest)
#include "chat_api_service_test.moc"
