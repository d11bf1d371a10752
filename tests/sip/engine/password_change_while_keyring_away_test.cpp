#include "engine_test_helpers.h"

#include "support/kamailio_server.h"
#include "support/keyring_session.h"
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/test_registry.h"

#include "sip/accounts/account_repository.h"
#include "utils/key_store_journal.h"
#include "utils/keychain_secure_store.h"
#include "utils/preferences_store.h"
#include "utils/unawaited.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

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

// Runs inside tests/support/with_keyring.sh, a private session bus with an unlocked keyring. A
// password changed while the keyring is away (stopped in the middle of the save, so that the
// write gets no answer within the bound) or after it restarted (the run's session went with the
// old daemon): the new password is written once the keyring answers again, the keyring's own
// tool shows it, and the next start registers with it at kamailio.
class PasswordChangeWhileKeyringAwayTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(KeyringSession::isServing(), KeyringSession::notServing);
        _server =
                std::make_unique<KamailioServer>(QList<KamailioServer::User>{{"frank", newSecret}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void cleanupTestCase()
    {
        _server.reset();
        SecureStore::setInstance(nullptr);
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

TAMSEL_TEST(PasswordChangeWhileKeyringAwayTest)
#include "password_change_while_keyring_away_test.moc"
