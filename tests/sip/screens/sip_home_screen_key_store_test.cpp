#include "phone_fixture.h"
#include "support/test_registry.h"

#include "sip/accounts/account_repository.h"
#include "sip/screens/sip_home_screen.h"

#include <QLabel>
#include <QTest>

using namespace PhoneTest;

// The phone screen when the key store does not answer for an account's password.
class SIPHomeScreenKeyStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Registering with the empty password in its place would read as a wrong password: the
    // account is not registered, the status says why, and its password waits in the key store
    // for a run in which the key store answers.
    void anAccountWhosePasswordCannotBeReadIsNotRegistered()
    {
        PhoneFixture f;
        f.store({account("a1", "本社 代表")}, "a1");
        f.secrets->setMode(MemorySecureStore::Mode::memoryOnly); // it stopped answering
        QVERIFY(f.start());
        QCOMPARE(f.engine.count("initialize"), 0);
        QCOMPARE(f.engine.count("register"), 0);
        QCOMPARE(toString(f.screen->regState()), toString(RegistrationState::failed));
        const QString reason =
                QStringLiteral("鍵ストアが応答しないため、パスワードを読み込めません");
        QCOMPARE(f.screen->regFailReason(), reason);
        QVERIFY(f.log.contains("AccountRepository.loadAll: 鍵ストアが応答しないため、パスワードを"
                               "読み込めない id=a1"));
        QTRY_COMPARE(f.screen->activeAccountLabel(), QStringLiteral("本社 代表"));
        QCOMPARE(f.screen->findChild<QLabel *>("RegistrationStatus")->text(),
                 QStringLiteral("鍵ストア応答なし")); // not 認証失敗: the password is not wrong
        QVERIFY(!f.screenshot("sip_home_screen_key_store_silent").isEmpty());

        // A save meanwhile (another account added) leaves the unread password where it is.
        QList<SipAccount> accounts = runTask(AccountRepository::loadAll());
        accounts.append(account("b2", "支店"));
        runTask(AccountRepository::saveAll(accounts));
        QCOMPARE(f.secrets->values().value(AccountRepository::passwordKeyFor("a1")),
                 QStringLiteral("pw-a1"));

        // A key store that answers (as at the next start): it registers with its own password.
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        f.network->report({"none"});
        f.network->report({"wifi"});
        QVERIFY(f.waitForCount("register", 1));
        QCOMPARE(f.engine.invocationsOf("register").first().arguments.value("password"),
                 QStringLiteral("pw-a1"));
    }
};

TAMSEL_TEST(SIPHomeScreenKeyStoreTest)
#include "sip_home_screen_key_store_test.moc"
