#include "phone_fixture.h"
#include "support/app_message_probe.h"
#include "support/test_registry.h"

#include "sip/accounts/account_repository.h"
#include "sip/call_history_repository.h"
#include "sip/screens/incoming_call_overlay.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/preferences_store.h"

#include <QLabel>
#include <QTest>

using namespace PhoneTest;

// The phone screen when what it stores cannot be read or written: the key store does not answer
// for an account's password, the preferences cannot be written.
class SIPHomeScreenStorageTest : public QObject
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

    // Every way a password can be unknown keeps the account from registering with an empty
    // one, and the status says which.
    void anAccountWhosePasswordIsNotKnownSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no entry") << "missing"
                                  << "パスワード未保存"
                                  << "パスワードが保存されていません。アカウントを編集して"
                                     "パスワードを入力してください";
        QTest::newRow("read refused") << "refused"
                                      << "鍵ストア拒否"
                                      << "鍵ストアがパスワードの読み込みを拒否しました。"
                                         "アカウントを編集してパスワードを入力してください";
        QTest::newRow("read unanswered") << "unanswered"
                                         << "鍵ストア応答なし"
                                         << "鍵ストアが応答しないため、パスワードを読み込めません";
        QTest::newRow("save not completed") << "unsettled"
                                            << "パスワード要確認"
                                            << "パスワードの保存が完了していません。アカウントを"
                                               "編集してパスワードを入力してください";
    }

    void anAccountWhosePasswordIsNotKnownSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, chip);
        QFETCH(QString, reason);
        PhoneFixture f;
        f.store({account("a1", "本社 代表")}, "a1");
        // The next start: a key store holding what was stored.
        auto restarted = std::make_unique<MemorySecureStore>();
        const QHash<QString, QString> stored = f.secrets->values();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            restarted->setValue(it.key(), it.value());
        f.secrets = restarted.get();
        SecureStore::setInstance(std::move(restarted));
        const QString key = AccountRepository::passwordKeyFor("a1");
        if (fault == "missing")
            runTask(f.secrets->remove(key));
        else if (fault == "unsettled")
            PreferencesStore::setStringList("sip_key_store_pending_v1", {"a1"});
        else
            f.secrets->answer("read", key,
                              fault == "refused" ? MemorySecureStore::Failure::refused
                                                 : MemorySecureStore::Failure::unanswered);
        QVERIFY(f.start());
        QTRY_COMPARE(f.screen->regFailReason(), reason);
        QCOMPARE(f.engine.count("register"), 0);
        QCOMPARE(f.screen->findChild<QLabel *>("RegistrationStatus")->text(), chip);
        if (fault == "unsettled")
            QVERIFY(!f.screenshot("sip_home_screen_password_unsettled").isEmpty());
    }

    // A call that cannot be stored in the history is said so on the screen, not just logged as
    // an uncaught error; the call itself goes on. While it rings its overlay covers the window
    // (banners included), so the banner waits for the overlay to go, and then for the banner of
    // the call's own end: the user sees both, the missed call first.
    void aCallTheHistoryCannotStoreIsShownOnceTheOverlayHasGone_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("missed") << false;
        QTest::newRow("answered") << true;
    }

    void aCallTheHistoryCannotStoreIsShownOnceTheOverlayHasGone()
    {
        QFETCH(bool, answered);
        PhoneFixture f;
        QVERIFY(f.start());
        IncomingCallOverlay overlay(f.host.get()); // as the application root stacks it
        overlay.setGeometry(f.host->rect());
        f.preferences.blockWrites();
        f.engine.emitEvent(incomingEvent("\"山田 花子\" <sip:0312345678@pbx.example.jp>;tag=ab"));
        QVERIFY(f.screen->incomingRinging());
        QTRY_VERIFY(f.log.contains("CallHistory: 通話履歴を保存できませんでした"));
        QTRY_VERIFY(overlay.isVisible());
        QTest::qWait(300);                      // a banner would have slid in by now
        QCOMPARE(shownAppMessage(), QString()); // nothing shown under the overlay
        QVERIFY(f.screen->incomingRinging());

        const QString notStored =
                QStringLiteral("通話履歴を保存できませんでした: 設定ファイルに書き込めません"
                               "でした。空き容量と設定フォルダの権限を確認してください。");
        if (answered) {
            f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
            QTRY_VERIFY(!overlay.isVisible());
            QTRY_COMPARE(shownAppMessage(), notStored);
        } else {
            f.engine.emitEvent(callEvent("FAILED", "Request Terminated"));
            QTRY_VERIFY(!overlay.isVisible());
            QTRY_COMPARE(shownAppMessage(), QStringLiteral("不在着信"));
            QTest::mouseClick(currentAppMessage(), Qt::LeftButton); // read, tapped away
            QTRY_COMPARE(shownAppMessage(), notStored);
        }
        QVERIFY(!f.log.contains("Uncaught zone error"));
        QTest::qWait(300); // the banner slides in over 220 ms
        QVERIFY(!f.screenshot(answered ? "sip_home_screen_history_not_stored_in_call"
                                       : "sip_home_screen_history_not_stored_after_missed")
                         .isEmpty());
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
    }
};

TAMSEL_TEST(SIPHomeScreenStorageTest)
#include "sip_home_screen_storage_test.moc"
