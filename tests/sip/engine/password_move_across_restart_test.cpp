#include "engine_test_helpers.h"

#include "support/kamailio_server.h"
#include "support/keyring_session.h"
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/secure_store_result_text.h"
#include "support/test_registry.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/sip_client.h"
#include "utils/key_store_journal.h"
#include "utils/keychain_secure_store.h"
#include "utils/preferences_store.h"
#include "utils/unawaited.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

const QString secret = QStringLiteral("Moved-At-Restart-Secret");
const QString oldSecret = QStringLiteral("Old-Keyring-Secret");
const QString newSecret = QStringLiteral("New-Keyring-Secret");

// What the keyring holds for the key, as the desktop's own tool finds it.
QString secretToolLookup(const QString &service, const QString &key)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
                key});
    if (!tool.waitForFinished(10000))
        return QStringLiteral("(secret-tool did not answer)");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

// Runs inside tests/support/with_keyring.sh, a private session bus with an unlocked keyring. At
// the first start the key store stays silent past its bound: the passwords found in the
// preferences are used but stay there. At the next start it answers: they move into it, leave
// the preferences, and the account registers with kamailio. A password changed while the
// keyring is away (stopped in the middle of the save, so that the write gets no answer within
// the bound) or after it restarted (the run's session went with the old daemon) is written
// once the keyring answers again, the keyring's own tool shows it, and the next start registers
// with it.
class PasswordMoveAcrossRestartTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(KeyringSession::isServing(), KeyringSession::notServing);
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"erin", secret}, {"frank", newSecret}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase()
    {
        _server.reset();
        SecureStore::setInstance(nullptr);
    }

    void passwordsMoveAtTheNextStartAndRegister_data()
    {
        QTest::addColumn<bool>("legacy"); // the legacy settings, else an entry of the list
        QTest::newRow("legacy settings") << true;
        QTest::newRow("a password left in the list") << false;
    }

    void passwordsMoveAtTheNextStartAndRegister()
    {
        QFETCH(bool, legacy);
        PreferencesFixture preferences;
        LogCapture log;
        const QString service = QStringLiteral("tamsel-restart-test-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString server =
                KamailioServer::domain() + QLatin1Char(':') + QString::number(_server->sipPort());
        const QString sipUri = QStringLiteral("sip:erin@") + KamailioServer::domain();
        if (legacy) {
            PreferencesStore::setString("sip_ws_url", server);
            PreferencesStore::setString("sip_uri", sipUri);
            PreferencesStore::setString("sip_password", secret);
        } else {
            const QJsonObject entry{{"id", "inline-1"},
                                    {"label", "受付"},
                                    {"server", server},
                                    {"sipUri", sipUri},
                                    {"password", secret}};
            PreferencesStore::setString(
                    "sip_accounts_v2",
                    QString::fromUtf8(
                            QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact)));
        }

        {
            const KeyringSession::Pause pause;
            QVERIFY(pause.isPaused());
            SecureStore::setInstance(std::make_unique<KeychainSecureStore>(service, 300ms));
            const QList<SipAccount> firstRun = runTask(AccountRepository::loadAll());
            QCOMPARE(firstRun.size(), 1);
            QCOMPARE(firstRun.first().password(), secret);
        }
        if (legacy)
            QCOMPARE(PreferencesStore::getString("sip_password"), std::optional<QString>(secret));
        else
            QVERIFY(preferences.fileContent().contains(secret.toUtf8()));
        QVERIFY(log.contains("パスワードを設定ファイルに残す（次回起動時に移行）"));

        // The next start: the preferences read again from the file, a key store that answers.
        QVERIFY(PreferencesStore::openAt(preferences.path()).ok);
        SecureStore::setInstance(std::make_unique<KeychainSecureStore>(service));
        const QList<SipAccount> stored = runTask(AccountRepository::loadAll(), 30000);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().password(), secret);
        QVERIFY(!preferences.fileContent().contains(secret.toUtf8()));
        KeychainSecureStore reader(service);
        QCOMPARE(runTask(reader.read(AccountRepository::passwordKeyFor(stored.first().id()))),
                 SecureStoreResult::done(secret));

        const auto outcome = registerOnARealEngine(stored.first());
        QVERIFY2(outcome.has_value(), "no registration outcome");
        QCOMPARE(outcome->value("state").toString(), QStringLiteral("REGISTERED"));
        QCOMPARE(outcome->value("code").toInt(), 200);
        QVERIFY2(!log.text().contains(secret), "the password reached the log");
    }

    void theNewPasswordIsWrittenOnceTheKeyringIsBack_data()
    {
        QTest::addColumn<bool>("restarted"); // the daemon restarted, else it is stopped a while
        QTest::newRow("keyring stopped during the save") << false;
        QTest::newRow("keyring restarted before the save") << true;
    }

    void theNewPasswordIsWrittenOnceTheKeyringIsBack()
    {
        QFETCH(bool, restarted);
        PreferencesFixture preferences;
        LogCapture log;
        const QString service = QStringLiteral("tamsel-away-test-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces);
        SecureStore::setInstance(std::make_unique<KeychainSecureStore>(service, 500ms));
        // As the application does: what the key store left undone is asked again once it
        // answers.
        const QMetaObject::Connection retry =
                QObject::connect(&SecureStore::answersAgain(), &RevisionNotifier::changed,
                                 [] { runUnawaited(AccountRepository::retryPending()); });
        const auto disconnect = qScopeGuard([&retry] { QObject::disconnect(retry); });
        const SipAccount before = SipAccount::create(
                {.label = "受付",
                 .server = KamailioServer::domain() + ":" + QString::number(_server->sipPort()),
                 .sipUri = "sip:frank@" + KamailioServer::domain(),
                 .password = oldSecret});
        runTask(AccountRepository::saveAll({before}));
        const QString key = AccountRepository::passwordKeyFor(before.id());
        QCOMPARE(secretToolLookup(service, key), oldSecret);

        SipAccount::Changes changes;
        changes.password = newSecret;
        const SipAccount changed = before.copyWith(changes);
        if (restarted) {
            QString problem;
            QVERIFY2(KeyringSession::restartDaemon(&problem), qPrintable(problem));
            // The session is reopened and the write made once more in it.
            runTask(AccountRepository::saveAll({changed}), 30000);
            QVERIFY(!KeyStoreJournal::owed(key));
        } else {
            {
                const KeyringSession::Pause pause;
                QVERIFY(pause.isPaused());
                runTask(AccountRepository::saveAll({changed}), 30000);
                // Not taken within the bound: owed, and the run goes on with the new one.
                QVERIFY(KeyStoreJournal::owed(key));
                QCOMPARE(runTask(AccountRepository::loadAll()).first().password(), newSecret);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!KeyStoreJournal::owed(key), 30000);
        }
        QCOMPARE(secretToolLookup(service, key), newSecret);

        // The next start: the preferences read again, a new store over the keyring.
        QVERIFY(PreferencesStore::openAt(preferences.path()).ok);
        SecureStore::setInstance(std::make_unique<KeychainSecureStore>(service));
        const QList<SipAccount> stored = runTask(AccountRepository::loadAll(), 30000);
        QCOMPARE(stored.size(), 1);
        QVERIFY(!AccountRepository::passwordProblem(stored.first().id()));
        QCOMPARE(stored.first().password(), newSecret);
        const auto outcome = registerOnARealEngine(stored.first());
        QVERIFY2(outcome.has_value(), "no registration outcome");
        QCOMPARE(outcome->value("state").toString(), QStringLiteral("REGISTERED"));
        QVERIFY2(!log.text().contains(newSecret), "the password reached the log");
    }
};

TAMSEL_TEST(PasswordMoveAcrossRestartTest)
#include "password_move_across_restart_test.moc"
