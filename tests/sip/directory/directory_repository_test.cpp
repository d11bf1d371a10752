/*
 * Exercises the repository that keeps the organisation directory in preferences and refreshes it
 * from the hub with a conditional GET. A scripted hub answers each GET from a queue of responses
 * and records the requests. Each refresh is run to completion before its outcome, the two
 * preference keys and the log are read. The fixture below starts from a filled cache with an ETag,
 * so the failure cases can show that both stay as they were. Login and logout cases check that the
 * cache belongs to the signed-in user.
 */
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "sip/directory/directory_repository.h"
#include "utils/preferences_store.h"

#include <QJsonArray>
#include <QTest>

// Lets the response and the status serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(DirectorySyncStatus)

namespace {

const QString path = QStringLiteral("/api/me/organization/directory");
// The preference keys the repository writes. The tests read and write them directly to see exactly
// what is cached.
const QString entriesKey = QStringLiteral("directory_entries_v1");
const QString etagKey = QStringLiteral("directory_etag_v1");

QJsonObject entry(const QString &id, const QString &name, const QString &dial)
{
    return QJsonObject{{"id", id},
                       {"type", "user"},
                       {"name", name},
                       {"dial", QJsonObject{{"value", dial}, {"kind", "extension"}}}};
}

// Wraps the array under "directory_entries" in a 200 answer, the shape the repository accepts. A
// bare array, another key, or an object under that key is an error in the failure cases below.
FakeHub::Response listOf(const QJsonArray &entries)
{
    return FakeHub::Response::json(200, QJsonObject{{"directory_entries", entries}});
}

// Joined in the returned order, so the comparisons also check that entries keep the order the hub
// sent.
QString names(const QList<DirectoryEntry> &entries)
{
    QStringList list;
    for (const DirectoryEntry &e : entries)
        list.append(e.name());
    return list.join(QLatin1Char(','));
}

// A hub account with a token and a cached directory of two people under the ETag "v1".
struct DirectoryFixture : HubAccountFixture
{
    // The token must be set before the refresh, or no request is made. Clearing the recorded
    // requests afterwards leaves each test only the requests it causes.
    DirectoryFixture()
    {
        AuthService::setToken(QStringLiteral("tok-1"));
        hub.enqueue("GET", path,
                    listOf(QJsonArray{entry("member-3", "山田", "201"),
                                      entry("member-7", "佐藤", "202")})
                            .withHeader("ETag", "W/\"v1\""));
        runTask(DirectoryRepository::refresh());
        hub.clearRequests();
    }

    QString storedEntries() const
    {
        return PreferencesStore::getString(entriesKey).value_or(QStringLiteral("<none>"));
    }
    QString storedEtag() const
    {
        return PreferencesStore::getString(etagKey).value_or(QStringLiteral("<none>"));
    }
};

} // namespace

// The directory cache in preferences and its conditional refresh against the hub.
class DirectoryRepositoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first refresh asks without a condition; later ones send the stored ETag until an
    // answer without one removes it.
    void refreshesConditionally()
    {
        HubAccountFixture f;
        AuthService::setToken(QStringLiteral("tok-1"));
        // Besides two valid entries, the first list holds a bare number and an entry with an empty
        // name. Both are dropped without failing the refresh, leaving two entries.
        f.hub.enqueue("GET", path,
                      listOf(QJsonArray{entry("member-3", "山田", "201"), QJsonValue(7),
                                        entry("x", "", "203"), entry("member-7", "佐藤", "202")})
                              .withHeader("ETag", "W/\"v1\""));
        // A 304 answer keeps both the cached entries and the stored ETag.
        f.hub.enqueue("GET", path, FakeHub::Response::empty(304).withHeader("ETag", "W/\"v1\""));
        // This answer has no ETag, so the stored one is removed and the next GET carries no
        // condition.
        f.hub.enqueue("GET", path, listOf(QJsonArray{entry("member-9", "鈴木", "209")}));
        // An empty list still counts as success and replaces the cache with zero entries.
        f.hub.enqueue("GET", path, listOf(QJsonArray()));

        const DirectorySyncOutcome first = runTask(DirectoryRepository::refresh());
        QCOMPARE(first.status, DirectorySyncStatus::ok);
        QCOMPARE(names(first.entries), QStringLiteral("山田,佐藤"));
        QCOMPARE(PreferencesStore::getString(etagKey), QStringLiteral("W/\"v1\""));
        // The cache holds compact JSON with only the kept entries, in hub order. Each entry has
        // only the keys that are present.
        QCOMPARE(PreferencesStore::getString(entriesKey),
                 QStringLiteral(R"([{"id":"member-3","type":"user","name":"山田",)"
                                R"("dial":{"value":"201","kind":"extension"}},)"
                                R"({"id":"member-7","type":"user","name":"佐藤",)"
                                R"("dial":{"value":"202","kind":"extension"}}])"));

        const DirectorySyncOutcome notModified = runTask(DirectoryRepository::refresh());
        QCOMPARE(notModified.status, DirectorySyncStatus::notModified);
        QCOMPARE(names(notModified.entries), QStringLiteral("山田,佐藤"));
        QCOMPARE(PreferencesStore::getString(etagKey), QStringLiteral("W/\"v1\""));

        const DirectorySyncOutcome changed = runTask(DirectoryRepository::refresh());
        QCOMPARE(names(changed.entries), QStringLiteral("鈴木"));
        QVERIFY(!PreferencesStore::contains(etagKey));
        runTask(DirectoryRepository::refresh());

        const QList<FakeHub::Request> seen = f.hub.requestsTo("GET", path);
        QCOMPARE(seen.size(), 4);
        // The first GET has nothing stored yet. The second and third send "v1", which the third
        // answer had kept after the 304. The fourth goes without it, because the third answer had
        // no ETag.
        QVERIFY(!seen.at(0).hasHeader("If-None-Match"));
        QCOMPARE(seen.at(1).header("If-None-Match"), QByteArray("W/\"v1\""));
        QCOMPARE(seen.at(2).header("If-None-Match"), QByteArray("W/\"v1\""));
        QVERIFY(!seen.at(3).hasHeader("If-None-Match"));
        QCOMPARE(seen.at(0).header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.at(0).header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(!seen.at(0).hasHeader("Content-Type"));
        // One log line per refresh, naming the status and whether the cache was updated or kept.
        QCOMPARE(f.log.messages("directory"),
                 (QStringList{"refresh → ok entries=2 (cache updated)",
                              "refresh → notModified (cache kept)",
                              "refresh → ok entries=1 (cache updated)",
                              "refresh → ok entries=0 (cache updated)"}));
    }

    void failuresKeepTheCache_data()
    {
        QTest::addColumn<FakeHub::Response>("response"); // status 0: the hub cannot be reached
        QTest::addColumn<DirectorySyncStatus>("status");
        QTest::addColumn<QString>("apiLog"); // empty: none
        QTest::addColumn<QString>("repositoryLog");
        using R = FakeHub::Response;
        QTest::newRow("500") << R::json(500, QJsonObject()) << DirectorySyncStatus::error
                             << "DirectoryApi.fetch: 想定外ステータス status=500"
                             << "refresh → error (cache kept)";
        QTest::newRow("unreachable") << R::empty(0) << DirectorySyncStatus::error
                                     << "DirectoryApi.fetch: GET /api/me/organization/directory "
                                        "通信失敗  ERROR: "
                                     << "refresh → error (cache kept)";
        QTest::newRow("401") << R::json(401, QJsonObject()) << DirectorySyncStatus::unauthenticated
                             << ""
                             << "refresh → unauthenticated (cache kept)";
        QTest::newRow("not JSON") << R::raw(200, "<html>") << DirectorySyncStatus::error
                                  << "DirectoryApi.fetch: 応答の JSON 解析に失敗  ERROR: "
                                  << "refresh → error (cache kept)";
        QTest::newRow("a list") << R::json(200, QJsonArray{entry("member-9", "鈴木", "209")})
                                << DirectorySyncStatus::error
                                << "DirectoryApi.fetch: 応答形式が不正（directory_entries が List "
                                   "でない）"
                                << "refresh → error (cache kept)";
        QTest::newRow("entries missing")
                << R::json(200, QJsonObject{{"entries", QJsonArray()}})
                << DirectorySyncStatus::error
                << "DirectoryApi.fetch: 応答形式が不正（directory_entries が List でない）"
                << "refresh → error (cache kept)";
        QTest::newRow("entries an object")
                << R::json(200, QJsonObject{{"directory_entries", QJsonObject()}})
                << DirectorySyncStatus::error
                << "DirectoryApi.fetch: 応答形式が不正（directory_entries が List でない）"
                << "refresh → error (cache kept)";
    }

    void failuresKeepTheCache()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(DirectorySyncStatus, status);
        QFETCH(QString, apiLog);
        QFETCH(QString, repositoryLog);
        DirectoryFixture f;
        const QString entries = f.storedEntries();
        // A status of 0 is played as a refused connection instead of a queued answer.
        if (response.status == 0)
            f.hub.setRefusing(true);
        else
            f.hub.enqueue("GET", path, response.withHeader("ETag", "W/\"v2\""));

        const DirectorySyncOutcome outcome = runTask(DirectoryRepository::refresh());

        QCOMPARE(outcome.status, status);
        // Every failure, 401 included, still returns the two cached entries.
        QCOMPARE(names(outcome.entries), QStringLiteral("山田,佐藤"));
        QCOMPARE(f.storedEntries(), entries);
        // The failing answers carry ETag "v2". Seeing "v1" here shows that a failed refresh stores
        // neither entries nor ETag.
        QCOMPARE(f.storedEtag(), QStringLiteral("W/\"v1\""));
        QCOMPARE(f.log.messages("directory").last(), repositoryLog);
        // At most one API log line is allowed, and it is matched on its start because the text
        // after "ERROR: " varies. A 401 must log no API line at all.
        const QStringList apiLines = f.log.messages().filter(QStringLiteral("DirectoryApi.fetch"));
        if (apiLog.isEmpty())
            QVERIFY2(apiLines.isEmpty(), qPrintable(apiLines.join('\n')));
        else
            QVERIFY2(apiLines.size() == 1 && apiLines.first().startsWith(apiLog),
                     qPrintable(apiLines.join('\n')));
    }

    // Forbidden empties both keys; the next list fills the cache again.
    void forbiddenClearsTheCache()
    {
        DirectoryFixture f;
        // Unlike the other failures, 403 empties both keys and returns no entries. The list queued
        // after it is then fetched without If-None-Match, since the ETag is gone.
        f.hub.enqueue("GET", path, FakeHub::Response::json(403, QJsonObject()));
        f.hub.enqueue("GET", path, listOf(QJsonArray{entry("member-9", "鈴木", "209")}));

        const DirectorySyncOutcome forbidden = runTask(DirectoryRepository::refresh());
        QCOMPARE(forbidden.status, DirectorySyncStatus::forbidden);
        QVERIFY(forbidden.entries.isEmpty());
        QVERIFY(!PreferencesStore::contains(entriesKey));
        QVERIFY(!PreferencesStore::contains(etagKey));
        QCOMPARE(f.log.messages("directory").last(),
                 QStringLiteral("refresh → forbidden (cache cleared)"));
        QVERIFY(DirectoryRepository::loadCached().isEmpty());

        runTask(DirectoryRepository::refresh());
        QVERIFY(!f.hub.requestsTo("GET", path).last().hasHeader("If-None-Match"));
        QCOMPARE(names(DirectoryRepository::loadCached()), QStringLiteral("鈴木"));
    }

    void withoutATokenNothingIsAsked()
    {
        DirectoryFixture f;
        // With an empty token, refresh answers unauthenticated from the cache and sends nothing to
        // the hub.
        AuthService::setToken(QString());

        const DirectorySyncOutcome outcome = runTask(DirectoryRepository::refresh());

        QCOMPARE(outcome.status, DirectorySyncStatus::unauthenticated);
        QCOMPARE(names(outcome.entries), QStringLiteral("山田,佐藤"));
        QVERIFY(f.hub.requests().isEmpty());
    }

    // A damaged cache reads as empty and is logged; one of another shape is simply empty.
    void readsABrokenCacheAsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("logLines");
        // Only text that is not JSON logs the parse failure once. Valid JSON of another shape, or
        // a list with no readable entries, reads as empty without a log line.
        QTest::newRow("not JSON") << "[{\"id\":" << 1;
        QTest::newRow("an object") << "{\"id\":\"member-3\"}" << 0;
        QTest::newRow("list of other things") << "[1, \"a\", null]" << 0;
    }

    void readsABrokenCacheAsEmpty()
    {
        QFETCH(QString, stored);
        QFETCH(int, logLines);
        KeyStoreFixture f;
        PreferencesStore::setString(entriesKey, stored);

        QVERIFY(DirectoryRepository::loadCached().isEmpty());
        QCOMPARE(f.log.count(QStringLiteral(
                         "[directory] loadCached: キャッシュ連絡帳の解析に失敗（空リストを返す）")),
                 logLines);
    }

    // The cache belongs to the signed-in user: a logout or a login as someone else forgets it;
    // the same user logging in again keeps it.
    void belongsToTheSignedInUser()
    {
        HubAccountFixture f;
        // Answers true only when the refresh stored both the entries and the ETag.
        const auto fill = [&f] {
            f.hub.enqueue("GET", path,
                          listOf(QJsonArray{entry("member-3", "山田", "201")})
                                  .withHeader("ETag", "W/\"v1\""));
            runTask(DirectoryRepository::refresh());
            return PreferencesStore::contains(entriesKey) && PreferencesStore::contains(etagKey);
        };
        QVERIFY(f.logIn(1));
        QVERIFY(fill());

        // Logging in again as the same user keeps the cache readable.
        QVERIFY(f.logIn(1));
        QCOMPARE(names(DirectoryRepository::loadCached()), QStringLiteral("山田"));

        // A login as a different user removes both keys before any refresh.
        QVERIFY(f.logIn(2));
        QVERIFY(!PreferencesStore::contains(entriesKey));
        QVERIFY(!PreferencesStore::contains(etagKey));

        QVERIFY(fill());
        // Logout removes both keys as well.
        runTask(AuthService::logout());
        QVERIFY(!PreferencesStore::contains(entriesKey));
        QVERIFY(!PreferencesStore::contains(etagKey));
    }
};

TAMSEL_TEST(DirectoryRepositoryTest)
#include "directory_repository_test.moc"
