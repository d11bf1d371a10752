#include "support/log_capture.h"
#include "support/memory_secure_store.h"
#include "support/preferences_fixture.h"
#include "support/secure_store_result_text.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/keychain_secure_store.h"
#include "utils/secure_store.h"
#include "utils/session_bus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QCoro::Task<> writeThenFlag(SecureStore &store, QString key, QString value, bool *done)
{
    co_await store.write(key, value);
    *done = true;
}

} // namespace

class SecureStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No session bus for this class: the desktop key store has no backend, and a run by
        // hand never touches the user's own key store.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamsel-test-bus");
    }

    void memoryStoreKeepsAndForgetsSecrets()
    {
        auto owned = std::make_unique<MemorySecureStore>();
        MemorySecureStore *memory = owned.get();
        SecureStore::setInstance(std::move(owned));
        SecureStore &store = SecureStore::instance();
        QCOMPARE(&store, memory);

        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done());
        QCOMPARE(runTask(store.write("auth_token", "秘密-1")), SecureStoreResult::done());
        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done("秘密-1"));
        QCOMPARE(runTask(store.remove("auth_token")), SecureStoreResult::done());
        // removing nothing succeeds
        QCOMPARE(runTask(store.remove("auth_token")), SecureStoreResult::done());
        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done());
        QCOMPARE(memory->operations(),
                 QStringList({"read:auth_token", "write:auth_token", "read:auth_token",
                              "remove:auth_token", "remove:auth_token", "read:auth_token"}));
        SecureStore::setInstance(nullptr);
    }

    void memoryStoreCanFailAndHang()
    {
        MemorySecureStore store;
        store.setValue("k", "v");
        store.setMode(MemorySecureStore::Mode::fail);
        QCOMPARE(runTask(store.read("k")).outcome(), SecureStoreResult::Outcome::refused);

        store.setMode(MemorySecureStore::Mode::hang);
        bool done = false;
        auto pending = writeThenFlag(store, "k", "new", &done);
        QTest::qWait(50);
        QVERIFY(!done);
        QCOMPARE(store.hangingCount(), 1);
        QCOMPARE(store.values().value("k"), QStringLiteral("v"));
        store.setMode(MemorySecureStore::Mode::normal);
        QTRY_VERIFY(done);
        QCOMPARE(store.values().value("k"), QStringLiteral("new"));

        // As the desktop store after its key store stopped answering.
        store.setMode(MemorySecureStore::Mode::memoryOnly);
        QCOMPARE(runTask(store.write("k", "run")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QCOMPARE(runTask(store.read("k")), SecureStoreResult::done("run"));
        QCOMPARE(store.values().value("k"), QStringLiteral("new"));
        runTask(store.remove("k"));
        QCOMPARE(runTask(store.read("k")), SecureStoreResult::done());
        QCOMPARE(store.values().value("k"), QStringLiteral("new"));
    }

    // Without any Secret Service on the bus, secrets live in memory for the run, one message
    // says so, and nothing reaches the preferences.
    void keychainWithoutKeyStoreKeepsSecretsInMemory()
    {
        PreferencesFixture preferences;
        QVERIFY(preferences.result.ok);
        const QByteArray before = preferences.fileContent();
        LogCapture log;

        KeychainSecureStore store(QStringLiteral("tamsel-test-nobackend"));
        QCOMPARE(runTask(store.write("auth_token", "secret-in-memory")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QVERIFY(store.isMemoryOnly());
        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done("secret-in-memory"));
        // Not known to be absent: it may be in the key store that did not answer.
        QCOMPARE(runTask(store.read("other")).outcome(), SecureStoreResult::Outcome::unanswered);
        runTask(store.write("sip_password:1", "pw"));
        runTask(store.remove("auth_token"));
        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done());

        QCOMPARE(log.count(QStringLiteral("KeychainSecureStore: 鍵ストアが使えないため")), 1);
        QVERIFY(!log.contains(QStringLiteral("secret-in-memory")));
        QCOMPARE(preferences.fileContent(), before);
        QVERIFY(!PreferencesStore::keys().contains(QStringLiteral("auth_token")));
    }

    // Without a session bus nothing may start one (libdbus and GLib would, and the keyring
    // daemon with it): the address is set to one no client can reach, and the key store is
    // not asked, so its reads fail at once rather than at the answer bound.
    void withoutASessionBusNothingStartsOne()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
            qputenv("XDG_RUNTIME_DIR", runtime);
        });
        QTemporaryDir noBusHere;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", noBusHere.path().toUtf8());
        QVERIFY(!SessionBus::preventAutolaunch());
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(SessionBus::disabledAddress));
        QVERIFY(!SessionBus::exists());

        PreferencesFixture preferences;
        LogCapture log;
        KeychainSecureStore store(QStringLiteral("tamsel-test-nobus"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runTask(store.read("auth_token")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QVERIFY2(clock.elapsed() < KeychainSecureStore::defaultAnswerBound.count() / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(store.isMemoryOnly());
        QCOMPARE(log.count(QStringLiteral("KeychainSecureStore: 鍵ストアが使えないため")), 1);
        QVERIFY(log.contains(QStringLiteral("no D-Bus session bus")));

        // With a bus of the user's own, nothing is changed.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QFile socket(noBusHere.filePath("bus"));
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();
        QVERIFY(SessionBus::preventAutolaunch());
        QVERIFY(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    }
};

TAMSEL_TEST(SecureStoreTest)
#include "secure_store_test.moc"
