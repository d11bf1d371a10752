/*
 * Drives AppVersionService::check against a fake hub that serves the version-status path, with the
 * current version pinned to 1.4.0. Each test queues canned responses and runs the check to
 * completion with runTask. It then inspects the recorded requests, the returned status, what the
 * notifier published and the captured log. init clears the hub's queue and refusal and resets the
 * flavour and the auth state, so no row sees another row's token or queued answer. The last test
 * runs two checks at once to show that the notifier keeps whichever check ends last.
 */
#include "support/fake_hub.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "update/app_version_service.h"
#include "utils/hub_http.h"
#include "variant/app_variant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// Registered so the enum and the hub's canned responses can serve as test-data columns and QFETCH
// values.
Q_DECLARE_METATYPE(AppUpdateLevel)
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {
// The one endpoint every check asks; enqueue and requestsTo match on the method plus this path.
const QString path = QStringLiteral("/api/app/version-status");
}

class AppVersionServiceTest : public QObject
{
    Q_OBJECT

private:
    FakeHub _hub;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_hub.start());
        // Points HTTP calls at the fake hub for every test in the class.
        HubHttp::setBaseUrl(_hub.baseUrl());
        // Pinned so every expected level and log line can be written against 1.4.0.
        AppVersionService::setCurrentVersionForTest(QStringLiteral("1.4.0"));
    }

    // Resets the pin with an empty string when the class ends, since the other registered classes
    // run in the same process.
    void cleanupTestCase() { AppVersionService::setCurrentVersionForTest(QString()); }

    void init()
    {
        _hub.reset();
        // A previous test may have left the hub refusing connections.
        _hub.setRefusing(false);
        AppVariant::setCurrent(AppVariant::sip);
        AuthService::resetForTest();
    }

    void asksForThisPlatformAndFlavourWithoutAToken_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<QString>("flavorWord");
        QTest::newRow("sip") << int(AppVariant::sip) << "sip";
        QTest::newRow("chat") << int(AppVariant::chat) << "chat";
    }

    void asksForThisPlatformAndFlavourWithoutAToken()
    {
        QFETCH(int, flavour);
        QFETCH(QString, flavorWord);
        AppVariant::setCurrent(AppVariant::Value(flavour));
        // A token is set so that the missing Authorization header shows the check leaves it out,
        // not that no token existed.
        AuthService::setToken(QStringLiteral("secret-token"));
        _hub.enqueue("GET", path,
                     FakeHub::Response::json(200, QJsonObject{{"latest_version", "1.4.0"}}));

        runTask(AppVersionService::check());

        const auto seen = _hub.requestsTo("GET", path);
        QCOMPARE(seen.size(), 1);
        // This run expects platform=macos, while the flavor word follows the variant set above.
        QCOMPARE(seen[0].rawQuery, QStringLiteral("platform=macos&flavor=") + flavorWord);
        // A GET with no body: JSON is asked for, but no Content-Type is sent.
        QCOMPARE(seen[0].header("Accept"), QByteArray("application/json"));
        QVERIFY(!seen[0].hasHeader("Content-Type"));
        QVERIFY(!seen[0].hasHeader("Authorization"));
    }

    // Rows pair a hub answer with the expected level, update URL and log fragment. A fragment that
    // contains "→ " marks an answer that was judged; any other fragment marks a failure. The test
    // method branches on that marker.
    void resolvesAndPublishesWhatTheHubSays_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<AppUpdateLevel>("level");
        QTest::addColumn<QString>("updateUrl");
        QTest::addColumn<QString>("logged");

        // Latest 1.5.0+12 beats 1.4.0 once the build suffix is dropped. Minimum 1.4 equals 1.4.0,
        // so an update is only offered, and the empty store_url yields to download_url.
        QTest::newRow("latest above current")
                << FakeHub::Response::json(200,
                                           QJsonObject{{"minimum_version", "1.4"},
                                                       {"latest_version", "1.5.0+12"},
                                                       {"store_url", ""},
                                                       {"download_url", "https://dl.example/t"}})
                << AppUpdateLevel::updateAvailable << "https://dl.example/t"
                << "AppVersionService.check: flavor=sip platform=macos current=1.4.0 min=1.4 "
                   "latest=1.5.0+12 → updateAvailable";
        // 1.10.0 is above 1.4.0 when compared numerically, so the update is forced; latest is
        // absent and logged as null.
        QTest::newRow("minimum above current")
                << FakeHub::Response::json(200,
                                           QJsonObject{{"minimum_version", "1.10.0"},
                                                       {"store_url", "https://store.example/t"}})
                << AppUpdateLevel::forceRequired << "https://store.example/t"
                << "current=1.4.0 min=1.10.0 latest=null → forceRequired";
        QTest::newRow("latest equal to current")
                << FakeHub::Response::json(200, QJsonObject{{"latest_version", "1.4.0"}})
                << AppUpdateLevel::upToDate << ""
                << "→ upToDate";
        // An explicit null latest counts as absent, so nothing decides the level.
        QTest::newRow("no versions given")
                << FakeHub::Response::json(200, QJsonObject{{"latest_version", QJsonValue::Null}})
                << AppUpdateLevel::unknown << ""
                << "min=null latest=null → unknown";
        // A status other than 200 is not judged, even when its body names a far newer version.
        QTest::newRow("503") << FakeHub::Response::json(503, QJsonObject{{"latest_version", "9.0"}})
                             << AppUpdateLevel::unknown << ""
                             << "AppVersionService.check: GET /api/app/version-status "
                                "想定外ステータス status=503（判定せず）";
        QTest::newRow("500 without body")
                << FakeHub::Response::empty(500) << AppUpdateLevel::unknown << ""
                << "想定外ステータス status=500";
        QTest::newRow("not JSON") << FakeHub::Response::raw(200, "<html>maintenance</html>",
                                                            "text/html")
                                  << AppUpdateLevel::unknown << ""
                                  << "AppVersionService.check: 200 だが応答形式が不正（判定せず）";
        QTest::newRow("a list, not an object")
                << FakeHub::Response::json(200, QJsonArray{QStringLiteral("9.0")})
                << AppUpdateLevel::unknown << ""
                << "200 だが応答形式が不正（判定せず）";
        // A number where a version text belongs is logged with the same line a refused connection
        // gets below, not with the malformed-answer line.
        QTest::newRow("version of the wrong type")
                << FakeHub::Response::json(200, QJsonObject{{"latest_version", 2}})
                << AppUpdateLevel::unknown << ""
                << "AppVersionService.check: 取得失敗（判定せず・締め出さない）";
        // An object as store_url fails the whole answer, even though minimum 9.0 alone would force
        // an update.
        QTest::newRow("url of the wrong type") << FakeHub::Response::json(
                200, QJsonObject{{"minimum_version", "9.0"}, {"store_url", QJsonObject{}}})
                                               << AppUpdateLevel::unknown << ""
                                               << "取得失敗（判定せず・締め出さない）";
    }

    void resolvesAndPublishesWhatTheHubSays()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(AppUpdateLevel, level);
        QFETCH(QString, updateUrl);
        QFETCH(QString, logged);
        LogCapture log;
        _hub.enqueue("GET", path, response);
        // Created before check starts, so the single publication is caught.
        QSignalSpy published(&AppVersionService::notifier(), &AppVersionNotifier::changed);

        const AppVersionStatus status = runTask(AppVersionService::check());

        QCOMPARE(status.level(), level);
        // An absent URL is read as empty to compare with the table.
        QCOMPARE(status.updateUrl().value_or(QString()), updateUrl);
        // Only a failure yields the bare unknown status; an answer keeps what it said.
        if (logged.contains(QStringLiteral("→ ")))
            QCOMPARE(status.currentVersion(), std::optional<QString>(QStringLiteral("1.4.0")));
        else
            QCOMPARE(status, AppVersionStatus::unknown());
        // In every row, failure or not, the result is published exactly once.
        QCOMPARE(published.size(), 1);
        QCOMPARE(AppVersionService::notifier().value(), status);
        // On a mismatch, the whole captured log is printed to show what was written instead.
        QVERIFY2(log.contains(logged), qPrintable(log.text()));
    }

    void aRefusedConnectionIsUnknown()
    {
        LogCapture log;
        _hub.setRefusing(true);
        // With no connection, the check still returns the bare unknown status and publishes it.
        const AppVersionStatus status = runTask(AppVersionService::check());
        QCOMPARE(status, AppVersionStatus::unknown());
        QCOMPARE(AppVersionService::notifier().value(), AppVersionStatus::unknown());
        QVERIFY(log.contains("AppVersionService.check: 取得失敗（判定せず・締め出さない）"));
    }

    void theLastCheckToEndIsWhatTheNotifierHolds()
    {
        // First queued answer: forceRequired, delayed 300 ms so that it finishes after the second
        // check.
        _hub.enqueue("GET", path,
                     FakeHub::Response::json(200, QJsonObject{{"minimum_version", "2.0"}})
                             .withDelay(300));
        // Second answer: latest 1.5 is above 1.4.0, returned at once.
        _hub.enqueue("GET", path,
                     FakeHub::Response::json(200, QJsonObject{{"latest_version", "1.5"}}));
        QSignalSpy published(&AppVersionService::notifier(), &AppVersionNotifier::changed);

        // Started but not awaited here.
        auto slow = AppVersionService::check();
        QTRY_COMPARE(_hub.requestsTo("GET", path).size(), 1); // the slow one is the first asked
        const AppVersionStatus quick = runTask(AppVersionService::check());
        QCOMPARE(quick.level(), AppUpdateLevel::updateAvailable);
        // Both checks publish, and the slow one publishes second.
        QTRY_COMPARE(published.size(), 2);
        // So the notifier ends on the slow check's forceRequired, even though that check was asked
        // first.
        QCOMPARE(AppVersionService::notifier().value().level(), AppUpdateLevel::forceRequired);
    }
};

TAMSEL_TEST(AppVersionServiceTest)
#include "app_version_service_test.moc"
