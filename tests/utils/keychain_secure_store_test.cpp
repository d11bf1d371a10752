#include "support/keyring_session.h"
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/secure_store_result_text.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/keychain_secure_store.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <optional>

using namespace std::chrono_literals;

namespace {

const QString fallbackMessage = QStringLiteral("KeychainSecureStore: 鍵ストアが使えないため");
const QString silentMessage = QStringLiteral("KeychainSecureStore: 鍵ストアが応答しないため");
const QString lateMessage = QStringLiteral("KeychainSecureStore: 鍵ストアが遅れて応答しました");

// Files under the given folders whose bytes contain `needle` in clear.
QStringList filesContaining(const QStringList &folders, const QByteArray &needle)
{
    QStringList found;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.size() < 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly)
                && file.readAll().contains(needle))
                found.append(file.fileName());
        }
    }
    return found;
}

} // namespace

// Runs inside tests/support/with_keyring.sh: a private session bus with an unlocked keyring.
class KeychainSecureStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(KeyringSession::isServing(), KeyringSession::notServing); }

    void secretsRoundTripThroughTheKeyring()
    {
        PreferencesFixture preferences;
        QVERIFY(preferences.result.ok);
        const QByteArray preferencesBefore = preferences.fileContent();
        LogCapture log;
        const QString service = QStringLiteral("tamsel-keychain-test");
        const QString secret = QStringLiteral("tamsel-秘密-") + QUuid::createUuid().toString();
        const QString replaced =
                QStringLiteral("tamsel-replaced-") + QUuid::createUuid().toString();

        KeychainSecureStore store(service);
        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done());
        QCOMPARE(runTask(store.write("auth_token", secret)), SecureStoreResult::done());
        QVERIFY(!store.isMemoryOnly());

        // A second store holds nothing in memory: what it reads comes from the keyring.
        KeychainSecureStore reader(service);
        QCOMPARE(runTask(reader.read("auth_token")), SecureStoreResult::done(secret));
        QCOMPARE(runTask(store.write("auth_token", replaced)), SecureStoreResult::done());
        QCOMPARE(runTask(reader.read("auth_token")), SecureStoreResult::done(replaced));
        // Keys and services are separate entries.
        QCOMPARE(runTask(reader.read("sip_password:1")), SecureStoreResult::done());
        KeychainSecureStore otherService(QStringLiteral("tamsel-keychain-test-other"));
        QCOMPARE(runTask(otherService.read("auth_token")), SecureStoreResult::done());

        QCOMPARE(runTask(store.remove("auth_token")), SecureStoreResult::done());
        QCOMPARE(runTask(reader.read("auth_token")), SecureStoreResult::done());
        QCOMPARE(runTask(store.remove("auth_token")), SecureStoreResult::done());
        QVERIFY(!store.isMemoryOnly());
        QVERIFY(!reader.isMemoryOnly());

        QVERIFY(!log.contains(fallbackMessage));
        QCOMPARE(preferences.fileContent(), preferencesBefore);
        const QStringList folders = {
                QDir::homePath(),
                qEnvironmentVariable("XDG_DATA_HOME"),
                qEnvironmentVariable("XDG_CONFIG_HOME"),
                qEnvironmentVariable("XDG_CACHE_HOME"),
                qEnvironmentVariable("TAMSEL_TEST_HOME"),
                preferences.folder(),
                log.path(),
        };
        for (const QString &value : {secret, replaced}) {
            const QStringList leaks = filesContaining(folders, value.toUtf8());
            QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(", ")));
        }
    }

    // What the keyring answered once stays this run's answer when it stops answering: a read
    // that never answers for one key does not take away what another one read.
    void aReadAnsweredOnceIsServedAfterTheKeyStoreStopsAnswering()
    {
        PreferencesFixture preferences;
        LogCapture log;
        const QString service = QStringLiteral("tamsel-keychain-test-answered");
        {
            KeychainSecureStore writer(service);
            QCOMPARE(runTask(writer.write("sip_account_password:alice", "alice-pw")),
                     SecureStoreResult::done());
        }
        KeychainSecureStore store(service, 300ms);
        QCOMPARE(runTask(store.read("sip_account_password:alice")),
                 SecureStoreResult::done("alice-pw"));
        QCOMPARE(runTask(store.read("sip_account_password:carol")), SecureStoreResult::done());

        std::optional<KeyringSession::Pause> pause(std::in_place);
        QVERIFY(pause->isPaused());
        QCOMPARE(runTask(store.read("sip_account_password:bob")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QVERIFY(store.isMemoryOnly());
        QCOMPARE(runTask(store.read("sip_account_password:alice")),
                 SecureStoreResult::done("alice-pw"));
        QCOMPARE(runTask(store.read("sip_account_password:carol")), SecureStoreResult::done());
        // A write that the key store did not take says so.
        QCOMPARE(runTask(store.write("sip_account_password:bob", "bob-pw")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QCOMPARE(runTask(store.read("sip_account_password:bob")),
                 SecureStoreResult::done("bob-pw"));

        // The keyring goes on: the calls it got meanwhile are answered late, and count. The write
        // is lasting after all (another store reads it), and the store waits for answers again.
        const int answersAgain = SecureStore::answersAgain().value();
        pause.reset();
        QTRY_VERIFY(!store.isMemoryOnly());
        QTRY_VERIFY(SecureStore::answersAgain().value() > answersAgain);
        QVERIFY(log.contains(lateMessage));
        KeychainSecureStore reader(service);
        QCOMPARE(runTask(reader.read("sip_account_password:bob")),
                 SecureStoreResult::done("bob-pw"));
        QCOMPARE(runTask(store.remove("sip_account_password:bob")), SecureStoreResult::done());
        QCOMPARE(runTask(store.remove("sip_account_password:alice")), SecureStoreResult::done());
        QVERIFY(!log.contains("alice-pw"));
        QVERIFY(!log.contains("bob-pw"));
    }

    // The keyring daemon restarted mid-run: the run's session with it is gone, and the next
    // call reaches the new one, which holds what the old one held. Once more, with a call made
    // before the run heard of the new daemon: it opens a new session and is made again.
    void aKeyringRestartedMidRunIsReachedAgain()
    {
        PreferencesFixture preferences;
        LogCapture log;
        const QString service = QStringLiteral("tamsel-keychain-test-restarted");
        const QString key = QStringLiteral("sip_account_password:restart");
        KeychainSecureStore store(service, 2000ms);
        QCOMPARE(runTask(store.write(key, "before")), SecureStoreResult::done());

        const int answersAgain = SecureStore::answersAgain().value();
        QString problem;
        QVERIFY2(KeyringSession::restartDaemon(&problem), qPrintable(problem));
        QCOMPARE(runTask(store.read(key)), SecureStoreResult::done("before"));
        QCOMPARE(runTask(store.write(key, "after")), SecureStoreResult::done());
        // Whoever holds something unknown asks again: the new daemon may answer it.
        QTRY_VERIFY(SecureStore::answersAgain().value() > answersAgain);

        // A write at once: the run may not have heard of the new daemon yet.
        QVERIFY2(KeyringSession::restartDaemon(&problem), qPrintable(problem));
        QCOMPARE(runTask(store.write(key, "again")), SecureStoreResult::done());
        KeychainSecureStore nextStart(service, 2000ms);
        QCOMPARE(runTask(nextStart.read(key)), SecureStoreResult::done("again"));
        QCOMPARE(runTask(nextStart.remove(key)), SecureStoreResult::done());
        QVERIFY(!log.contains("KeychainSecureStore: 鍵ストアが操作を拒否しました"));
        for (const char *secret : {"before", "after", "again"})
            QVERIFY2(!log.contains(secret), secret);
    }

    // A read the keyring never answers, which the key store library itself gives up on after
    // its own timeout (about 25 s): no answer, not a refusal. The keyring then answers another
    // call: whoever waited on the read is told to ask again, and asking again finds the value.
    void aReadTheKeyringTimedOutIsAskedAgainOnceItAnswers()
    {
        PreferencesFixture preferences;
        LogCapture log;
        const QString service = QStringLiteral("tamsel-keychain-test-timed-out");
        const QString key = QStringLiteral("hub_auth_token");
        KeychainSecureStore store(service, 1000ms);
        QCOMPARE(runTask(store.write(key, "tok-timed-out")), SecureStoreResult::done());
        KeychainSecureStore nextStart(service, 1000ms);
        const int answersAgain = SecureStore::answersAgain().value();
        {
            const KeyringSession::Pause pause;
            QVERIFY(pause.isPaused());
            QCOMPARE(runTask(nextStart.read(key)).outcome(),
                     SecureStoreResult::Outcome::unanswered);
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("Timeout was reached"), 60000);
        }
        QCOMPARE(SecureStore::answersAgain().value(), answersAgain);
        // The keyring goes on; a call the run makes next (not waited for: the read passed its
        // bound) is carried out, and the read is asked again.
        QElapsedTimer sinceBack;
        sinceBack.start();
        runTask(nextStart.read("sip_account_password:none"));
        QTRY_VERIFY(SecureStore::answersAgain().value() > answersAgain);
        QCOMPARE(runTask(nextStart.read(key)), SecureStoreResult::done("tok-timed-out"));
        qInfo().noquote() << "read" << sinceBack.elapsed() << "ms after the keyring went on";
        QVERIFY(!log.contains("KeychainSecureStore: 鍵ストアが操作を拒否しました"));
        QCOMPARE(runTask(nextStart.remove(key)), SecureStoreResult::done());
        QVERIFY(!log.contains("tok-timed-out"));
    }

    // A key store that stops answering: the wait ends at the bound, the secret stays in memory
    // for the run, and one message says so. Runs last: the daemon is paused meanwhile.
    void aKeyStoreThatDoesNotAnswerFallsBackToMemory()
    {
        const KeyringSession::Pause pause;
        QVERIFY(pause.isPaused());

        PreferencesFixture preferences;
        LogCapture log;
        KeychainSecureStore store(QStringLiteral("tamsel-keychain-test-paused"), 300ms);
        QElapsedTimer clock;
        clock.start();
        // A write that only memory holds says so, so that nothing is moved on the strength of it.
        QCOMPARE(runTask(store.write("auth_token", "held-in-memory")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(store.isMemoryOnly());
        QCOMPARE(runTask(store.read("auth_token")), SecureStoreResult::done("held-in-memory"));
        // Nobody waits again for a key store that let a call pass its bound.
        clock.restart();
        QCOMPARE(runTask(store.write("other", "x")).outcome(),
                 SecureStoreResult::Outcome::unanswered);
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log.count(silentMessage), 1);
        QVERIFY(!log.contains(fallbackMessage));
        QVERIFY(!log.contains("held-in-memory"));
        QVERIFY(!preferences.fileContent().contains("held-in-memory"));
    }
};

TAMSEL_TEST(KeychainSecureStoreTest)
#include "keychain_secure_store_test.moc"
