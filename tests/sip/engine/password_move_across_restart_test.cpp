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
#include "utils/keychain_secure_store.h"
#include "utils/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;

namespace {
const QString secret = QStringLiteral("Moved-At-Restart-Secret");
} // namespace

// Runs inside tests/support/with_keyring.sh, a private session bus with an unlocked keyring. At
// the first start the key store stays silent past its bound: the passwords found in the
// preferences are used but stay there. At the next start it answers: they move into it, leave
// the preferences, and the account registers with kamailio.
class PasswordMoveAcrossRestartTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(KeyringSession::isServing(), KeyringSession::notServing);
        _server = std::make_unique<KamailioServer>(QList<KamailioServer::User>{{"erin", secret}});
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
};

TAMSEL_TEST(PasswordMoveAcrossRestartTest)
#include "password_move_across_restart_test.moc"
