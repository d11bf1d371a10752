/*
 * Checks that CacheSchema::migrate drops the listed ETag and prefix caches when the stored schema
 * version is below 3 or absent, and logs one line when it does. It also checks that migrate leaves
 * newer versions and unrelated keys alone. Each case seeds the preferences fixture, runs migrate
 * twice and then stampNewStore, and compares the stored version and the log counts. A second test
 * shows that migrate writes nothing to a fresh store, and that stampNewStore later records version
 * 3.
 */
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/test_registry.h"

#include "utils/cache_schema.h"
#include "utils/preferences_store.h"

#include <QFileInfo>
#include <QTest>

namespace {
// Keys the migration must remove; each case seeds all of them and expects them gone exactly when
// its row says it migrates.
const QStringList droppedKeys = {
        "caller_id_prefixes_etag_v1", "sip_sync_etag_v1",          "sip_sync_etag_tamsel_v1",
        "sip_sync_etag_org_v1",       "sip_sync_etag_personal_v1", "directory_etag_v1",
        "caller_id_prefixes_v1",
};
}

class CacheSchemaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void migratesOlderCaches_data()
    {
        // Zero is never written as a version, so migrate sees no key at all, which the first row
        // expects to be treated as version 1.
        QTest::addColumn<int>("stored"); // 0: absent
        QTest::addColumn<bool>("migrates");
        QTest::addColumn<int>("finalVersion");
        QTest::newRow("absent counts as 1") << 0 << true << 3;
        QTest::newRow("version 2") << 2 << true << 3;
        QTest::newRow("current") << 3 << false << 3;
        // Version 4 is above the current one, so it is neither lowered to 3 nor are its caches
        // dropped.
        QTest::newRow("newer left alone") << 4 << false << 4;
    }

    void migratesOlderCaches()
    {
        QFETCH(int, stored);
        QFETCH(bool, migrates);
        QFETCH(int, finalVersion);
        PreferencesFixture fixture;
        LogCapture log;
        // Skipping the write for zero leaves the key absent rather than storing 0.
        if (stored)
            PreferencesStore::setInt("cache_schema_version", stored);
        for (const QString &key : droppedKeys)
            PreferencesStore::setString(key, "cached");
        // A key outside the dropped list, checked afterwards to show that migration removes only
        // the listed caches.
        PreferencesStore::setString("sip_accounts_v2", "kept");

        CacheSchema::migrate();

        QCOMPARE(PreferencesStore::getInt("cache_schema_version").value_or(-1), finalVersion);
        for (const QString &key : droppedKeys)
            QCOMPARE(PreferencesStore::contains(key), !migrates);
        QVERIFY(PreferencesStore::contains("sip_accounts_v2"));
        // The expected line embeds the starting version, or 1 when absent; stored 2 gives a line
        // beginning v2 → v3.
        const QString line = QStringLiteral("cache-schema: v%1 → v3 へ移行（ETag "
                                            "とプレフィックスのキャッシュを破棄して再取得させる）")
                                     .arg(stored ? stored : 1);
        QCOMPARE(log.count(line), migrates ? 1 : 0);

        CacheSchema::migrate(); // a second start migrates nothing
        // Counting every cache-schema line after the second call shows that the second start
        // logged, and so migrated, nothing more.
        QCOMPARE(log.count("cache-schema:"), migrates ? 1 : 0);
        // On a store that already has a version, stamping keeps it: 4 stays 4 rather than becoming
        // 3.
        CacheSchema::stampNewStore();
        QCOMPARE(PreferencesStore::getInt("cache_schema_version").value_or(-1), finalVersion);
    }

    // A first start writes nothing before its first frame, then stamps the current version, so
    // that caches it fills are not dropped at the next start.
    void stampsAFirstStartLater()
    {
        PreferencesFixture fixture;
        LogCapture log;
        const QFileInfo file(PreferencesStore::filePath());
        CacheSchema::migrate();
        // After migrate on an empty store no key is written, not even the version, and the
        // preferences file is not created.
        QVERIFY(PreferencesStore::keys().isEmpty());
        QVERIFY(!QFileInfo::exists(file.filePath()));

        PreferencesStore::setString("directory_etag_v1", "filled by this run");
        CacheSchema::stampNewStore();
        // The version was stamped after the cache was filled, so this migrate sees 3 and keeps
        // directory_etag_v1.
        CacheSchema::migrate(); // the next start
        QCOMPARE(PreferencesStore::getInt("cache_schema_version").value_or(-1), 3);
        QCOMPARE(PreferencesStore::getString("directory_etag_v1").value_or(QString()),
                 QStringLiteral("filled by this run"));
        QCOMPARE(log.count("cache-schema:"), 0);
    }
};

TAMSEL_TEST(CacheSchemaTest)
#include "cache_schema_test.moc"
