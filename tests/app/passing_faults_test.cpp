#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/fake_hub.h"
#include "support/hub_account_fixture.h"
#include "support/pushed_account_record.h"
#include "support/screenshot.h"
#include "support/scripted_connectivity_source.h"
#include "support/scripted_key_store.h"
#include "support/scripted_sip_engine.h"
#include "support/started_app.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_quit.h"
#include "app/app_startup.h"
#include "app/promised_logout.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "auth/logout_incomplete_error.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_otp_screen.h"
#include "chat/services/unsettled_send_store.h"
#include "chat/services/unsettled_sends.h"
#include "sip/accounts/account_repository.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/sync/sip_account_sync_api.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/quit_holds.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Fault = ScriptedKeyStore::Fault;
using Operation = ScriptedKeyStore::Operation;

// The key store's bound on an answer in these runs (the app's is 10 s), and how late a late
// answer comes.
constexpr auto bound = 1000ms;
constexpr auto slowWrite = 600ms; // within the bound, as 1.5 s is within 10 s
const QString tokenKey = QStringLiteral("hub_auth_token");

const QString personalPath = QStringLiteral("/api/me/sip-accounts/personal");
const QString createPath = QStringLiteral("/api/me/sip-accounts");

SipAccount account(const QString &id, const QString &label, const QString &user,
                   const QString &transport = QStringLiteral("UDP"))
{
    return SipAccount(SipAccount::Fields{.id = id,
                                         .label = label,
                                         .server = "pbx.example.jp",
                                         .sipUri = "sip:" + user + "@pbx.example.jp",
                                         .password = "pw-" + id,
                                         .transport = transport});
}

QString passwordKey(const QString &id)
{
    return AccountRepository::passwordKeyFor(id);
}

// The stored list as "id|origin|syncId" per account.
QStringList storedList()
{
    QStringList accounts;
    const QString text = PreferencesStore::getString("sip_accounts_v2").value_or("[]");
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject entry = value.toObject();
        accounts.append(entry.value("id").toString() + "|" + entry.value("origin").toString("local")
                        + "|" + entry.value("syncId").toString("-"));
    }
    return accounts;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A picture of the widget once the layouts its last changes asked for have settled (some take
// more than one turn of the event loop).
QString shot(QWidget *widget, const QString &name)
{
    QTest::qWait(100);
    return saveScreenshot(widget, name);
}

} // namespace

// The app as a user starts it (its real store, login and sync; the scripted engine in place of
// the real one, which adds nothing here: what counts is what reaches it) against a key store
// that refuses, withholds or delays chosen calls and a hub that answers late. Each row ends
// with a restart whose key store answers, and what the key store and the preferences hold then
// is compared with what they should hold: a fault that passed has left nothing of itself, and
// what was unknown was found out, not guessed.
class PassingFaultsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _home;
    FakeHub _hub;
    std::unique_ptr<ScriptedKeyStore> _keyStore;
    ScriptedSipEngine *_engine = nullptr;
    QJsonArray _hubRecords;

    // What an earlier run left: the accounts with their passwords, the active one, and the
    // login of user 7 when `loggedIn`.
    void storeEarlierRun(const QList<SipAccount> &accounts, const QString &activeId, bool loggedIn,
                         bool syncOn = false)
    {
        QVERIFY(PreferencesStore::open().ok);
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(activeId));
        if (syncOn)
            AccountRepository::saveSyncEnabled(true);
        if (loggedIn) {
            PreferencesStore::setBool("hub_login_stored", true);
            PreferencesStore::setInt("auth_user_id", 7);
            PreferencesStore::setString("auth_user_name", "山田");
            _keyStore->setValue(tokenKey, "tok-7");
        }
        DebugLogger::instance().waitForPendingWrites();
    }

    // A start of the app over what is stored, with the key store as scripted.
    void start()
    {
        _engine = &ScriptedSipEngine::installFresh();
        _keyStore->install(bound);
        QVERIFY(PreferencesStore::open().ok);
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QTRY_VERIFY(StartedApp::phone());
        QTRY_VERIFY(!AuthService::restoringLogin().value());
    }

    // The run ends as a quit ends it, once the work that holds the quit is done (its withheld
    // calls are never answered), and the app starts again over what it left, with a key store
    // and preferences that work.
    void restartHealthy()
    {
        QTRY_VERIFY2(QuitHolds::pending().isEmpty(), qPrintable(QuitHolds::pending().join(", ")));
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        AppWindow::reset();
        AuthService::resetForTest();
        DebugLogger::instance().waitForPendingWrites();
        PreferencesStore::setWriteHook({});
        PromisedLogout::resetForTest();
        _keyStore->clearScripts();
        _keyStore->dropWithheld();
        start();
    }

    // What a killed process leaves on disk: the preferences file and the key store as they
    // were when it died.
    struct LeftAtExit
    {
        QByteArray preferences;
        QHash<QString, QString> keyStore;
    };

    LeftAtExit leftAtExit() const
    {
        QFile file(PreferencesStore::filePath());
        return {file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                _keyStore->values()};
    }

    // The next start over what the killed process left, whatever its run did after it died.
    void restartOver(const LeftAtExit &left)
    {
        QSaveFile file(PreferencesStore::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(left.preferences);
        QVERIFY(file.commit());
        for (auto it = left.keyStore.cbegin(); it != left.keyStore.cend(); ++it)
            _keyStore->setValue(it.key(), it.value());
        restartHealthy();
    }

    bool registersUser(const QString &user) const
    {
        for (const auto &invocation : _engine->invocationsOf("register")) {
            if (invocation.arguments.value("username").toString() == user)
                return true;
        }
        return false;
    }

    QStringList pushedUsers() const
    {
        QStringList users;
        for (const FakeHub::Request &push : _hub.requestsTo("POST", createPath))
            users.append(push.json().value("credentials_username").toString() + ":"
                         + push.json().value("credentials_password").toString());
        return users;
    }

    // The account page, open over the phone.
    TamselAccountScreen *openAccountPage()
    {
        auto *page = new TamselAccountScreen();
        auto pushed = navigatorKey()->push(page);
        Q_UNUSED(pushed);
        return page;
    }

    static QLabel *pendingLine(QWidget *page)
    {
        return page->findChild<QLabel *>("logoutPendingLine");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_hub.start()); }

    void init()
    {
        _home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", _home->path().toUtf8());
        HubHttp::setBaseUrl(_hub.baseUrl());
        AppVariant::setCurrent(AppVariant::sip);
        SIPHomeScreen::useConnectivitySourceForTest(
                [] { return std::make_unique<ScriptedConnectivitySource>(); });
        SIPHomeScreen::setTimingForTest(0ms, 2000ms, 15000ms);
        _keyStore = std::make_unique<ScriptedKeyStore>();
        _keyStore->install(bound);
        _hub.reset();
        _hubRecords = QJsonArray();
        const auto empty =
                FakeHub::Response::json(200, QJsonObject{{"sip_accounts", QJsonArray()}});
        _hub.setDefault("GET", "/api/me/sip-accounts/tamsel-extension", empty);
        _hub.setDefault("GET", "/api/me/sip-accounts/org-distributed", empty);
        _hub.setResponder("GET", personalPath, [this](const FakeHub::Request &) {
            return FakeHub::Response::json(200, QJsonObject{{"sip_accounts", _hubRecords}});
        });
        _hub.setDefault("POST", "/api/auth/send-otp", FakeHub::Response::json(200, QJsonObject()));
    }

    void cleanup()
    {
        // As a quit does: the work in flight that holds it (a save) ends first.
        QTRY_VERIFY2(QuitHolds::pending().isEmpty(), qPrintable(QuitHolds::pending().join(", ")));
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        AppWindow::reset();
        AuthService::resetForTest();
        PreferencesStore::setWriteHook({});
        SipAccountSyncApi::setTransferTimeoutForTest(HubHttp::defaultTransferTimeout);
        SipAccountSyncApi::setChangeAnswerWaitForTest(HubHttp::changeAnswerWaitFromEnvironment());
        SIPHomeScreen::useConnectivitySourceForTest(nullptr);
        SIPHomeScreen::resetTimingForTest();
        DebugLogger::instance().waitForPendingWrites();
        PromisedLogout::resetForTest();
        // What the run still waits for ends with the key store's bound: within this row, over
        // this row's preferences, not in the next one's.
        _keyStore->dropWithheld();
        QTest::qWait(int((bound + 500ms).count()));
        _hub.reset();
        SecureStore::setInstance(nullptr);
        _keyStore.reset();
    }

    void rows_data()
    {
        QTest::addColumn<QString>("row");
        for (const char *row : {
                     "password read answered late at start",
                     "token read unanswered at start, TCP account active",
                     "token read refused at start, TCP account active",
                     "plain logout, token removal refused",
                     "plain logout, token removal unanswered",
                     "plain logout, token removal refused, folder full",
                     "plain logout, token removal unanswered, folder full",
                     "token write refused at login",
                     "quit during an add, slow writes",
                     "quit during a password change, slow writes",
                     "password unknown, sync on",
                     "a push the hub answers late",
                     "a push the hub stores before the connection breaks",
                     "a quit while a second push waits",
             })
            QTest::newRow(row) << row;
    }

    void rows()
    {
        QFETCH(QString, row);
        const SipAccount tcp = account("a", "会社", "100", "TCP");
        const SipAccount home = account("b", "自宅", "200");
        const SipAccount other = account("d", "実家", "400");
        // What the key store and the preferences hold after the healthy restart.
        QHash<QString, QString> keyStoreAfter;
        QStringList listAfter;

        if (row == "password read answered late at start") {
            // A keyring unlocked a moment after the app asked: the answer comes past the bound,
            // is used when it comes, and the key store is asked again as before.
            storeEarlierRun({home}, "b", false);
            _keyStore->script(Operation::read, passwordKey("b"), Fault::late, bound + 500ms, 0, 1);
            start();
            QTRY_VERIFY_WITH_TIMEOUT(registersUser("200"), 10000);
            QVERIFY(!AccountRepository::passwordProblem("b"));
            restartHealthy();
            QTRY_VERIFY(registersUser("200"));
            keyStoreAfter = {{passwordKey("b"), "pw-b"}};
            listAfter = {"b|local|-"};
        } else if (row.startsWith("token read")) {
            storeEarlierRun({tcp}, "a", true);
            if (row.contains("unanswered"))
                _keyStore->script(Operation::read, tokenKey, Fault::withhold);
            else
                _keyStore->script(Operation::read, tokenKey, Fault::refuse, 0ms, 0, 1);
            start();
            // Unknown, not logged out: the account stays chosen, waits, and says so.
            QVERIFY(AuthService::loginUnknown().value());
            QTRY_COMPARE(StartedApp::phone()->findChild<QLabel *>("LineNote")->text(),
                         QStringLiteral("会社 はログイン状態を確認できしだい接続します"));
            // Nor is the user asked to log in meanwhile.
            QVERIFY(!StartedApp::phone()->findChild<QWidget *>("LoginPromptBanner")->isVisible());
            if (row.contains("unanswered"))
                QVERIFY(!shot(AppStartup::root(), "phone-login-unknown").isEmpty());
            QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
            QVERIFY(!registersUser("100"));
            // The key store answers late, or (after a refusal) announces a change: a keyring
            // unlocked.
            if (row.contains("unanswered"))
                _keyStore->releaseWithheld();
            else
                _keyStore->announceChange();
            // Once the key store tells the login, the account registers.
            QTRY_VERIFY(AuthService::isAuthenticated());
            QTRY_VERIFY(registersUser("100"));
            QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
            restartHealthy();
            QTRY_VERIFY(registersUser("100"));
            QVERIFY(AuthService::isAuthenticated());
            QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
            QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(true));
            keyStoreAfter = {{tokenKey, "tok-7"}, {passwordKey("a"), "pw-a"}};
            listAfter = {"a|local|-"};
        } else if (row.startsWith("plain logout")) {
            storeEarlierRun({home}, "b", true);
            start();
            QVERIFY(AuthService::isAuthenticated());
            // A message of user 7 the hub has not confirmed: the logout forgets it.
            UnsettledSends &sends = UnsettledSends::instance();
            UnsettledSends::Send unsent;
            unsent.userId = 7;
            unsent.roomId = 12;
            Message::Fields message;
            message.userId = 7;
            message.content = QStringLiteral("見積書を送ります");
            message.sendStatus = MessageSendStatus::unconfirmed;
            message.localSendId = sends.nextLocalId();
            unsent.shown = Message(std::move(message));
            sends.add(unsent);
            QCOMPARE(UnsettledSendStore::load().size(), 1);
            const bool full = row.endsWith("folder full");
            const bool unanswered = row.contains("unanswered");
            _keyStore->script(Operation::remove, tokenKey,
                              unanswered ? Fault::withhold : Fault::refuse);
            if (full)
                PreferencesStore::setWriteHook([](QSaveFile &, const QByteArray &) { return -1; });
            TamselAccountScreen *page = openAccountPage();
            QToolButton *logout = nullptr;
            QTRY_VERIFY((logout = page->findChild<QToolButton *>("logoutButton")));
            logout->click();
            QTRY_VERIFY(openAppDialog(AppStartup::root()));
            QVERIFY(pressAppDialogButton(AppStartup::root(), "ログアウト"));
            if (unanswered) {
                // Under way while the key store takes its bound: the page says so.
                QTRY_COMPARE(logout->text(), QStringLiteral("ログアウト中…"));
                QVERIFY(!logout->isEnabled());
                QVERIFY(!shot(AppStartup::root(), "account-logout-busy").isEmpty());
            }
            QTRY_COMPARE(shownAppMessage(),
                         LogoutIncompleteError::message(
                                 full ? LogoutIncompleteError::Left::tokenThisRunOnly
                                      : LogoutIncompleteError::Left::tokenUntilKeyStoreAnswers));
            QVERIFY(!AuthService::isAuthenticated());
            // Nothing of the user's unsent message stays for whoever logs in next.
            QVERIFY(UnsettledSendStore::load().isEmpty());
            QTRY_VERIFY(pendingLine(page)->isVisible());
            QCOMPARE(pendingLine(page)->text(),
                     QStringLiteral("ログアウト処理中（鍵ストアの応答待ち）"));
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!shot(AppStartup::root(),
                          full ? "account-logout-pending-full" : "account-logout-pending")
                             .isEmpty());
            QVERIFY(_keyStore->contains(tokenKey));

            // The key store answers (a keyring unlocked): the token goes.
            _keyStore->clearScripts();
            if (unanswered)
                _keyStore->releaseWithheld();
            else
                _keyStore->announceChange();
            QTRY_VERIFY(!_keyStore->contains(tokenKey));
            QTRY_VERIFY(!AuthService::tokenRemovalPending().value());
            QTRY_VERIFY(!pendingLine(page)->isVisible());
            restartHealthy();
            QVERIFY(!AuthService::isAuthenticated());
            QVERIFY(!AuthService::loginUnknown().value());
            for (const char *key : {"auth_user_id", "auth_user_name", "hub_token_removal_pending"})
                QVERIFY2(!PreferencesStore::contains(key), key);
            keyStoreAfter = {{passwordKey("b"), "pw-b"}};
            listAfter = {"b|local|-"};
        } else if (row == "token write refused at login") {
            storeEarlierRun({home}, "b", false);
            _keyStore->script(Operation::write, tokenKey, Fault::refuse);
            start();
            auto *otp = new UserOtpScreen(QStringLiteral("a@example.test"));
            auto pushed = navigatorKey()->push(otp);
            Q_UNUSED(pushed);
            _hub.enqueue("POST", "/api/auth/verify-otp",
                         FakeHub::Response::json(200, loginBody(7)));
            QTest::keyClicks(otp->findChild<QLineEdit *>("OtpCodeField"), "123456");
            otp->findChild<QPushButton *>("OtpLoginButton")->click();
            // Logged in for the run, and told that the key store has not kept it.
            QTRY_COMPARE(shownAppMessage(), AuthService::tokenWritePendingText());
            QVERIFY(AuthService::isAuthenticated());
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!shot(AppStartup::root(), "login-token-not-stored").isEmpty());
            QVERIFY(!_keyStore->contains(tokenKey));
            // The account page says what waits.
            TamselAccountScreen *page = openAccountPage();
            QTRY_VERIFY(pendingLine(page) && pendingLine(page)->isVisible());
            QCOMPARE(pendingLine(page)->text(),
                     QStringLiteral("ログイン情報の保存待ち（鍵ストアの応答待ち）"));
            QVERIFY(!shot(AppStartup::root(), "account-login-write-pending").isEmpty());
            // The run ends before the key store takes it: the next start says why nobody is
            // logged in.
            restartHealthy();
            QVERIFY(!AuthService::isAuthenticated());
            QTRY_COMPARE(shownAppMessage(), AuthService::unsavedLoginText());
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!shot(AppStartup::root(), "start-after-unsaved-login").isEmpty());
            QVERIFY(!PreferencesStore::contains("hub_token_write_pending"));
            keyStoreAfter = {{passwordKey("b"), "pw-b"}};
            listAfter = {"b|local|-"};
        } else if (row.startsWith("quit during")) {
            storeEarlierRun({home}, "b", false);
            start();
            _keyStore->setDelay(Operation::write, slowWrite);
            QList<SipAccount> saved;
            if (row.contains("add")) {
                saved = {home, other};
            } else {
                SipAccount::Changes changes;
                changes.password = QStringLiteral("pw-b-new");
                saved = {home.copyWith(changes)};
            }
            runUnawaited(AccountRepository::saveAll(saved));
            QTRY_COMPARE(_keyStore->unansweredCount(), 1); // its write is in flight
            // SIGTERM: the quit's wind-down, then the process is gone.
            runTask(AppQuit::windDown(), 15000);
            const LeftAtExit left = leftAtExit();
            QTest::qWait(2 * slowWrite.count()); // nothing the run did after this counts
            restartOver(left);
            const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
            QCOMPARE(loaded.size(), saved.size());
            for (const SipAccount &account : loaded)
                QVERIFY2(!AccountRepository::passwordProblem(account.id()),
                         qPrintable(account.label()));
            if (row.contains("add")) {
                keyStoreAfter = {{passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}};
                listAfter = {"b|local|-", "d|local|-"};
            } else {
                keyStoreAfter = {{passwordKey("b"), "pw-b-new"}};
                listAfter = {"b|local|-"};
            }
            QTRY_VERIFY(registersUser("200"));
        } else if (row == "password unknown, sync on") {
            storeEarlierRun({home, other}, "b", true, true);
            _keyStore->script(Operation::read, passwordKey("b"), Fault::refuse);
            int pushes = 0;
            _hub.setResponder("POST", createPath, [&](const FakeHub::Request &push) {
                const QJsonObject record =
                        pushedAccountRecord(push, "s-" + QString::number(++pushes));
                _hubRecords.append(record);
                return FakeHub::Response::json(201, QJsonObject{{"sip_account", record}});
            });
            start();
            QTRY_COMPARE(pushedUsers(), QStringList({"400:pw-d"}));
            QTest::qWait(500);
            QCOMPARE(pushedUsers(), QStringList({"400:pw-d"})); // nothing for 自宅, not even ""
            // Known again at the next start: it goes, with its password.
            restartHealthy();
            QTRY_COMPARE(pushedUsers(), QStringList({"400:pw-d", "200:pw-b"}));
            keyStoreAfter = {
                    {tokenKey, "tok-7"}, {passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}};
            listAfter = {"d|hub|s-1", "b|hub|s-2"}; // in the hub's order
            QTRY_COMPARE(storedList(), listAfter);
        } else if (row.startsWith("a push the hub")) {
            storeEarlierRun({home}, "b", true, true);
            // Far shorter than the hub's time: a push is not cut while the hub handles it.
            SipAccountSyncApi::setTransferTimeoutForTest(500ms);
            const bool breaks = row.contains("breaks");
            int pushes = 0;
            _hub.setResponder("POST", createPath, [&, breaks](const FakeHub::Request &push) {
                const QJsonObject record =
                        pushedAccountRecord(push, "s-" + QString::number(++pushes));
                if (breaks) {
                    // Stored, and the answer lost with the connection.
                    _hubRecords.append(record);
                    return FakeHub::Response::drop().withDelay(300);
                }
                // Stored after a while, and answered later still.
                QTimer::singleShot(1000ms, this, [this, record] { _hubRecords.append(record); });
                return FakeHub::Response::json(201, QJsonObject{{"sip_account", record}})
                        .withDelay(1500);
            });
            start();
            if (breaks) {
                QTRY_VERIFY(StartedApp::logText().contains("personal push: outcome unknown"));
                QCOMPARE(storedList(), QStringList({"b|local|-"}));
                QVERIFY(PreferencesStore::contains("sip_sync_unconfirmed_pushes_v2"));
            } else {
                // The late answer is the outcome: the account is the hub's record at once.
                QTRY_COMPARE(storedList(), QStringList({"b|hub|s-1"}));
                QVERIFY(!StartedApp::logText().contains("personal push: outcome unknown"));
            }
            QCOMPARE(_hubRecords.size(), 1);
            restartHealthy();
            QTRY_COMPARE(storedList(), QStringList({"b|hub|s-1"}));
            QTRY_VERIFY(!PreferencesStore::contains("sip_sync_unconfirmed_pushes_v2"));
            QCOMPARE(_hub.requestsTo("POST", createPath).size(), 1);
            QCOMPARE(_hubRecords.size(), 1);
            keyStoreAfter = {{tokenKey, "tok-7"}, {passwordKey("b"), "pw-b"}};
            listAfter = {"b|hub|s-1"};
        } else if (row == "a quit while a second push waits") {
            storeEarlierRun({home, other}, "b", true, true);
            // The first push is answered; the second is stored and never answered, and would
            // end unknown only after the quit.
            SipAccountSyncApi::setChangeAnswerWaitForTest(12s);
            int pushes = 0;
            _hub.setResponder("POST", createPath, [&](const FakeHub::Request &push) {
                const QJsonObject record =
                        pushedAccountRecord(push, "s-" + QString::number(++pushes));
                _hubRecords.append(record);
                return pushes == 1
                        ? FakeHub::Response::json(201, QJsonObject{{"sip_account", record}})
                        : FakeHub::Response::silence();
            });
            start();
            QTRY_COMPARE(_hub.requestsTo("POST", createPath).size(), 2);
            // The first is the hub's record in the store at once, while the run still waits.
            QTRY_COMPARE(sorted(storedList()), QStringList({"b|local|-", "d|hub|s-1"}));
            // SIGTERM: the quit waits its 10 s for the push, then the process is gone.
            QElapsedTimer quitting;
            quitting.start();
            runTask(AppQuit::windDown(), 15000);
            QVERIFY2(quitting.elapsed() < AppQuit::holdBound.count() + 1500,
                     qPrintable(QString::number(quitting.elapsed())));
            const LeftAtExit left = leftAtExit();
            // Nothing the run did after the quit counts: its push ends unknown later.
            QTRY_VERIFY_WITH_TIMEOUT(QuitHolds::pending().isEmpty(), 10000);
            restartOver(left);
            // The next start pushes neither again: the first has its sync id, the second is
            // found in the hub's list.
            QTRY_COMPARE(sorted(storedList()), QStringList({"b|hub|s-2", "d|hub|s-1"}));
            QCOMPARE(_hub.requestsTo("POST", createPath).size(), 2);
            QCOMPARE(_hubRecords.size(), 2);
            keyStoreAfter = {
                    {tokenKey, "tok-7"}, {passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}};
            listAfter = storedList();
        } else {
            QFAIL("unknown row");
        }

        QCOMPARE(_keyStore->values(), keyStoreAfter);
        QCOMPARE(storedList(), listAfter);
        // Nothing is left pending: no journal, no removal or write waiting.
        for (const char *key :
             {"sip_key_store_pending_v1", "sip_key_store_under_way_v1", "hub_token_removal_pending",
              "hub_token_write_pending", "sip_sync_unconfirmed_pushes_v2"})
            QVERIFY2(!PreferencesStore::contains(key), key);
        for (const QString &secret : keyStoreAfter)
            QVERIFY2(!StartedApp::logText().contains(secret) || secret.startsWith("tok-"),
                     qPrintable(secret));
    }
};

TAMSEL_TEST(PassingFaultsTest)
#include "passing_faults_test.moc"
