#include "support/kamailio_account.h"
#include "support/scripted_key_store.h"
#include "support/started_app_fixture.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "utils/preferences_store.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString tokenKey = QStringLiteral("hub_auth_token");
// The key store's bound on an answer in these runs (the app's is 10 s).
constexpr auto bound = 1000ms;
// How soon after the key store's next answer the line registers at the latest.
constexpr int registeredWithinMs = 5000;

} // namespace

// The app as users start it, with the real engine against kamailio, over a login and a TCP
// account an earlier run stored, and a key store whose first read of the token fails once (it
// refuses, or its own timeout passes) and which then answers as a healthy one does: the
// login, unknown meanwhile, is read again when the key store next answers anything, and the
// TCP line registers within 5 s of that answer.
class KeyStoreAnswersEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedKeyStore> _keyStore;

private Q_SLOTS:
    void initTestCase()
    {
        startRegistrar({{"alice", "alicepw"}});
        startHub();
    }

    void init()
    {
        prepareHome();
        _keyStore = std::make_unique<ScriptedKeyStore>();
        _keyStore->install(bound);
    }

    void cleanup()
    {
        resetApp();
        SecureStore::setInstance(nullptr);
        _keyStore.reset();
    }

    void aTokenReadThatFailedOnceRegistersOnceTheKeyStoreAnswers_data()
    {
        QTest::addColumn<bool>("timedOut"); // else refused
        QTest::newRow("refused once") << false;
        QTest::newRow("timed out once") << true;
    }

    void aTokenReadThatFailedOnceRegistersOnceTheKeyStoreAnswers()
    {
        QFETCH(bool, timedOut);
        const SipAccount alice = aliceAtKamailio(*_server, "TCP");
        storeAccounts({alice}, alice.id());
        PreferencesStore::setBool("hub_login_stored", true);
        PreferencesStore::setInt("auth_user_id", 8);
        PreferencesStore::setString("auth_user_name", "佐藤");
        _keyStore->setValue(tokenKey, "tok-8");
        _keyStore->script(ScriptedKeyStore::Operation::read, tokenKey,
                          timedOut ? ScriptedKeyStore::Fault::timeOut
                                   : ScriptedKeyStore::Fault::refuse,
                          300ms, 0, 1);
        // The first call the key store carries out after the failed read: its answer comes at
        // once.
        QElapsedTimer sinceAnswer;
        _keyStore->setCallHook([&] {
            const QStringList calls = _keyStore->operations();
            if (!sinceAnswer.isValid() && calls.contains("read:" + tokenKey))
                sinceAnswer.start();
        });
        const qsizetype registersBefore = _server->registersOf("alice").size();
        startApp();
        QTRY_VERIFY_WITH_TIMEOUT(sinceAnswer.isValid(), 10000);
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return StartedApp::registered()
                            && _server->registersOf("alice").size() > registersBefore;
                },
                registeredWithinMs + 1000));
        const qint64 afterMs = sinceAnswer.elapsed();
        qInfo().noquote() << "registered" << afterMs << "ms after the key store's next answer";
        QVERIFY2(afterMs < registeredWithinMs, qPrintable(QString::number(afterMs)));
        QVERIFY(AuthService::isAuthenticated());
        QVERIFY(_keyStore->operations().count("read:" + tokenKey) >= 2);
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(alice.id()));
        _keyStore->setCallHook({});
    }
};

TAMSEL_TEST(KeyStoreAnswersEndToEndTest)
#include "key_store_answers_end_to_end_test.moc"
