/*
 * Tests the account-sync client against a local fake hub. Before each test, init builds a fresh
 * log capture and hub, points HubHttp's base URL at that hub and stores the session token tok-7;
 * cleanup clears the token and destroys both objects. Each test queues or sets hub answers, runs
 * one SipAccountSyncApi task to completion with runTask, and then checks three things: the result
 * struct, the requests the hub recorded (method, path, headers, body) and the lines logged under
 * sip-sync-api. Because the base URL and the token are process-wide, a test must not run before
 * init.
 */
#include "support/fake_hub.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/sync/sip_account_sync_api.h"
#include "utils/hub_http.h"
#include "utils/ordered_json_object.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

// These declarations let the hub answer and the two status enums be QTest column types and be read
// back with QFETCH or QTEST.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(SipAccountSyncStatus)
Q_DECLARE_METATYPE(SipAccountSyncCreateStatus)

namespace {

const QString personal = QStringLiteral("/api/me/sip-accounts/personal");
const QString accounts = QStringLiteral("/api/me/sip-accounts");

// A minimal record with a sync id, label, server and nested credentials; it serves as a list
// element and as the body of create and update answers.
QJsonObject record(const QString &syncId)
{
    return QJsonObject{{"sync_id", syncId},
                       {"label", "会社"},
                       {"server", "pbx.example.jp"},
                       {"credentials", QJsonObject{{"username", "1001"}, {"password", "pw"}}}};
}

// Wraps records under sip_accounts in a 200 JSON answer, the shape the fetches accept.
FakeHub::Response list(const QJsonArray &records)
{
    return FakeHub::Response::json(200, QJsonObject{{"sip_accounts", records}});
}

// Built fresh on each call; createSendsThePayloadAsGiven compares the sent body with a second
// call's toJson, so the serialisation must come out the same every time.
OrderedJsonObject payload()
{
    OrderedJsonObject body;
    body.insert("label", "会社").insert("server", "pbx.example.jp");
    return body;
}

} // namespace

// The account-sync client against a local hub: what it asks, and how it reads every answer.
class SipAccountSyncApiTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> _log;
    std::unique_ptr<FakeHub> _hub;

    // Only the sip-sync-api category is returned, so log lines from other code do not disturb the
    // expected lists.
    QStringList logged() const { return _log->messages("sip-sync-api"); }

private Q_SLOTS:
    void init()
    {
        _log = std::make_unique<LogCapture>();
        _hub = std::make_unique<FakeHub>();
        // If the hub cannot start, the test stops here, before any request could reach the wrong
        // address.
        QVERIFY(_hub->start());
        HubHttp::setBaseUrl(_hub->baseUrl());
        SessionToken::instance().setValue("tok-7");
    }

    void cleanup()
    {
        // The token is cleared before the hub goes, so a later test or class never inherits tok-7.
        SessionToken::instance().setValue(QString());
        _hub.reset();
        _log.reset();
    }

    // The If-None-Match header is sent only for a non-empty ETag: an empty string and nullopt both
    // leave it out. A GET has no body, so it carries no Content-Type.
    void fetchesSendTheStoredEtagOnlyWhenThereIsOne()
    {
        _hub->setDefault("GET", personal, list({}));
        runTask(SipAccountSyncApi::fetchPersonal(QString("\"p1\"")));
        runTask(SipAccountSyncApi::fetchPersonal(QString("")));
        runTask(SipAccountSyncApi::fetchPersonal(std::nullopt));
        const QList<FakeHub::Request> seen = _hub->requestsTo("GET", personal);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).header("Accept"), "application/json");
        QCOMPARE(seen.at(0).header("Authorization"), "Bearer tok-7");
        QCOMPARE(seen.at(0).header("If-None-Match"), "\"p1\"");
        QVERIFY(!seen.at(0).hasHeader("Content-Type"));
        QVERIFY(!seen.at(1).hasHeader("If-None-Match"));
        QVERIFY(!seen.at(2).hasHeader("If-None-Match"));
    }

    void theThreeListsHaveTheirPaths()
    {
        _hub->setDefault("GET", "/api/me/sip-accounts/tamsel-extension", list({}));
        _hub->setDefault("GET", "/api/me/sip-accounts/org-distributed", list({}));
        QCOMPARE(runTask(SipAccountSyncApi::fetchTamselExtension(std::nullopt)).status,
                 SipAccountSyncStatus::ok);
        QCOMPARE(runTask(SipAccountSyncApi::fetchOrgDistributed(std::nullopt)).status,
                 SipAccountSyncStatus::ok);
    }

    // In the rows, -1 means no HTTP status, an empty message means no message and a null etag
    // means none was returned.
    void fetchAnswers_data()
    {
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<SipAccountSyncStatus>("status");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("etag");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("log");
        const QString head = QString::fromUtf8("fetch /api/me/sip-accounts/personal \u2192 ");
        // The non-object element 7 is skipped, so the count is 2, and the ETag is read from a
        // lower-case header name.
        QTest::newRow("200: object elements only")
                << list({record("a"), 7, record("b")}).withHeader("etag", "\"p2\"")
                << SipAccountSyncStatus::ok << 2 << "\"p2\"" << -1 << ""
                << QStringList{head + "http=200", head + "ok count=2"};
        // A 304 returns the ETag from the answer, not the one that was sent.
        QTest::newRow("304 with its own ETag")
                << FakeHub::Response::empty(304).withHeader("ETag", "\"p3\"")
                << SipAccountSyncStatus::notModified << 0 << "\"p3\"" << -1 << ""
                << QStringList{head + "http=304"};
        // A 304 without an ETag yields no etag rather than echoing the ETag that was sent.
        QTest::newRow("304 without ETag")
                << FakeHub::Response::empty(304) << SipAccountSyncStatus::notModified << 0
                << QString() << -1 << "" << QStringList{head + "http=304"};
        QTest::newRow("403") << FakeHub::Response::json(403, QJsonObject{})
                             << SipAccountSyncStatus::forbidden << 0 << QString() << -1 << ""
                             << QStringList{head + "http=403"};
        // A 401 while a token is held is a plain error carrying the body, not unauthenticated;
        // that status comes only from a missing token, as shown below.
        QTest::newRow("401 with a token is an error")
                << FakeHub::Response::raw(401, R"({"message":"Unauthenticated."})")
                << SipAccountSyncStatus::error << 0 << QString() << 401
                << R"({"message":"Unauthenticated."})" << QStringList{head + "http=401"};
        QTest::newRow("500") << FakeHub::Response::raw(500, "boom") << SipAccountSyncStatus::error
                             << 0 << QString() << 500 << "boom" << QStringList{head + "http=500"};
        // Any 2xx other than 200 is an error, and the body becomes the message.
        QTest::newRow("201") << FakeHub::Response::json(201, QJsonObject{})
                             << SipAccountSyncStatus::error << 0 << QString() << 201 << "{}"
                             << QStringList{head + "http=201"};
        QTest::newRow("body is a list")
                << FakeHub::Response::json(200, QJsonArray{record("a")})
                << SipAccountSyncStatus::error << 0 << QString() << -1 << "unexpected body shape"
                << QStringList{head + "http=200", head + "unexpected body shape"};
        QTest::newRow("accounts are an object")
                << FakeHub::Response::json(200, QJsonObject{{"sip_accounts", record("a")}})
                << SipAccountSyncStatus::error << 0 << QString() << -1 << "unexpected body shape"
                << QStringList{head + "http=200", head + "unexpected body shape"};
        // The message is checked by prefix only, since the parser's own details follow it; the log
        // names only the exception type.
        QTest::newRow("invalid JSON")
                << FakeHub::Response::raw(200, R"({"sip_accounts": [)")
                << SipAccountSyncStatus::error << 0 << QString() << -1
                << "parse failed: FormatException: "
                << QStringList{head + "http=200", head + "PARSE FAILED std::runtime_error"};
        // One record without a sync id fails the whole list with a count of 0, whereas the
        // non-object element earlier was only skipped.
        QTest::newRow("a record without sync id fails the list")
                << list({record("a"), QJsonObject{{"label", "x"}}}) << SipAccountSyncStatus::error
                << 0 << QString() << -1 << R"(parse failed: type error: "sync_id" is missing)"
                << QStringList{head + "http=200", head + "PARSE FAILED std::runtime_error"};
    }

    void fetchAnswers()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, etag);
        QFETCH(int, httpStatus);
        QFETCH(QString, message);
        _hub->enqueue("GET", personal, answer);
        const SipAccountSyncFetchResult result =
                runTask(SipAccountSyncApi::fetchPersonal(QString("\"p1\"")));
        QTEST(result.status, "status");
        QTEST(int(result.accounts.size()), "count");
        QCOMPARE(result.etag, etag.isNull() ? std::nullopt : std::optional<QString>(etag));
        QCOMPARE(result.httpStatus.value_or(-1), httpStatus);
        QCOMPARE(result.message.has_value(), !message.isEmpty());
        // QVERIFY2 prints the actual message, or (none), when the prefix check fails.
        QVERIFY2(!result.message || result.message->startsWith(message),
                 qPrintable(result.message.value_or("(none)")));
        QTEST(logged(), "log");
    }

    // Without a token no request reaches the hub. Only the fetch writes a log line, and the delete
    // returns its own login-needed text.
    void withoutTokenNothingIsAsked()
    {
        SessionToken::instance().setValue(QString());
        QCOMPARE(runTask(SipAccountSyncApi::fetchPersonal(std::nullopt)).status,
                 SipAccountSyncStatus::unauthenticated);
        QCOMPARE(runTask(SipAccountSyncApi::create(payload())).status,
                 SipAccountSyncCreateStatus::unauthenticated);
        const SipAccountSyncDeleteResult deleted = runTask(SipAccountSyncApi::deleteAccount("s-1"));
        QVERIFY(!deleted.ok);
        QCOMPARE(deleted.error, std::optional<QString>("ログインが必要です。"));
        QVERIFY(_hub->requests().isEmpty());
        QCOMPARE(logged(),
                 QStringList{QString::fromUtf8("fetch /api/me/sip-accounts/personal \u2192 "
                                               "token missing (unauthenticated)")});
    }

    // The hub refuses connections, so both fetch and create fail before any HTTP status and each
    // logs a network error.
    void aTransportFailureIsAnError()
    {
        _hub->setRefusing(true);
        const SipAccountSyncFetchResult fetched =
                runTask(SipAccountSyncApi::fetchPersonal(std::nullopt));
        QCOMPARE(fetched.status, SipAccountSyncStatus::error);
        QVERIFY(fetched.message->startsWith("Network connection failed"));
        QCOMPARE(runTask(SipAccountSyncApi::create(payload())).status,
                 SipAccountSyncCreateStatus::error);
        QCOMPARE(logged(),
                 QStringList({QString::fromUtf8("fetch /api/me/sip-accounts/personal \u2192 "
                                                "NETWORK ERROR NetworkException"),
                              QString::fromUtf8("create \u2192 NETWORK ERROR NetworkException")}));
    }

    // The create answer wraps the record under sip_account, and the parsed account keeps its sync
    // id.
    void createSendsThePayloadAsGiven()
    {
        _hub->enqueue("POST", accounts,
                      FakeHub::Response::json(201, QJsonObject{{"sip_account", record("new-1")}}));
        const SipAccountSyncCreateResult created = runTask(SipAccountSyncApi::create(payload()));
        QCOMPARE(created.status, SipAccountSyncCreateStatus::ok);
        QCOMPARE(created.sipAccount->syncId(), "new-1");
        const FakeHub::Request sent = _hub->requestsTo("POST", accounts).at(0);
        QCOMPARE(sent.body, payload().toJson());
        QCOMPARE(sent.header("Content-Type"), "application/json");
        QCOMPARE(sent.header("Accept"), "application/json");
        QCOMPARE(sent.header("Authorization"), "Bearer tok-7");
    }

    // Update shares the create result type. A bare record in a 200 answer is accepted, 403 carries
    // no message, 422 carries the body, and only the error rows report an HTTP status.
    void createAndUpdateAnswers_data()
    {
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<SipAccountSyncCreateStatus>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("httpStatus");
        QTest::newRow("200 bare record") << FakeHub::Response::json(200, record("s-1"))
                                         << SipAccountSyncCreateStatus::ok << "" << -1;
        QTest::newRow("403") << FakeHub::Response::empty(403)
                             << SipAccountSyncCreateStatus::forbidden << "" << -1;
        QTest::newRow("422") << FakeHub::Response::raw(422, R"({"message":"invalid"})")
                             << SipAccountSyncCreateStatus::validation << R"({"message":"invalid"})"
                             << -1;
        QTest::newRow("304") << FakeHub::Response::empty(304) << SipAccountSyncCreateStatus::error
                             << "" << 304;
        QTest::newRow("500") << FakeHub::Response::raw(500, "boom")
                             << SipAccountSyncCreateStatus::error << "boom" << 500;
        QTest::newRow("a list") << FakeHub::Response::json(200, QJsonArray{record("s-1")})
                                << SipAccountSyncCreateStatus::error << "unexpected body shape"
                                << -1;
        // A port sent as text is rejected, not converted, so the record fails to parse.
        QTest::newRow("record with a numeric port text")
                << FakeHub::Response::json(201, QJsonObject{{"sync_id", "s"}, {"port", "5060"}})
                << SipAccountSyncCreateStatus::error
                << R"(parse failed: type error: "port" is not a number)" << -1;
    }

    void createAndUpdateAnswers()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, message);
        QFETCH(int, httpStatus);
        _hub->enqueue("PUT", "/api/me/sip-accounts/s-1", answer);
        const SipAccountSyncCreateResult result =
                runTask(SipAccountSyncApi::update("s-1", payload()));
        QTEST(result.status, "status");
        QCOMPARE(result.message.value_or(QString()), message);
        QCOMPARE(result.httpStatus.value_or(-1), httpStatus);
        // An account is returned exactly when the status is ok.
        QCOMPARE(result.sipAccount.has_value(), result.status == SipAccountSyncCreateStatus::ok);
        // Every status reached by the rows must have a name in the status name table.
        QCOMPARE(sipAccountSyncCreateStatusNames.nameOf(result.status).isEmpty(), false);
    }

    // A sync id from the hub never changes which resource is addressed.
    void theSyncIdIsOnePathSegment()
    {
        // The slash, blank, question mark and hash are percent-encoded while the dots stay, so the
        // id stays a single segment with no query or fragment.
        const QString syncId = QStringLiteral("a/../b c?d#e");
        const QString encoded = QStringLiteral("/api/me/sip-accounts/a%2F..%2Fb%20c%3Fd%23e");
        QCOMPARE(SipAccountSyncApi::recordPath(syncId), encoded);
        _hub->enqueue("PUT", encoded, FakeHub::Response::json(200, record("x")));
        _hub->enqueue("DELETE", encoded, FakeHub::Response::empty(204));
        QCOMPARE(runTask(SipAccountSyncApi::update(syncId, payload())).status,
                 SipAccountSyncCreateStatus::ok);
        QVERIFY(runTask(SipAccountSyncApi::deleteAccount(syncId)).ok);
        QCOMPARE(_hub->requests().at(0).path, encoded);
        QVERIFY(_hub->requests().at(0).rawQuery.isEmpty());
        QCOMPARE(_hub->requests().at(1).path, encoded);
    }

    void deleteAnswers_data()
    {
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("200") << FakeHub::Response::empty(200) << true << QString();
        QTest::newRow("204") << FakeHub::Response::empty(204) << true << QString();
        // A 404 counts as success, because the record is already gone.
        QTest::newRow("404 already gone") << FakeHub::Response::empty(404) << true << QString();
        // No hub answer logs the user out by itself: a 401 says that a login is needed.
        QTest::newRow("401") << FakeHub::Response::empty(401) << false << "ログインが必要です";
        // Any other failure gives a server-error text that carries the HTTP code.
        QTest::newRow("500") << FakeHub::Response::empty(500) << false << "サーバーエラー (500)";
    }

    void deleteAnswers()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, error);
        _hub->enqueue("DELETE", "/api/me/sip-accounts/s-1", answer);
        const SipAccountSyncDeleteResult result = runTask(SipAccountSyncApi::deleteAccount("s-1"));
        QTEST(result.ok, "ok");
        QCOMPARE(result.error, error.isNull() ? std::nullopt : std::optional<QString>(error));
        const FakeHub::Request sent = _hub->requests().at(0);
        QCOMPARE(sent.header("Accept"), "application/json");
        QCOMPARE(sent.header("Authorization"), "Bearer tok-7");
        // A DELETE carries no body, so no Content-Type is expected.
        QVERIFY(!sent.hasHeader("Content-Type"));
    }
};

// Registers the class with the test runner; the moc include supplies the Q_OBJECT code.
TAMSEL_TEST(SipAccountSyncApiTest)
#include "sip_account_sync_api_test.moc"
