#include "support/fake_hub.h"
#include "support/resident_memory.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/hub_http.h"
#include "utils/hub_refusal.h"
#include "utils/quit_holds.h"
#include "utils/session_token.h"
#include "utils/user_facing_error.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

// The NetworkException kind a task failed with; nothing when it answered.
std::optional<NetworkException::Kind> failureKind(QCoro::Task<HubResponse> task)
{
    try {
        runTask(std::move(task));
    } catch (const NetworkException &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

class HubHttpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_hub.start());
        HubHttp::setBaseUrl(_hub.baseUrl() + QStringLiteral("/"));
    }

    void init()
    {
        _hub.reset();
        _hub.setRefusing(false);
        _hub.setReadRate(0);
        SessionToken::instance().setValue(QString());
    }

    void baseUrlFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << QByteArray() << "https://fallback.example";
        QTest::newRow("blank") << QByteArray("  ") << "https://fallback.example";
        QTest::newRow("whole URL")
                << QByteArray(" http://127.0.0.1:8080/ ") << "http://127.0.0.1:8080";
    }

    void baseUrlFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(HubHttp::baseUrlFromEnvironment(value, "https://fallback.example"), expected);
    }

    void sendsTheChosenHeaderSet_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("withAuth");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("authorization");
        const QString none;
        QTest::newRow("GET json with token")
                << QByteArray("GET") << true << true << "tok-1" << QByteArray("Bearer tok-1");
        QTest::newRow("POST json with token")
                << QByteArray("POST") << true << true << "tok-1" << QByteArray("Bearer tok-1");
        QTest::newRow("PUT json with token")
                << QByteArray("PUT") << true << true << "tok-1" << QByteArray("Bearer tok-1");
        QTest::newRow("DELETE accept-only with token")
                << QByteArray("DELETE") << false << true << "tok-1" << QByteArray("Bearer tok-1");
        QTest::newRow("GET accept-only, no token held")
                << QByteArray("GET") << false << true << none << QByteArray();
        QTest::newRow("pre-login POST never carries the token")
                << QByteArray("POST") << true << false << "tok-1" << QByteArray();
    }

    void sendsTheChosenHeaderSet()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, json);
        QFETCH(bool, withAuth);
        QFETCH(QString, token);
        QFETCH(QByteArray, authorization);
        SessionToken::instance().setValue(token);
        HubHttp http;
        const HubRequestOptions options(json ? HubHeaderSet::json : HubHeaderSet::acceptOnly,
                                        withAuth);
        const QJsonObject body{{"name", "山田"}, {"n", 1}};
        HubResponse response = runTask([&]() -> QCoro::Task<HubResponse> {
            if (method == "GET")
                return http.get("/api/thing", options);
            if (method == "POST")
                return http.post("/api/thing", body, options);
            if (method == "PUT")
                return http.put("/api/thing", body, options);
            return http.deleteResource("/api/thing", options);
        }());
        QCOMPARE(response.statusCode(), 404); // nothing scripted

        QCOMPARE(_hub.requests().size(), 1);
        const FakeHub::Request seen = _hub.requests().first();
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.path, QStringLiteral("/api/thing"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Content-Type"), json ? QByteArray("application/json") : QByteArray());
        QCOMPARE(seen.header("Authorization"), authorization);
        if (method == "POST" || method == "PUT")
            QCOMPARE(seen.json(), body);
        else
            QVERIFY(seen.body.isEmpty());
    }

    void answersEveryStatusWithBodyAndHeaders()
    {
        HubHttp http;
        _hub.enqueue("GET", "/api/list",
                     FakeHub::Response::json(200, QJsonObject{{"items", 1}})
                             .withHeader("ETag", "W/\"v7\""));
        _hub.enqueue("GET", "/api/list", FakeHub::Response::empty(304));
        _hub.enqueue("GET", "/api/list", FakeHub::Response::raw(500, "<html>oops</html>"));

        QSignalSpy seenSignal(&_hub, &FakeHub::requestSeen);
        const HubRequestOptions first(HubHeaderSet::acceptOnly, true);
        const HubResponse fresh = runTask(http.get("/api/list", first));
        QCOMPARE(fresh.statusCode(), 200);
        QCOMPARE(QJsonDocument::fromJson(fresh.body()).object().value("items").toInt(), 1);
        QCOMPARE(fresh.etag(), QStringLiteral("W/\"v7\""));
        QCOMPARE(fresh.header("content-type"), QByteArray("application/json"));

        const HubRequestOptions again(HubHeaderSet::acceptOnly, true,
                                      {{"If-None-Match", fresh.etag().toLatin1()}});
        QCOMPARE(runTask(http.get("/api/list", again)).statusCode(), 304);
        QCOMPARE(_hub.requests().at(1).header("If-None-Match"), QByteArray("W/\"v7\""));

        const HubResponse failed = runTask(http.get("/api/list", first));
        QCOMPARE(failed.statusCode(), 500);
        QCOMPARE(failed.body(), QByteArray("<html>oops</html>"));
        QVERIFY(failed.etag().isNull());
        QCOMPARE(seenSignal.count(), 3);
        QCOMPARE(seenSignal.first().first().value<FakeHub::Request>().path,
                 QStringLiteral("/api/list"));
        // One kept-alive connection carried all three.
        const QList<FakeHub::Request> seen = _hub.requests();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(1).connection, seen.at(0).connection);
        QCOMPARE(seen.at(2).connection, seen.at(0).connection);
    }

    void encodesQueryValues()
    {
        HubHttp http;
        QUrlQuery query;
        query.addQueryItem("email", "a+b c@example.jp");
        query.addQueryItem("flavor", "chat");
        runTask(http.get("/api/users/exists", {HubHeaderSet::acceptOnly, false}, query));
        const FakeHub::Request seen = _hub.requests().first();
        QVERIFY2(!seen.rawQuery.contains('+'), qPrintable(seen.rawQuery)); // "+" reads as blank
        QCOMPARE(QUrlQuery(seen.rawQuery).queryItemValue("email", QUrl::FullyDecoded),
                 QStringLiteral("a+b c@example.jp"));
        QCOMPARE(seen.query().queryItemValue("flavor"), QStringLiteral("chat"));
    }

    void sendsMultipartParts()
    {
        SessionToken::instance().setValue("tok-2");
        HubHttp http;
        QTemporaryFile document;
        QVERIFY(document.open());
        document.write("%PDF-1.4 body");
        document.flush();
        const QByteArray image("\x89PNG\r\n\x1a\n", 8);
        runTask(http.postMultipart(
                "/api/chat/7/upload",
                {HubMultipartPart::field("room_id", "7"),
                 HubMultipartPart::fileFromBytes("file", "写真 \"1\".png", image, "image/png"),
                 HubMultipartPart::fileFromPath("doc", "a.pdf", document.fileName(),
                                                "application/pdf"),
                 HubMultipartPart::fileFromBytes("avatar", "me.jpg", "jpg-bytes")},
                true));

        const FakeHub::Request seen = _hub.requests().first();
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-2"));
        QVERIFY(seen.body.contains(
                "Content-Disposition: form-data; name=\"room_id\"\r\n\r\n7\r\n"));
        QVERIFY(seen.body.contains("form-data; name=\"file\"; filename=\""
                                   + QStringLiteral("写真 %221%22.png").toUtf8() + "\""));
        QVERIFY(seen.body.contains("Content-Type: image/png"));
        QVERIFY(seen.body.contains(image));
        QVERIFY(seen.body.contains("Content-Type: application/pdf"));
        QVERIFY(seen.body.contains("%PDF-1.4 body"));
        QVERIFY(seen.body.contains("Content-Type: application/octet-stream"));
    }

    void anUnreadableUploadFailsBeforeSending()
    {
        HubHttp http;
        try {
            runTask(http.postMultipart(
                    "/api/upload",
                    {HubMultipartPart::fileFromPath("file", "x.png", "/nonexistent/x.png")}, true));
            QFAIL("the upload did not fail");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("ファイルを読み込めませんでした"));
        }
        QVERIFY(_hub.requests().isEmpty());
    }

    void theTokenGoesOnlyToTheHub()
    {
        SessionToken::instance().setValue("tok-3");
        HubHttp http;
        // Same server under another origin name.
        const QUrl other(QStringLiteral("http://localhost:%1/elsewhere").arg(_hub.port()));
        QVERIFY(HubHttp::isHubUrl(HubHttp::url("/api/x")));
        QVERIFY(!HubHttp::isHubUrl(other));
        runTask(http.send("GET", other, QByteArray(), {HubHeaderSet::acceptOnly, true}));
        QVERIFY(!_hub.requests().first().hasHeader("Authorization"));

        // A redirect away from the hub is not followed with the token.
        _hub.enqueue("GET", "/api/moved",
                     FakeHub::Response::empty(302).withHeader("Location", other.toEncoded()));
        QCOMPARE(failureKind(http.get("/api/moved", {HubHeaderSet::json, true})),
                 std::optional(NetworkException::Kind::httpProtocol));
        QCOMPARE(_hub.requestsTo("GET", "/elsewhere").size(), 1); // only the direct call
    }

    void transportFailuresThrowTheirKind()
    {
        HubHttp http;
        const HubRequestOptions options(HubHeaderSet::json, true);

        _hub.setDefault("GET", "/api/drop", FakeHub::Response::drop());
        QCOMPARE(failureKind(http.get("/api/drop", options)),
                 std::optional(NetworkException::Kind::socket));

        _hub.setRefusing(true);
        try {
            runTask(http.get("/api/user", options));
            QFAIL("a refused connection answered");
        } catch (const NetworkException &error) {
            QCOMPARE(error.kind(), NetworkException::Kind::socket);
            QVERIFY(isOfflineError(std::current_exception()));
            QCOMPARE(userFacingError(std::current_exception()),
                     QString::fromUtf8(offlineErrorText));
        }
        QVERIFY(_hub.requestsTo("GET", "/api/user").isEmpty());
    }

    void aSilentHubTimesOut()
    {
        HubHttp http;
        QCOMPARE(http.transferTimeout(), 30'000ms);
        http.setTransferTimeout(300ms);
        _hub.enqueue("GET", "/api/slow", FakeHub::Response::empty(200).withDelay(5000));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureKind(http.get("/api/slow", {HubHeaderSet::json, true})),
                 std::optional(NetworkException::Kind::timeout));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A hub that takes a request and then closes the connection without an answer (a FIN or a
    // reset), once or again and again: a request that changes something goes out once and
    // fails as a broken connection that may have come after the hub acted on it, whatever its
    // method and body. (Qt's HTTP/1 layer sends a request again by itself after such a cut, up
    // to three times; a hub that stored it would store it each time.)
    void aChangeCutAfterTheHubTookItGoesOutOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<FakeHub::Response::Cut>("cut");
        QTest::addColumn<int>("cuts");
        for (const char *method : {"POST", "POST without body", "PUT", "PATCH", "DELETE",
                                   "DELETE with body", "upload from bytes", "upload from a file"}) {
            for (int cuts = 1; cuts <= 4; ++cuts) {
                QTest::addRow("%s, FIN x%d", method, cuts)
                        << QByteArray(method) << FakeHub::Response::Cut::fin << cuts;
                QTest::addRow("%s, reset x%d", method, cuts)
                        << QByteArray(method) << FakeHub::Response::Cut::reset << cuts;
            }
        }
    }

    void aChangeCutAfterTheHubTookItGoesOutOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(FakeHub::Response::Cut, cut);
        QFETCH(int, cuts);
        const QByteArray verb =
                method.split(' ').first() == "upload" ? "POST" : method.split(' ').first();
        for (int i = 0; i < cuts; ++i)
            _hub.enqueue(verb, "/api/change", FakeHub::Response::cutWith(cut));
        _hub.enqueue(verb, "/api/change", FakeHub::Response::json(201, QJsonObject()));
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("%PDF-1.4 body");
        file.flush();
        HubHttp http;
        const HubRequestOptions options(HubHeaderSet::json, true);
        const QJsonObject body{{"message", "こんにちは"}};
        std::optional<NetworkException> failure;
        try {
            if (method == "POST")
                runTask(http.post("/api/change", body, options));
            else if (method == "POST without body")
                runTask(http.postWithoutBody("/api/change", options));
            else if (method == "PUT")
                runTask(http.put("/api/change", body, options));
            else if (method == "PATCH" || method == "DELETE with body")
                runTask(http.send(verb, HubHttp::url("/api/change"), QJsonDocument(body).toJson(),
                                  options));
            else if (method == "DELETE")
                runTask(http.deleteResource("/api/change", options));
            else if (method == "upload from bytes")
                runTask(http.postMultipart(
                        "/api/change", {HubMultipartPart::fileFromBytes("file", "a.pdf", "%PDF")},
                        true));
            else
                runTask(http.postMultipart(
                        "/api/change",
                        {HubMultipartPart::fileFromPath("file", "a.pdf", file.fileName())}, true));
        } catch (const NetworkException &error) {
            failure = error;
        }
        QVERIFY2(failure, "a cut request answered");
        QCOMPARE(failure->kind(), NetworkException::Kind::socket);
        QVERIFY(!failure->neverSent());
        QTest::qWait(50); // Qt's own resend came within a few milliseconds
        QCOMPARE(_hub.requestsTo(verb, "/api/change").size(), 1);
        if (method.startsWith("upload"))
            QCOMPARE(_hub.requestsTo(verb, "/api/change").first().parts("file").size(), 1);
        // Nothing holds the quit once it ended.
        QVERIFY(QuitHolds::pending().isEmpty());
    }

    // What did not change stays as it was: a read whose kept-alive connection the hub closed is
    // sent again on a new one and answered, and a change goes out whole on a connection that
    // the hub closed between two requests.
    void aReadIsStillSentAgainAfterACut()
    {
        HubHttp http;
        const HubRequestOptions options(HubHeaderSet::json, true);
        _hub.enqueue("GET", "/api/list", FakeHub::Response::cutWith(FakeHub::Response::Cut::fin));
        _hub.enqueue("GET", "/api/list", FakeHub::Response::json(200, QJsonObject{{"n", 1}}));
        QCOMPARE(runTask(http.get("/api/list", options)).statusCode(), 200);
        QCOMPARE(_hub.requestsTo("GET", "/api/list").size(), 2);

        _hub.enqueue("POST", "/api/change", FakeHub::Response::json(201, QJsonObject()));
        _hub.enqueue("POST", "/api/change", FakeHub::Response::json(201, QJsonObject()));
        QCOMPARE(runTask(http.post("/api/change", {{"n", 1}}, options)).statusCode(), 201);
        // The hub closes the idle connection (its keep-alive time is up).
        _hub.setRefusing(true);
        QTest::qWait(200);
        _hub.setRefusing(false);
        QCOMPARE(runTask(http.post("/api/change", {{"n", 2}}, options)).statusCode(), 201);
        QCOMPARE(_hub.requestsTo("POST", "/api/change").size(), 2);
    }

    // A hub that holds a change far past the time without transfer, then answers: the request
    // waits for it (cut, it might have been stored with nobody told); a read is still cut.
    void aChangeWaitsForAHubThatHoldsIt()
    {
        HubHttp http;
        http.setTransferTimeout(300ms);
        const HubRequestOptions options(HubHeaderSet::json, true);
        _hub.enqueue("POST", "/api/held",
                     FakeHub::Response::json(201, QJsonObject{{"id", 7}}).withDelay(1'200));
        _hub.enqueue("PUT", "/api/held", FakeHub::Response::empty(200).withDelay(1'200));
        _hub.enqueue("POST", "/api/held-upload", FakeHub::Response::empty(201).withDelay(1'200));
        QCOMPARE(runTask(http.post("/api/held", {{"message", "a"}}, options)).statusCode(), 201);
        QVERIFY(QuitHolds::pending().isEmpty());
        QCOMPARE(runTask(http.put("/api/held", {{"name", "b"}}, options)).statusCode(), 200);
        QCOMPARE(runTask(http.postMultipart(
                                 "/api/held-upload",
                                 {HubMultipartPart::fileFromBytes("file", "a.png", "png")}, true))
                         .statusCode(),
                 201);
        _hub.enqueue("GET", "/api/held", FakeHub::Response::empty(200).withDelay(1'200));
        QCOMPARE(failureKind(http.get("/api/held", options)),
                 std::optional(NetworkException::Kind::timeout));
    }

    // While a change is in flight it holds the quit, named by its method and path.
    void aChangeInFlightHoldsTheQuit()
    {
        HubHttp http;
        _hub.enqueue("POST", "/api/chat/send", FakeHub::Response::empty(201).withDelay(300));
        QCoro::Task<HubResponse> sending =
                http.post("/api/chat/send", {{"message", "a"}}, {HubHeaderSet::json, true});
        QCOMPARE(QuitHolds::pending(), QStringList{"hub: POST /api/chat/send"});
        QCOMPARE(runTask(std::move(sending)).statusCode(), 201);
        QVERIFY(QuitHolds::pending().isEmpty());
    }

    // Reads share kept-alive connections; each change goes on a connection opened for it, so
    // that neither a hub that closed its idle connections nor a proxy that forgot those it
    // knew (a resume, a network change) can lose one: each is stored once and answered.
    void aChangeGoesOnAConnectionOfItsOwn()
    {
        HubHttp http;
        const HubRequestOptions options(HubHeaderSet::json, true);
        _hub.setDefault("GET", "/api/list", FakeHub::Response::json(200, QJsonObject()));
        _hub.setDefault("POST", "/api/change", FakeHub::Response::json(201, QJsonObject()));
        _hub.setDefault("DELETE", "/api/change", FakeHub::Response::empty(204));
        runTask(http.get("/api/list", options));
        runTask(http.get("/api/list", options));
        runTask(http.post("/api/change", {{"n", 1}}, options));
        runTask(http.deleteResource("/api/change", options));
        runTask(http.post("/api/change", {{"n", 2}}, options));
        const QList<FakeHub::Request> &seen = _hub.requests();
        QCOMPARE(seen.size(), 5);
        QCOMPARE(seen.at(1).connection, seen.at(0).connection);
        QSet<int> connections = {seen.at(0).connection};
        for (int i = 2; i < 5; ++i)
            connections.insert(seen.at(i).connection);
        QCOMPARE(connections.size(), 4);

        // The proxy forgets the connections: a read on a kept-alive one is reset and sent again
        // by Qt, a change never meets one.
        _hub.forgetConnections();
        QSignalSpy resets(&_hub, &FakeHub::forgottenConnectionReset);
        QCOMPARE(runTask(http.post("/api/change", {{"n", 3}}, options)).statusCode(), 201);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(runTask(http.get("/api/list", options)).statusCode(), 200);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(_hub.requestsTo("POST", "/api/change").size(), 3);
    }

    // A hub that takes a change and never answers (it hangs, or the connection died without a
    // word): the change ends once its answer is later than its wait, whatever its kind, with an
    // outcome that nothing proves (the hub may hold it), and lets go of the quit.
    void aChangeWithoutAnAnswerEndsAtItsWait_data()
    {
        QTest::addColumn<QByteArray>("method");
        for (const char *method : {"POST", "PUT", "DELETE", "upload"})
            QTest::newRow(method) << QByteArray(method);
    }

    void aChangeWithoutAnAnswerEndsAtItsWait()
    {
        QFETCH(QByteArray, method);
        HubHttp http;
        QCOMPARE(http.changeAnswerWait(), HubHttp::defaultChangeAnswerWait);
        QCOMPARE(HubHttp::defaultChangeAnswerWait, 60'000ms);
        http.setChangeAnswerWait(300ms);
        const QByteArray verb = method == "upload" ? "POST" : method;
        _hub.enqueue(verb, "/api/held", FakeHub::Response::silence());
        const HubRequestOptions options(HubHeaderSet::json, true);
        std::optional<NetworkException> failure;
        try {
            if (method == "POST")
                runTask(http.post("/api/held", {{"message", "a"}}, options));
            else if (method == "PUT")
                runTask(http.put("/api/held", {{"name", "b"}}, options));
            else if (method == "DELETE")
                runTask(http.deleteResource("/api/held", options));
            else
                runTask(http.postMultipart(
                        "/api/held", {HubMultipartPart::fileFromBytes("file", "a.png", "png")},
                        true));
        } catch (const NetworkException &error) {
            failure = error;
        }
        QVERIFY2(failure, "a change the hub never answered succeeded");
        QCOMPARE(failure->kind(), NetworkException::Kind::timeout);
        QVERIFY2(failure->detail().contains("no answer within 300 ms"),
                 qPrintable(failure->detail()));
        QVERIFY(!failure->neverSent());
        QCOMPARE(_hub.requestsTo(verb, "/api/held").size(), 1);
        QVERIFY(QuitHolds::pending().isEmpty());
    }

    // A change whose connection breaks before its whole request went out: the hub cannot hold
    // it, so it is sent once more on a new connection, and stored once. One that cannot reach
    // the hub at all is told as never sent.
    void aChangeCutBeforeItWasOutIsSentOnceMore()
    {
        HubHttp http;
        _hub.setReadRate(256 * 1024); // slow enough that the body cannot be out at once
        _hub.cutNextRequestAfter(128 * 1024);
        QSignalSpy cut(&_hub, &FakeHub::requestCut);
        connect(&_hub, &FakeHub::requestCut, this, [this] { _hub.setReadRate(0); });
        _hub.enqueue("POST", "/api/upload", FakeHub::Response::json(201, QJsonObject()));
        const QByteArray bytes(16 * 1024 * 1024, 'x');
        const int connectionsBefore = _hub.connectionCount();
        const HubResponse answer = runTask(http.postMultipart(
                "/api/upload", {HubMultipartPart::fileFromBytes("file", "a.bin", bytes)}, true));
        QCOMPARE(answer.statusCode(), 201);
        QCOMPARE(cut.count(), 1);
        QCOMPARE(_hub.connectionCount(), connectionsBefore + 2);
        const QList<FakeHub::Request> stored = _hub.requestsTo("POST", "/api/upload");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().parts("file").value(0).body.size(), bytes.size());

        _hub.setRefusing(true);
        try {
            runTask(http.post("/api/change", {{"n", 1}}, {HubHeaderSet::json, true}));
            QFAIL("a change to a hub that refuses every connection answered");
        } catch (const NetworkException &error) {
            QVERIFY(error.neverSent());
            QVERIFY(provesHubRefusal(std::current_exception()));
        }
    }

    // A hub that stops taking a change's body part way (a way that stalls before the request
    // is out): the change ends at the time without transfer as never sent, which proves that
    // the hub does not hold it, so it may be offered again; it is not sent again by itself (a
    // slow way is not made faster by another try), and it lets go of the quit.
    void aChangeStalledBeforeItWasOutIsNeverSent()
    {
        HubHttp http;
        http.setTransferTimeout(300ms);
        _hub.setReadRate(10); // a byte at a time: the body waits on this side
        const int connectionsBefore = _hub.connectionCount();
        const QByteArray bytes(16 * 1024 * 1024, 'x');
        try {
            runTask(http.postMultipart("/api/upload",
                                       {HubMultipartPart::fileFromBytes("file", "a.bin", bytes)},
                                       true));
            QFAIL("a change whose body never went out answered");
        } catch (const NetworkException &error) {
            QCOMPARE(error.kind(), NetworkException::Kind::timeout);
            QVERIFY2(error.detail().contains("no transfer within 300 ms"),
                     qPrintable(error.detail()));
            QVERIFY(error.neverSent());
            QVERIFY(provesHubRefusal(std::current_exception()));
        }
        // One connection (the hub may take it in only now), the request never whole on it.
        QTRY_COMPARE(_hub.connectionCount(), connectionsBefore + 1);
        QVERIFY(_hub.requestsTo("POST", "/api/upload").isEmpty());
        QVERIFY(QuitHolds::pending().isEmpty());
    }

    // A hub whose answer never ends or is far too large, whatever the request's method: a fast
    // body stops at the size limit (an announced length above it at once), a trickled one at
    // the total deadline (the inactivity limit never fires for it). The memory stays well below
    // what was sent, and the user reads that the answer was too large, or, for the trickle, the
    // network failure text, within the total deadline.
    void anAnswerThatNeverEndsFailsAtItsBound_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("answer");
        for (const char *method : {"GET", "POST", "POST without body", "PUT", "DELETE", "upload"}) {
            QTest::addRow("%s, endless body", method) << QByteArray(method) << "endless";
            QTest::addRow("%s, 100 MB body", method) << QByteArray(method) << "100 MB";
        }
        QTest::newRow("GET, one byte at a time") << QByteArray("GET") << "trickled";
        QTest::newRow("POST, one byte at a time") << QByteArray("POST") << "trickled";
        // Sent at once, the upload's answer has the ordinary deadline, not the upload's.
        QTest::newRow("upload, one byte at a time") << QByteArray("upload") << "trickled";
    }

    void anAnswerThatNeverEndsFailsAtItsBound()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, answer);
        const bool trickled = answer == "trickled";
        HubHttp http;
        QCOMPARE(http.answerSizeLimit(), 16 * 1024 * 1024);
        QCOMPARE(http.totalDeadline(), 120'000ms);
        const qint64 limit = http.answerSizeLimit();
        http.setTransferTimeout(1000ms);
        if (trickled)
            http.setTotalDeadline(1500ms);
        const QByteArray verb = method == "upload" || method.startsWith("POST") ? "POST" : method;
        _hub.enqueue(verb, "/api/answer",
                     trickled                      ? FakeHub::Response::trickledBody(200)
                             : answer == "endless" ? FakeHub::Response::endlessBody()
                                                   : FakeHub::Response::largeBody(100'000'000));
        QSignalSpy ended(&_hub, &FakeHub::streamEnded);
        const qint64 before = _hub.streamedBytes();
        const HubRequestOptions options(HubHeaderSet::json, true);
        // The client's network thread is started by a first small answer, outside the figure.
        _hub.enqueue("GET", "/api/warm-up", FakeHub::Response::json(200, QJsonObject()));
        runTask(http.get("/api/warm-up", options));
        PeakResidentSampler memory;
        QElapsedTimer clock;
        clock.start();
        try {
            if (method == "GET")
                runTask(http.get("/api/answer", options));
            else if (method == "POST")
                runTask(http.post("/api/answer", {{"identifier", "user@example.jp"}}, options));
            else if (method == "POST without body")
                runTask(http.postWithoutBody("/api/answer", options));
            else if (method == "PUT")
                runTask(http.put("/api/answer", {{"name", "山田"}}, options));
            else if (method == "DELETE")
                runTask(http.deleteResource("/api/answer", options));
            else
                runTask(http.postMultipart(
                        "/api/answer",
                        {HubMultipartPart::fileFromBytes("file", "a.png", "png-bytes")}, true));
            QFAIL("an answer that never ends was taken");
        } catch (const NetworkException &error) {
            QCOMPARE(error.kind(),
                     trickled ? NetworkException::Kind::timeout
                              : NetworkException::Kind::answerTooLarge);
            QCOMPARE(userFacingError(std::current_exception()),
                     QString::fromUtf8(trickled ? hubTimeoutText : answerTooLargeText));
        }
        if (trickled)
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The client closed the connection: the hub wrote its last byte.
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        const qint64 streamed = _hub.streamedBytes() - before;
        const long grownKb = memory.growthKb();
        QVERIFY2(grownKb < 40'000, qPrintable(QString::number(grownKb)));
        if (trickled)
            QVERIFY2(streamed >= 3, qPrintable(QString::number(streamed))); // bytes kept coming
        else if (answer == "endless")
            // Beyond the limit, what the kernel's socket buffers of the loopback took.
            QVERIFY2(streamed > limit && streamed < limit + 48 * 1024 * 1024,
                     qPrintable(QString::number(streamed)));
        else // the announced length alone stops it
            QVERIFY2(streamed < 16 * 1024 * 1024, qPrintable(QString::number(streamed)));
    }

private:
    FakeHub _hub;
};

TAMSEL_TEST(HubHttpTest)
#include "hub_http_test.moc"
