/*
 * Drives each of FeedbackThreadService's four calls (unread count, thread list, single thread,
 * reply) against a FakeHub. The hub hands out queued responses for a method and path, records the
 * requests it gets, and is checked together with the returned values and the lines in the
 * fixture's log. init builds a fresh HubAccountFixture for every slot and cleanup drops it, so a
 * response must be enqueued inside the slot before the runTask call that consumes it. Data-driven
 * slots pair a _data function that builds named rows with a body that reads them back by column
 * name.
 */
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "feedback/feedback_thread_service.h"

#include <QJsonArray>
#include <QTest>

// Lets QTest::addColumn and QFETCH store a FakeHub::Response in a data row; without it the
// Response columns below do not compile.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {
const QString unreadPath = QStringLiteral("/api/feedback/unread-count");
const QString listPath = QStringLiteral("/api/feedback");
// The id 7 in this path and in replyPath must match the id passed to show and reply, because
// queued responses are looked up by the exact method and path.
const QString threadPath = QStringLiteral("/api/feedback/7");
const QString replyPath = QStringLiteral("/api/feedback/7/reply");

// A thread response whose "feedback" object is expected to become the first message, followed by
// the two entries of "messages". The feedback's screenshot list mixes a URL with the number 5, and
// showPutsTheFeedbackFirst expects only the URL to come through.
QJsonObject threadBody()
{
    return QJsonObject{{"feedback",
                        QJsonObject{{"id", 7},
                                    {"message", "設定画面が開けません"},
                                    {"status_label", "対応中"},
                                    {"has_debug_log", true},
                                    {"screenshots", QJsonArray{"https://hub/s/1.png", 5}},
                                    {"created_at", "2026-12-01T09:00:00Z"}}},
                       {"messages",
                        QJsonArray{QJsonObject{{"body", "ログを確認します"},
                                               {"from_user", false},
                                               {"author", "サポート"},
                                               {"has_debug_log", true},
                                               {"screenshots", QJsonArray{"a", "b"}}},
                                   QJsonObject{{"body", "お願いします"}, {"from_user", true}}}}};
}

// Builds a picked file whose content bytes are its own name, so a test can tell which multipart
// part came from which file.
PickedFile picked(const QString &name)
{
    return PickedFile{name, 3, std::nullopt, name.toUtf8()};
}
} // namespace

class FeedbackThreadServiceTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for every slot by init, which gives each test slot its own hub queue, request record
    // and log.
    std::unique_ptr<HubAccountFixture> _fixture;

    FakeHub &hub() const { return _fixture->hub; }

private Q_SLOTS:
    void init() { _fixture = std::make_unique<HubAccountFixture>(); }
    void cleanup() { _fixture.reset(); }

    // Rows cover a plain count, a fraction, a missing or null field, non-200 statuses and bodies
    // that cannot be read as a count. Each row gives the count unreadCount must still return and a
    // substring its log line must contain. Example: 2.9 is truncated to 2, while a missing field
    // and a null both give 0.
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
        // Any status other than 200 gives 0 with a failure line, even when the body holds a valid
        // count; the 201 row pins that a created status is not enough here.
        QTest::newRow("500") << FakeHub::Response::json(500, QJsonObject{{"unread", 4}}) << 0
                             << "feedback-thread: 未読数の取得に失敗 status=500";
        QTest::newRow("201 is not 200") << FakeHub::Response::json(201, QJsonObject{{"unread", 4}})
                                        << 0 << "feedback-thread: 未読数の取得に失敗 status=201";
        // Bodies that are not an object, a count given as text and a count too large for an int
        // all take the exception path, logging the exception prefix rather than the status line.
        QTest::newRow("not JSON") << FakeHub::Response::raw(200, "<html>") << 0 << error;
        QTest::newRow("a list") << FakeHub::Response::json(200, QJsonArray{1}) << 0 << error;
        QTest::newRow("text count")
                << FakeHub::Response::json(200, QJsonObject{{"unread", "3"}}) << 0 << error;
        QTest::newRow("huge count")
                << FakeHub::Response::json(200, QJsonObject{{"unread", 1e30}}) << 0 << error;
    }

    // QTEST compares the result against the "count" column directly, so only response and logged
    // need QFETCH.
    void unreadCountNeverFails()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, logged);
        AuthService::setToken("tok-9");
        hub().enqueue("GET", unreadPath, response);
        QTEST(runTask(FeedbackThreadService::unreadCount()), "count");
        QVERIFY2(_fixture->log.contains(logged), qPrintable(_fixture->log.text()));
        // first() assumes the call reached the hub at least once; the header checks then pin that
        // the request asks for JSON and carries the token set just above.
        const FakeHub::Request request = hub().requestsTo("GET", unreadPath).first();
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-9"));
    }

    // The hub lists thread 3 before thread 1, and the result must keep that order rather than sort
    // by id.
    void listReadsTheThreadsInTheHubsOrder()
    {
        AuthService::setToken("tok-9");
        const QJsonArray threads{QJsonObject{{"id", 3},
                                             {"title", "通話が切れる"},
                                             {"status_label", "回答済み"},
                                             {"unread", true},
                                             {"category_label", "不具合報告"},
                                             {"last_activity_at", "2026-12-02T10:00:00Z"}},
                                 QJsonObject{{"id", 1}, {"unread", "yes"}}};
        hub().enqueue("GET", listPath,
                      FakeHub::Response::json(200, QJsonObject{{"threads", threads}}));
        const QList<FeedbackThreadSummary> list = runTask(FeedbackThreadService::list());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id(), 3);
        QCOMPARE(list.at(0).title(), QStringLiteral("通話が切れる"));
        QVERIFY(list.at(0).unread());
        QCOMPARE(list.at(0).categoryLabel(), std::optional<QString>("不具合報告"));
        QVERIFY(list.at(0).lastActivityAt().has_value());
        // The sparse second thread gets a placeholder title and an empty status label, which is a
        // plain QString here, unlike the optional label on a full thread. An "unread" of "yes" is
        // not a bool, so it reads as false instead of failing the list.
        QCOMPARE(list.at(1).title(), QStringLiteral("(件名なし)"));
        QCOMPARE(list.at(1).statusLabel(), QString());
        QVERIFY(!list.at(1).unread());
        QVERIFY(!list.at(1).categoryLabel());
        QVERIFY(_fixture->log.contains("feedback-thread: 一覧を取得 count=2"));
        const FakeHub::Request request = hub().requestsTo("GET", listPath).first();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-9"));
        // A GET without a body must not announce a Content-Type.
        QVERIFY(!request.hasHeader("Content-Type"));

        // An object without "threads" gives an empty list, not an error.
        hub().enqueue("GET", listPath, FakeHub::Response::json(200, QJsonObject()));
        QVERIFY(runTask(FeedbackThreadService::list()).isEmpty());
    }

    // A 500 with a 400-byte body must log the body cut to 300 characters plus an ellipsis. The
    // type rows show the list is stricter about ids, the "threads" field and titles than about
    // "unread": any of these with the wrong type fails the whole list and logs status=200.
    void listFailures_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<QString>("logged");
        QTest::newRow("500") << FakeHub::Response::raw(500, QByteArray(400, 'x'))
                             << "一覧の取得に失敗 status=500 body=" + QString(300, 'x') + "…";
        QTest::newRow("text id") << FakeHub::Response::json(
                200, QJsonObject{{"threads", QJsonArray{QJsonObject{{"id", "3"}}}}})
                                 << "一覧の取得に失敗 status=200 body=";
        QTest::newRow("threads not a list")
                << FakeHub::Response::json(200, QJsonObject{{"threads", 3}})
                << "一覧の取得に失敗 status=200 body=";
        QTest::newRow("title not a text") << FakeHub::Response::json(
                200, QJsonObject{{"threads", QJsonArray{QJsonObject{{"id", 3}, {"title", 4}}}}})
                                          << "一覧の取得に失敗 status=200 body=";
    }

    // Each broken response must surface as a std::runtime_error carrying the user-facing message;
    // reaching QFAIL means the list was accepted.
    void listFailures()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, logged);
        hub().enqueue("GET", listPath, response);
        try {
            runTask(FeedbackThreadService::list());
            QFAIL("a broken list was taken");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("お問い合わせ履歴を取得できませんでした"));
        }
        QVERIFY2(_fixture->log.contains("feedback-thread: " + logged),
                 qPrintable(_fixture->log.text()));
    }

    // The feedback object becomes message 0 with fromUser true, its own debug-log flag and its
    // URL-only screenshots. The two hub messages follow in order, giving 1 + 2 = 3 messages.
    void showPutsTheFeedbackFirst()
    {
        hub().enqueue("GET", threadPath, FakeHub::Response::json(200, threadBody()));
        const FeedbackThread thread = runTask(FeedbackThreadService::show(7));
        QCOMPARE(thread.id(), 7);
        QCOMPARE(thread.statusLabel(), std::optional<QString>("対応中"));
        QCOMPARE(thread.messages().size(), 3);
        const FeedbackThreadMessage &first = thread.messages().at(0);
        QCOMPARE(first.body(), QStringLiteral("設定画面が開けません"));
        QVERIFY(first.fromUser());
        QVERIFY(first.hasDebugLog());
        QCOMPARE(first.screenshots(), QStringList({"https://hub/s/1.png"}));
        const FeedbackThreadMessage &staff = thread.messages().at(1);
        QVERIFY(!staff.fromUser());
        QCOMPARE(staff.author(), std::optional<QString>("サポート"));
        QCOMPARE(staff.screenshots().size(), 2);
        QVERIFY(thread.messages().at(2).fromUser());
        QVERIFY(_fixture->log.contains("feedback-thread: スレッドを取得 id=7 messages=3"));

        // A thread without a "messages" key still yields one message, the feedback itself.
        hub().enqueue(
                "GET", threadPath,
                FakeHub::Response::json(200, QJsonObject{{"feedback", QJsonObject{{"id", 7}}}}));
        const FeedbackThread alone = runTask(FeedbackThreadService::show(7));
        QCOMPARE(alone.messages().size(), 1);
        QVERIFY(alone.messages().first().fromUser());
    }

    // Covers a non-200 status, a body without "feedback", a message that is not an object and an
    // author that is not text; each must fail the whole thread.
    void showFailures_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::newRow("404") << FakeHub::Response::raw(404, "missing");
        QTest::newRow("no feedback")
                << FakeHub::Response::json(200, QJsonObject{{"messages", QJsonArray()}});
        QTest::newRow("message not an object")
                << FakeHub::Response::json(200,
                                           QJsonObject{{"feedback", QJsonObject{{"id", 7}}},
                                                       {"messages", QJsonArray{"text"}}});
        QTest::newRow("author not a text") << FakeHub::Response::json(
                200,
                QJsonObject{{"feedback", QJsonObject{{"id", 7}}},
                            {"messages", QJsonArray{QJsonObject{{"author", 1}}}}});
    }

    void showFailures()
    {
        QFETCH(FakeHub::Response, response);
        hub().enqueue("GET", threadPath, response);
        try {
            runTask(FeedbackThreadService::show(7));
            QFAIL("a broken thread was taken");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("お問い合わせを取得できませんでした"));
        }
        // Every failure row, including the 200 ones, must log the thread id and the status.
        QVERIFY(_fixture->log.contains("feedback-thread: スレッド取得に失敗 id=7 status="));
    }

    // The parts must come in this order: body, then debug_log, then one "screenshots[]" part per
    // sent file. The file with no content bytes does not appear among the parts.
    void replySendsBodyLogAndThreeScreenshots()
    {
        hub().enqueue("POST", replyPath, FakeHub::Response::json(201, QJsonObject()));
        runTask(FeedbackThreadService::reply(7, "追加情報です", QStringLiteral("masked log"),
                                             {picked("1.png"), picked("2.jpg"),
                                              PickedFile{"none.png", 1, {}, {}}, picked("4.png")}));
        const FakeHub::Request request = hub().requestsTo("POST", replyPath).first();
        QCOMPARE(request.partNames(),
                 QStringList({"body", "debug_log", "screenshots[]", "screenshots[]"}));
        QCOMPARE(request.parts("body").first().text(), QStringLiteral("追加情報です"));
        QCOMPARE(request.parts("debug_log").first().text(), QStringLiteral("masked log"));
        const QList<FakeHub::Part> files = request.parts("screenshots[]");
        QCOMPARE(files.at(0).fileName, QStringLiteral("1.png"));
        // Attachments are sent as application/octet-stream whatever their extension, and a part's
        // body is the picked file's bytes, here its name.
        QCOMPARE(files.at(0).contentType, QByteArray("application/octet-stream"));
        QCOMPARE(files.at(1).body, QByteArray("2.jpg"));
        QVERIFY(_fixture->log.contains(
                "feedback-thread: 返信を送信 id=7 debug_log=true screenshots=3"));
    }

    // An empty-string log counts as no log, so only the body part is sent. A 200 with a plain-text
    // body is taken as success, as the 201 above is.
    void replyWithoutALog()
    {
        hub().enqueue("POST", replyPath, FakeHub::Response::raw(200, "ok"));
        runTask(FeedbackThreadService::reply(7, "はい", QString(""), {}));
        QCOMPARE(hub().requestsTo("POST", replyPath).first().partNames(), QStringList({"body"}));
        QVERIFY(_fixture->log.contains(
                "feedback-thread: 返信を送信 id=7 debug_log=false screenshots=0"));
    }

    // 413 maps to a message about attachment size; other refusals, here 500, get the generic retry
    // message.
    void replyRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("413") << 413 << "添付のサイズが大きすぎます";
        QTest::newRow("500") << 500
                             << "返信を送信できませんでした。時間をおいて再度お試しください。";
    }

    void replyRefusals()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        hub().enqueue("POST", replyPath, FakeHub::Response::raw(status, "refused"));
        try {
            runTask(FeedbackThreadService::reply(7, "はい", std::nullopt, {picked("a.png")}));
            QFAIL("the refusal was taken for a success");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        // The failure line carries the status, the debug-log flag, the screenshot count and the
        // raw response body.
        QVERIFY(_fixture->log.contains(QStringLiteral("feedback-thread: 返信に失敗 id=7 status=")
                                       + QString::number(status)
                                       + " debug_log=false screenshots=1 body=refused"));
    }

    // No token is set in this slot, so the request must go out without an Authorization header.
    // After setRefusing, unreadCount still returns 0 rather than throwing, and logs the exception
    // line.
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

// Registers the class with the test registry; the .moc include is needed because a Q_OBJECT class
// is declared in this .cpp file.
TAMSEL_TEST(FeedbackThreadServiceTest)
#include "feedback_thread_service_test.moc"
