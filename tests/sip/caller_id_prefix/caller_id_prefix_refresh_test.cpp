/*
 * Runs CallerIdPrefixRepository::refresh against FakeHub, a local HTTP server that answers from a
 * queue of canned responses per method and path. init creates fresh preferences, a log capture and
 * the hub, points HubHttp at the hub and sets a session token. cleanup undoes all of this so no
 * test sees another's cache, ETag or sync row. Each test then checks the request headers the hub
 * received, the cache and ETag stored under the two preference keys, the repository's one-line log
 * summary and the sync status row named by label. The runTask helper drives each coroutine to its
 * end before the checks.
 */
#include "support/fake_hub.h"
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/caller_id_prefix/caller_id_prefix_api.h"
#include "sip/caller_id_prefix/caller_id_prefix_repository.h"
#include "sip/sync/sync_status_center.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Needed so that FakeHub::Response can be a QTest data column in failuresKeepTheCache_data.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

const QString path = QStringLiteral("/api/me/organization/callerid-prefixes");
const QString cacheKey = QStringLiteral("caller_id_prefixes_v1");
const QString etagKey = QStringLiteral("caller_id_prefixes_etag_v1");
const QString label = QStringLiteral("発信プレフィックス");

// Builds a hub object. Passing QJsonValue() gives null, not undefined, so sort_order is written as
// null. Only an undefined value leaves the key out.
QJsonObject prefix(int id, const QString &dial, const QString &name, const QJsonValue &order)
{
    QJsonObject json{{"id", id}, {"prefix", dial}, {"name", name}};
    if (!order.isUndefined())
        json.insert("sort_order", order);
    return json;
}

// Holds four objects. The third has a text id "9" and is dropped, which leaves 3. The orders are
// 5, "3" (read as 3) and null (read as 0), so the sorted result is 名古屋 (0), 非通知 (3), 大阪支店 (5).
FakeHub::Response listAnswer()
{
    return FakeHub::Response::json(
                   200,
                   QJsonObject{{"prefixes",
                                QJsonArray{prefix(2, "0037", "大阪支店", 5),
                                           prefix(1, "184", "非通知", "3"),
                                           QJsonObject{{"id", "9"}, {"prefix", "x"}, {"name", "y"}},
                                           prefix(4, "0038", "名古屋", QJsonValue())}}})
            .withHeader("ETag", "\"v1\"");
}

QStringList names(const QList<CallerIdPrefix> &prefixes)
{
    QStringList list;
    for (const CallerIdPrefix &p : prefixes)
        list.append(p.name());
    return list;
}

// Maps the status row with this label to a word, or to "absent" when no row has the label.
QString syncRow()
{
    for (const SyncStatus &status : SyncStatusCenter::statuses().value()) {
        if (status.label == label)
            return status.phase == SyncPhase::running ? "running"
                    : status.phase == SyncPhase::done ? "done"
                                                      : "failed";
    }
    return "absent";
}

// The stored form of one prefix, with all six fields, as the repository writes it to the cache.
const QString storedList = QStringLiteral(
        R"([{"id":1,"prefix":"184","name":"非通知","group_id":null,"emoji":null,"sort_order":3}])");

} // namespace

// The prefix refresh against a local hub: what it asks, what it keeps, what it logs and what
// the sync status list shows.
class CallerIdPrefixRefreshTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PreferencesFixture> _preferences;
    std::unique_ptr<LogCapture> _log;
    std::unique_ptr<FakeHub> _hub;

    QList<CallerIdPrefix> refresh() { return runTask(CallerIdPrefixRepository::refresh()); }

    // The repository's log lines, each without the error written after it.
    QStringList logged() const
    {
        QStringList lines;
        for (const QString &message : _log->messages("caller-id-prefix"))
            lines.append(message.section(QStringLiteral("  ERROR: "), 0, 0));
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        _preferences = std::make_unique<PreferencesFixture>();
        _log = std::make_unique<LogCapture>();
        _hub = std::make_unique<FakeHub>();
        // A failed start aborts the test here, before the base URL is read from a hub that is not
        // listening.
        QVERIFY(_hub->start());
        HubHttp::setBaseUrl(_hub->baseUrl());
        // The header check later expects this exact token, sent as "Bearer tok-7".
        SessionToken::instance().setValue("tok-7");
    }

    void cleanup()
    {
        // The token and the sync status list are app-wide, so they are reset explicitly. The owned
        // fixtures are then released in reverse order of creation.
        SessionToken::instance().setValue(QString());
        SyncStatusCenter::remove(label);
        _hub.reset();
        _log.reset();
        _preferences.reset();
    }

    void aFirstFetchStoresTheSortedListAndItsEtag()
    {
        _hub->enqueue("GET", path, listAnswer());
        const QList<CallerIdPrefix> prefixes = refresh();
        QCOMPARE(names(prefixes), QStringList({"名古屋", "非通知", "大阪支店"}));
        const FakeHub::Request request = _hub->requestsTo("GET", path).at(0);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-7"));
        // No ETag is stored yet, so no If-None-Match is sent. A GET has no body, so no
        // Content-Type is sent either.
        QVERIFY(!request.hasHeader("If-None-Match"));
        QVERIFY(!request.hasHeader("Content-Type"));
        QCOMPARE(PreferencesStore::getString(etagKey), std::optional<QString>("\"v1\""));
        // The cache keeps the sorted order and writes the null order as 0.
        QVERIFY(PreferencesStore::getString(cacheKey)->startsWith(
                R"([{"id":4,"prefix":"0038","name":"名古屋","group_id":null,"emoji":null,"sort_order":0},)"));
        QCOMPARE(logged(), QStringList({"refresh → ok count=3 (cache updated)"}));
        QCOMPARE(syncRow(), QStringLiteral("done"));
        // Reading the cache back must give the same names in the same order.
        QCOMPARE(names(runTask(CallerIdPrefixRepository::loadCached())), names(prefixes));
    }

    void notModifiedWithAGoodCacheKeepsIt()
    {
        PreferencesStore::setString(cacheKey, storedList);
        PreferencesStore::setString(etagKey, "\"v1\"");
        _hub->enqueue("GET", path, FakeHub::Response::empty(304).withHeader("ETag", "\"v1\""));
        // The 304 answer makes refresh return the cached list, and the cache text stays byte for
        // byte as seeded.
        QCOMPARE(names(refresh()), QStringList({"非通知"}));
        QCOMPARE(_hub->requestsTo("GET", path).at(0).header("If-None-Match"), QByteArray("\"v1\""));
        QCOMPARE(PreferencesStore::getString(cacheKey), std::optional<QString>(storedList));
        QCOMPARE(logged(), QStringList({"refresh → notModified (cache kept)"}));
        QCOMPARE(syncRow(), QStringLiteral("done"));
    }

    // A damaged or empty cache must not be kept alive by the hub's "not modified": the request
    // goes without the ETag, so the hub sends its list again.
    void aDamagedOrEmptyCacheAsksWithoutTheEtag_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QStringList>("cacheLog");
        // Only text that is not JSON logs from loadCached. The other shapes read as an empty list
        // without a log line. In the "no readable prefix" row the text id is dropped, so the list
        // is empty.
        QTest::newRow("not JSON") << "[{\"id\":1,"
                                  << QStringList{
                                             "loadCached: キャッシュの解析に失敗（空リストを返す）",
                                             "loadCached parse error"};
        QTest::newRow("not a list") << "{\"id\":1}" << QStringList{};
        QTest::newRow("empty list") << "[]" << QStringList{};
        QTest::newRow("no readable prefix")
                << R"([{"id":"1","prefix":"184","name":"a"}])" << QStringList{};
    }

    void aDamagedOrEmptyCacheAsksWithoutTheEtag()
    {
        QFETCH(QString, cache);
        QFETCH(QStringList, cacheLog);
        PreferencesStore::setString(cacheKey, cache);
        PreferencesStore::setString(etagKey, "\"v1\"");
        // A hub that still has the same list would answer 304 to its ETag.
        _hub->enqueue("GET", path, FakeHub::Response::empty(304));
        // The cache reads as empty, so refresh sends no ETag. The queued 304 then leaves the
        // result empty, and the loadCached lines follow the refresh summary in the log.
        const QList<CallerIdPrefix> prefixes = refresh();
        QVERIFY(prefixes.isEmpty());
        QVERIFY(!_hub->requestsTo("GET", path).at(0).hasHeader("If-None-Match"));
        QCOMPARE(logged(), QStringList{"refresh → notModified (cache kept)"} + cacheLog);

        _hub->enqueue("GET", path, listAnswer());
        // The second refresh also goes without an ETag, because the cache is still unreadable when
        // it starts. The full list then arrives and gives 3.
        QCOMPARE(refresh().size(), 3);
        QVERIFY(!_hub->requestsTo("GET", path).at(1).hasHeader("If-None-Match"));
    }

    void failuresKeepTheCache_data()
    {
        // refused makes the hub refuse connections instead of answering. apiLog is the expected
        // API line, left blank when it is not checked. outcome is the word in the refresh summary.
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("apiLog");
        QTest::addColumn<QString>("outcome");
        const auto unauthenticated =
                FakeHub::Response::json(401, QJsonObject{{"message", "Unauthenticated."}});
        QTest::newRow("401") << unauthenticated << false << ""
                             << "unauthenticated";
        QTest::newRow("500") << FakeHub::Response::json(500, QJsonObject{}) << false
                             << "CallerIdPrefixApi.fetch: 想定外ステータス status=500"
                             << "error";
        QTest::newRow("no list")
                << FakeHub::Response::json(200, QJsonObject{{"prefixes", "none"}}) << false
                << "CallerIdPrefixApi.fetch: 応答形式が不正（prefixes が List でない）"
                << "error";
        QTest::newRow("not JSON") << FakeHub::Response::raw(200, "<html>") << false
                                  << "CallerIdPrefixApi.fetch: 応答の JSON 解析に失敗"
                                  << "error";
        // The body is never sent because the hub refuses the connection.
        QTest::newRow("hub unreachable")
                << FakeHub::Response::empty(200) << true
                << "CallerIdPrefixApi.fetch: GET /api/me/organization/callerid-prefixes 通信失敗"
                << "error";
    }

    void failuresKeepTheCache()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(bool, refused);
        QFETCH(QString, apiLog);
        QFETCH(QString, outcome);
        PreferencesStore::setString(cacheKey, storedList);
        PreferencesStore::setString(etagKey, "\"v1\"");
        if (refused)
            _hub->setRefusing(true);
        else
            _hub->enqueue("GET", path, answer);
        QCOMPARE(names(refresh()), QStringList({"非通知"}));
        QCOMPARE(PreferencesStore::getString(cacheKey), std::optional<QString>(storedList));
        QCOMPARE(PreferencesStore::getString(etagKey), std::optional<QString>("\"v1\""));
        QCOMPARE(logged(), QStringList({"refresh → " + outcome + " (cache kept)"}));
        // The API line may be logged alone or followed by "  ERROR: " and the error text, and
        // either form passes. The whole log is printed if the check fails.
        if (!apiLog.isEmpty())
            QVERIFY2(_log->messages().contains(apiLog) || _log->contains(apiLog + "  ERROR: "),
                     qPrintable(_log->text()));
        // Every failure leaves the cache and the ETag as they were, but marks the row as failed.
        QCOMPARE(syncRow(), QStringLiteral("failed"));
    }

    void withoutALoginNothingIsAsked()
    {
        // An empty token counts as not logged in.
        SessionToken::instance().setValue(QString());
        PreferencesStore::setString(cacheKey, storedList);
        QCOMPARE(names(refresh()), QStringList({"非通知"}));
        QVERIFY(_hub->requests().isEmpty());
        QCOMPARE(logged(), QStringList({"refresh → unauthenticated (cache kept)"}));
        // Nothing was asked, so nothing is shown: no red line for a user who is not logged in.
        QCOMPARE(syncRow(), QStringLiteral("absent"));
        // A second refresh without login must not touch the status list at all, so the spy expects
        // no signal.
        QSignalSpy heard(&SyncStatusCenter::statuses(), &SyncStatusCenter::changed);
        QCOMPARE(names(refresh()), QStringList({"非通知"}));
        QCOMPARE(heard.count(), 0);
        // Calling fetch directly, with an ETag supplied, still reports unauthenticated without
        // contacting the hub.
        const CallerIdPrefixFetchResult direct = runTask(CallerIdPrefixApi::fetch("\"v1\""));
        QCOMPARE(direct.status, CallerIdPrefixFetchStatus::unauthenticated);
    }

    void aListWithoutEtagForgetsTheStoredOne()
    {
        PreferencesStore::setString(cacheKey, storedList);
        PreferencesStore::setString(etagKey, "\"v1\"");
        _hub->enqueue(
                "GET", path,
                FakeHub::Response::json(
                        200, QJsonObject{{"prefixes", QJsonArray{prefix(1, "184", "非通知", 1)}}}));
        QCOMPARE(refresh().size(), 1);
        // The hub answered without an ETag, so the stored one is removed. The next request then
        // carries no If-None-Match, even though the cache is good.
        QVERIFY(!PreferencesStore::contains(etagKey));
        _hub->enqueue("GET", path, FakeHub::Response::empty(304));
        refresh();
        QVERIFY(!_hub->requestsTo("GET", path).at(1).hasHeader("If-None-Match"));
    }

    void theSyncRowRunsWhileTheRequestDoes()
    {
        // withDelay holds the answer back for 100 ms, so the request is still open when the row is
        // read.
        _hub->enqueue("GET", path, listAnswer().withDelay(100));
        // The task is kept but not awaited. The row already reads running when the call returns,
        // and QTRY_COMPARE spins the event loop until the answer arrives and the row reads done.
        auto running = CallerIdPrefixRepository::refresh();
        QCOMPARE(syncRow(), QStringLiteral("running"));
        QTRY_COMPARE(syncRow(), QStringLiteral("done"));
    }
};

TAMSEL_TEST(CallerIdPrefixRefreshTest)
#include "caller_id_prefix_refresh_test.moc"
