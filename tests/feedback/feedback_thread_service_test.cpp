#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "feedback/feedback_thread_service.h"

#include <QJsonArray>
#include <QTest>

Q_DECLARE_METATYPE(FakeHub::Response)

namespace {
const QString unreadPath = QStringLiteral("/api/feedback/unread-count");
}

class FeedbackThreadServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _fixture;

    FakeHub &hub() const { return _fixture->hub; }

private Q_SLOTS:
    void init() { _fixture = std::make_unique<HubAccountFixture>(); }
    void cleanup() { _fixture.reset(); }

    void unreadCountNeverFails_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("logged");
        const QString got = QStringLiteral("feedback-thread: 未読数を取得 unread=");
        const QString error = QStringLiteral("feedback-thread: 未読数の取得で例外: ");
        QTest::newRow("three") << FakeHub::Response::json(200, QJsonObject{{"unread", 3}}) << 3
                               << got + "3";
        QTest::newRow("fraction truncated")
                << FakeHub::Response::json(200, QJsonObject{{"unread", 2.9}}) << 2 << got + "2";
        QTest::newRow("missing") << FakeHub::Response::json(200, QJsonObject{}) << 0 << got + "0";
        QTest::newRow("null") << FakeHub::Response::json(200,
                                                         QJsonObject{{"unread", QJsonValue::Null}})
                              << 0 << got + "0";
        QTest::newRow("500") << FakeHub::Response::json(500, QJsonObject{{"unread", 4}}) << 0
                             << "feedback-thread: 未読数の取得に失敗 status=500";
        QTest::newRow("201 is not 200") << FakeHub::Response::json(201, QJsonObject{{"unread", 4}})
                                        << 0 << "feedback-thread: 未読数の取得に失敗 status=201";
        QTest::newRow("not JSON") << FakeHub::Response::raw(200, "<html>") << 0 << error;
        QTest::newRow("a list") << FakeHub::Response::json(200, QJsonArray{1}) << 0 << error;
        QTest::newRow("text count")
                << FakeHub::Response::json(200, QJsonObject{{"unread", "3"}}) << 0 << error;
        QTest::newRow("huge count")
                << FakeHub::Response::json(200, QJsonObject{{"unread", 1e30}}) << 0 << error;
    }

    void unreadCountNeverFails()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, logged);
        AuthService::setToken("tok-9");
        hub().enqueue("GET", unreadPath, response);
        QTEST(runTask(FeedbackThreadService::unreadCount()), "count");
        QVERIFY2(_fixture->log.contains(logged), qPrintable(_fixture->log.text()));
        const FakeHub::Request request = hub().requestsTo("GET", unreadPath).first();
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-9"));
    }

    void withoutATokenOrAHub()
    {
        hub().enqueue("GET", unreadPath, FakeHub::Response::json(200, QJsonObject{{"unread", 1}}));
        QCOMPARE(runTask(FeedbackThreadService::unreadCount()), 1);
        QVERIFY(!hub().requestsTo("GET", unreadPath).first().hasHeader("Authorization"));
        hub().setRefusing(true);
        QCOMPARE(runTask(FeedbackThreadService::unreadCount()), 0);
        QVERIFY(_fixture->log.contains("feedback-thread: 未読数の取得で例外: "));
    }
};

TAMSEL_TEST(FeedbackThreadServiceTest)
#include "feedback_thread_service_test.moc"
