/*
 * Drives FeedbackService::submit against the fake hub in HubAccountFixture and checks the
 * multipart request it posts: the order of its fields, which empty fields are dropped, the
 * screenshot cap and media types, and how refusals become the texts of a thrown
 * std::runtime_error. Each test gets a fresh fixture in init, and its hub answers POSTs to the
 * feedback path with 201 by default. A test enqueues its own response only when it needs another
 * status. cleanup destroys the fixture before the next test starts.
 */
#include "support/hub_account_fixture.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "feedback/feedback_service.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// Lets FakeHub::Response serve as a QTest data column and a QFETCH value in
// refusalsBecomeUserTexts_data.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {
const QString feedbackPath = QStringLiteral("/api/feedback");

// In-memory pick whose size is its byte count and which has no path, so the service has to use the
// bytes given.
PickedFile fromBytes(const QString &name, const QByteArray &bytes)
{
    return PickedFile{name, bytes.size(), std::nullopt, bytes};
}
} // namespace

// The multipart report as the hub receives it, and the hub's refusals as user texts.
class FeedbackServiceTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init and dropped in cleanup, so recorded requests and log lines from one test
    // don't reach the next.
    std::unique_ptr<HubAccountFixture> _fixture;

    FakeHub &hub() const { return _fixture->hub; }

    // Message, debug log, app version and flavor stay fixed; only the screenshots, device info and
    // category vary. refusalsBecomeUserTexts relies on a refusal reaching the caller of this
    // helper as a thrown exception.
    void submit(const QList<PickedFile> &screenshots,
                const std::optional<QString> &deviceInfo = QStringLiteral("macos 12"),
                const QString &category = QStringLiteral("bug"))
    {
        runTask(FeedbackService::submit(
                QStringLiteral("動きません"), category, QStringLiteral("summary\n\nlog"),
                deviceInfo, QStringLiteral("0.1.0"), QStringLiteral("chat"), screenshots));
    }

private Q_SLOTS:
    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        // Without this default, a test that enqueues nothing would have no answer for its
        // submission.
        hub().setDefault("POST", feedbackPath, FakeHub::Response::json(201, QJsonObject()));
    }
    void cleanup() { _fixture.reset(); }

    void sendsTheFieldsInTheHubsOrder()
    {
        AuthService::setToken("tok-3");
        // With no screenshots, only the seven text parts are expected.
        submit({});
        const FakeHub::Request request = hub().requestsTo("POST", feedbackPath).first();
        // platform is not an argument to submit, so index 5 checks a value the service fills in
        // itself.
        QCOMPARE(request.partNames(),
                 QStringList({"message", "category", "debug_log", "device_info", "app_version",
                              "platform", "flavor"}));
        const QList<FakeHub::Part> parts = request.parts();
        QCOMPARE(parts.at(0).text(), QStringLiteral("動きません"));
        QCOMPARE(parts.at(1).text(), QStringLiteral("bug"));
        QCOMPARE(parts.at(2).text(), QStringLiteral("summary\n\nlog"));
        QCOMPARE(parts.at(3).text(), QStringLiteral("macos 12"));
        QCOMPARE(parts.at(4).text(), QStringLiteral("0.1.0"));
        QCOMPARE(parts.at(5).text(), QStringLiteral("macos"));
        QCOMPARE(parts.at(6).text(), QStringLiteral("chat"));
        // Text fields go as plain form parts, not as file parts.
        QVERIFY(!parts.at(0).isFile);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // The token set above becomes a Bearer header.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-3"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
    }

    void leavesOutWhatIsNotGiven()
    {
        // Empty strings and a null device info: message is still sent, empty, and platform is
        // still filled in, while every other field and the Authorization header are left out.
        runTask(FeedbackService::submit(QString(), QString(), QString(), std::nullopt, QString(),
                                        QString(), {}));
        const FakeHub::Request request = hub().requestsTo("POST", feedbackPath).first();
        QCOMPARE(request.partNames(), QStringList({"message", "platform"}));
        QCOMPARE(request.parts("message").first().text(), QString());
        QVERIFY(!request.hasHeader("Authorization"));
    }

    // Four screenshots send the first three, each with its media type; one without bytes and
    // path is skipped with a log line.
    void sendsAtMostThreeScreenshots()
    {
        // The second pick is given only by path, so a real file is written for the service to
        // read; QTemporaryDir deletes it when the test ends.
        QTemporaryDir folder;
        const QString path = folder.filePath("from-disk.jpeg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpeg-bytes");
        file.close();
        // In order: bytes with an upper-case extension, a path-only JPEG, bytes with an unmapped
        // type, and a fourth that the cap of three must drop.
        const QList<PickedFile> screenshots = {
                fromBytes("画面.PNG", "png-bytes"),
                PickedFile{"from-disk.jpeg", 10, path, std::nullopt},
                fromBytes("photo.heic", "heic-bytes"),
                fromBytes("fourth.png", "never-sent"),
        };
        submit(screenshots);
        const FakeHub::Request request = hub().requestsTo("POST", feedbackPath).first();
        const QList<FakeHub::Part> files = request.parts("screenshots[]");
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.at(0).fileName, QStringLiteral("画面.PNG"));
        QCOMPARE(files.at(0).contentType, QByteArray("image/png"));
        QCOMPARE(files.at(0).body, QByteArray("png-bytes"));
        QCOMPARE(files.at(1).contentType, QByteArray("image/jpeg"));
        QCOMPARE(files.at(1).body, QByteArray("jpeg-bytes"));
        // heic has no mapping, so it falls back to octet-stream but is still sent as a file part.
        QCOMPARE(files.at(2).contentType, QByteArray("application/octet-stream"));
        QVERIFY(files.at(2).isFile);
        // The log reports attached over candidates after the cap: four picks capped to 3, all 3
        // attached.
        QVERIFY(_fixture->log.contains("feedback: 送信 screenshots=3/3 (multipart)"));

        // Neither bytes nor path; the claimed size of 42 only shows up in the log line.
        const QList<PickedFile> withEmpty = {
                PickedFile{"empty.png", 42, std::nullopt, std::nullopt},
                fromBytes("a.webp", "webp")};
        // Forgets the first submission so first() below finds the second one.
        hub().clearRequests();
        submit(withEmpty);
        const QList<FakeHub::Part> sent =
                hub().requestsTo("POST", feedbackPath).first().parts("screenshots[]");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().contentType, QByteArray("image/webp"));
        QVERIFY(_fixture->log.contains(
                "feedback: 添付を送れない（bytes/path が両方 null）name=empty.png size=42"));
        // Two candidates, one attachable, giving 1/2.
        QVERIFY(_fixture->log.contains("feedback: 送信 screenshots=1/2 (multipart)"));
    }

    void imageContentTypes_data()
    {
        // Matching ignores case, and a name without a dot gets the fallback even when it reads
        // like an extension.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("png") << "a.png"
                             << "image/png";
        QTest::newRow("upper-case PNG") << "A.PNG"
                                        << "image/png";
        QTest::newRow("jpg") << "a.jpg"
                             << "image/jpeg";
        QTest::newRow("jpeg") << "a.JPEG"
                              << "image/jpeg";
        QTest::newRow("webp") << "a.webp"
                              << "image/webp";
        QTest::newRow("heic") << "a.heic"
                              << "application/octet-stream";
        QTest::newRow("no extension") << "png"
                                      << "application/octet-stream";
    }

    void imageContentTypes()
    {
        QFETCH(QString, name);
        // QTEST compares with the type column of the current row.
        QTEST(FeedbackService::imageContentType(name), "type");
    }

    void refusalsBecomeUserTexts_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<QString>("message");
        // Both the top-level message and a two-entry errors.message list are present; the first
        // validation entry is expected to win.
        const QJsonObject errors{
                {"message", QStringLiteral("入力エラー")},
                {"errors", QJsonObject{{"message", QJsonArray{"本文は必須です", "second"}}}}};
        QTest::newRow("422 first validation message")
                << FakeHub::Response::json(422, errors) << "本文は必須です";
        // Raw text keeps the body's key order, because QJsonObject sorts its keys and would put
        // category first; the expected text is the first entry of the first field as written.
        QTest::newRow("422 the body's first field") << FakeHub::Response::raw(
                422, R"({"errors":{"message":["本文は必須です"],"category":["種別が不正です"]}})")
                                                    << "本文は必須です";
        // A 500 that carries a message shows that message instead of a status text.
        QTest::newRow("500 with a message")
                << FakeHub::Response::json(500, QJsonObject{{"message", "メンテナンス中です"}})
                << "メンテナンス中です";
        // Without a usable JSON message, each status maps to a fixed text, and 404 gets the
        // generic apology.
        QTest::newRow("400") << FakeHub::Response::raw(400, "bad") << "リクエストが不正です";
        QTest::newRow("401") << FakeHub::Response::empty(401) << "ログインが必要です";
        QTest::newRow("403") << FakeHub::Response::raw(403, "no") << "権限がありません";
        QTest::newRow("413 without JSON") << FakeHub::Response::raw(413, "<html>too large</html>")
                                          << "データサイズが大きすぎます";
        QTest::newRow("415") << FakeHub::Response::empty(415) << "サーバが添付に対応していません";
        QTest::newRow("404 without JSON")
                << FakeHub::Response::raw(404, "nothing here")
                << "エラーが発生しました。ご不便をおかけし申し訳ございません。";
    }

    void refusalsBecomeUserTexts()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, message);
        // Replaces the 201 default for this submission.
        hub().enqueue("POST", feedbackPath, response);
        try {
            // submit must throw; reaching QFAIL means the status was taken as accepted.
            submit({});
            QFAIL("the refusal was taken for a success");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void twoHundredIsASuccessToo()
    {
        // A 200 with a non-JSON body still counts as success: no exception, one request.
        hub().enqueue("POST", feedbackPath, FakeHub::Response::raw(200, "ok"));
        submit({});
        QCOMPARE(hub().requestsTo("POST", feedbackPath).size(), 1);
    }
};

TAMSEL_TEST(FeedbackServiceTest)
#include "feedback_service_test.moc"
