#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"

#include <QJsonArray>
#include <QTest>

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
        QTest::newRow("201 with a fraction")
                << Response::json(201, QJsonObject{{"unread_count", 2.9}}) << std::optional<int>(2);
        QTest::newRow("missing") << Response::json(200, QJsonObject{}) << std::optional<int>(0);
        QTest::newRow("a list") << Response::json(200, QJsonArray{1}) << std::optional<int>();
        QTest::newRow("text count")
                << Response::json(200, QJsonObject{{"unread_count", "3"}}) << std::optional<int>();
        QTest::newRow("huge count")
                << Response::json(200, QJsonObject{{"unread_count", 1e30}}) << std::optional<int>();
    }

    void unreadCount()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(std::optional<int>, count);
        HubAccountFixture f;
        f.hub.enqueue("GET", "/api/chat/unread-count", response);
        if (count)
            QCOMPARE(runTask(ChatApiService::fetchChatUnreadCount()), *count);
        else
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     runTask(ChatApiService::fetchChatUnreadCount()));
    }
};

TAMSEL_TEST(ChatApiServiceTest)
#include "chat_api_service_test.moc"
