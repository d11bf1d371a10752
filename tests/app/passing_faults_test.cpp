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
#include "kiosk/kiosk_flag.h"
#include "kiosk/kiosk_screen.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/kiosk_account.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sip_settings_screen.h"
#include "sip/sync/sip_account_sync_api.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/key_store_journal.h"
#include "utils/preferences_store.h"
#include "utils/quit_holds.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/closest_ancestor.h"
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
// A bound no row's withheld call reaches: a slow answer is one the app still waits for.
constexpr auto roomyBound = 60000ms;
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

SipAccount tcp()
{
    return account("a", "会社", "100", "TCP");
}

SipAccount home()
{
    return account("b", "自宅", "200");
}

SipAccount other()
{
    return account("d", "実家", "400");
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

SipAccount withPassword(const SipAccount &account, const QString &password)
{
    SipAccount::Changes changes;
    changes.password = password;
    return account.copyWith(changes);
}

// Notes whether the unlocked phone (a phone screen outside the kiosk's locked screen) was ever
// shown while it is in place.
class PhoneShownWatch : public QObject
{
public:
    PhoneShownWatch() { qApp->installEventFilter(this); }
    ~PhoneShownWatch() override { qApp->removeEventFilter(this); }
    bool seen() const { return _seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *phone = qobject_cast<SIPHomeScreen *>(watched);
        if (event->type() == QEvent::Show && phone && !closestAncestor<KioskScreen>(phone))
            _seen = true;
        return false;
    }

private:
    bool _seen = false;
};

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
    bool _kiosk = false; // the rows' starts show the kiosk screen, not the phone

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
    void start(std::chrono::milliseconds answerBound = bound)
    {
        _engine = &ScriptedSipEngine::installFresh();
        _keyStore->install(answerBound);
        QVERIFY(PreferencesStore::open().ok);
        KioskFlag::instance().resetForTest();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        if (_kiosk)
            QTRY_VERIFY(kioskShown());
        else
            QTRY_VERIFY(StartedApp::phone());
        QTRY_VERIFY(!AuthService::restoringLogin().value());
    }

    static bool kioskShown()
    {
        auto *kiosk = AppStartup::root() ? AppStartup::root()->findChild<KioskScreen *>() : nullptr;
        return kiosk && kiosk->isVisible();
    }

    // The run ends as a quit ends it, once the work that holds the quit is done (its withheld
    // calls are never answered), and the app starts again over what it left, with a key store
    // and preferences that work.
    void restartHealthy(const std::function<void()> &beforeStart = {})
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
        if (beforeStart)
            beforeStart();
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
        restartHealthy([&] {
            QSaveFile file(PreferencesStore::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(left.preferences);
            QVERIFY(file.commit());
            for (auto it = left.keyStore.cbegin(); it != left.keyStore.cend(); ++it)
                _keyStore->setValue(it.key(), it.value());
        });
    }

    bool registersWith(const QString &user, const QString &password) const
    {
        for (const auto &invocation : _engine->invocationsOf("register")) {
            if (invocation.arguments.value("username").toString() == user
                && invocation.arguments.value("password").toString() == password)
                return true;
        }
        return false;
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

    // What the key store and the preferences hold after a row's healthy restart.
    struct After
    {
        QHash<QString, QString> keyStore;
        QStringList list;
    };
    After _after;

    using Row = void (PassingFaultsTest::*)(const QString &row);
    // The rows, each run by the function of its fault.
    static const QList<std::pair<const char *, Row>> &table()
    {
        static const QList<std::pair<const char *, Row>> rows{
                {"password read answered late at start", &PassingFaultsTest::passwordReadLate},
                {"another account's password read slow at start",
                 &PassingFaultsTest::passwordReadSlow},
                {"the active account's password read slow at start",
                 &PassingFaultsTest::passwordReadSlow},
                {"token read unanswered at start, TCP account active",
                 &PassingFaultsTest::tokenReadFailed},
                {"token read refused at start until unlocked, TCP account active",
                 &PassingFaultsTest::tokenReadFailed},
                {"token read refused once at start, TCP account active",
                 &PassingFaultsTest::tokenReadFailed},
                {"token read timed out once at start, TCP account active",
                 &PassingFaultsTest::tokenReadFailed},
                {"plain logout, token removal refused", &PassingFaultsTest::tokenRemovalFailed},
                {"plain logout, token removal unanswered", &PassingFaultsTest::tokenRemovalFailed},
                {"plain logout, token removal refused, folder full",
                 &PassingFaultsTest::tokenRemovalFailed},
                {"plain logout, token removal unanswered, folder full",
                 &PassingFaultsTest::tokenRemovalFailed},
                {"logout killed at each step", &PassingFaultsTest::logoutKilled},
                {"token write refused at login", &PassingFaultsTest::tokenWriteRefused},
                {"quit during an add, slow writes", &PassingFaultsTest::quitDuringASave},
                {"quit during a password change, slow writes", &PassingFaultsTest::quitDuringASave},
                {"password change refused, then the collection changed",
                 &PassingFaultsTest::passwordChangeNotTaken},
                {"password change timed out, then another call answered",
                 &PassingFaultsTest::passwordChangeNotTaken},
                {"password change refused, the service back on the bus",
                 &PassingFaultsTest::passwordChangeNotTaken},
                {"password change after the key store restarted unseen",
                 &PassingFaultsTest::passwordChangeNotTaken},
                {"kiosk flag answered 1.5 s late", &PassingFaultsTest::kioskFlagLate},
                {"kiosk flag withheld until released", &PassingFaultsTest::kioskFlagLate},
                {"password unknown, sync on", &PassingFaultsTest::passwordUnknownSyncOn},
                {"a push the hub answers late", &PassingFaultsTest::pushAnsweredLate},
                {"a push the hub stores before the connection breaks",
                 &PassingFaultsTest::pushAnsweredLate},
                {"a quit while a second push waits", &PassingFaultsTest::quitWhileAPushWaits},
        };
        return rows;
    }

    // A keyring unlocked a moment after the app asked: the answer comes past the bound, is used
    // when it comes, and the key store is asked again as before.
    void passwordReadLate(const QString &)
    {
        storeEarlierRun({home()}, "b", false);
        _keyStore->script(Operation::read, passwordKey("b"), Fault::late, bound + 500ms, 0, 1);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(registersUser("200"), 10000);
        QVERIFY(!AccountRepository::passwordProblem("b"));
        restartHealthy();
        QTRY_VERIFY(registersUser("200"));
        _after = {{{passwordKey("b"), "pw-b"}}, {"b|local|-"}};
    }

    // One password read slow but within the key store's bound (withheld until released): the
    // active account registers once its own password is read, whatever another account's read
    // takes, and not before; the slow answer still takes effect.
    void passwordReadSlow(const QString &row)
    {
        storeEarlierRun({home(), other()}, "b", false);
        const bool ownRead = row.contains("active account's");
        const QString slowKey = passwordKey(ownRead ? "b" : "d");
        const QString quickKey = passwordKey(ownRead ? "d" : "b");
        _keyStore->script(Operation::read, slowKey, Fault::withhold, 0ms, 0, 1);
        start(roomyBound);
        if (ownRead) {
            QTRY_VERIFY(_keyStore->operations().contains("read:" + quickKey));
            QTRY_COMPARE(_keyStore->unansweredCount(), 1);
            QVERIFY(!registersUser("200"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(registersWith("200", "pw-b"), 10000);
            QVERIFY(_keyStore->operations().contains("read:" + slowKey));
            QCOMPARE(_keyStore->unansweredCount(), 1);
        }
        _keyStore->releaseWithheld();
        QTRY_VERIFY(registersWith("200", "pw-b"));
        const QList<SipAccount> accounts = runTask(AccountRepository::loadAll());
        QCOMPARE(accounts.size(), 2);
        for (const SipAccount &account : accounts) {
            QCOMPARE(account.password(), "pw-" + account.id());
            QVERIFY(!AccountRepository::passwordProblem(account.id()));
        }
        restartHealthy();
        QTRY_VERIFY(registersUser("200"));
        _after = {{{passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}},
                  {"b|local|-", "d|local|-"}};
    }

    // The token read fails at the start with a TCP account active: the login is unknown, not
    // out, until the key store answers (late, after an unlock, or any later call once it is
    // well again), and then the account registers.
    void tokenReadFailed(const QString &row)
    {
        storeEarlierRun({tcp()}, "a", true);
        const bool once = row.contains("once");
        if (row.contains("unanswered"))
            _keyStore->script(Operation::read, tokenKey, Fault::withhold);
        else if (row.contains("timed out"))
            _keyStore->script(Operation::read, tokenKey, Fault::timeOut, 200ms, 0, 1);
        else // a locked keyring: refused until it is unlocked, or once
            _keyStore->script(Operation::read, tokenKey, Fault::refuse, 0ms, 0, once ? 1 : -1);
        start();
        if (once) {
            // The next call the key store answers (the password's read) asks for it again.
            QTRY_VERIFY_WITH_TIMEOUT(AuthService::isAuthenticated(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(registersUser("100"), 5000);
            QVERIFY(_keyStore->operations().count("read:" + tokenKey) >= 2);
        } else {
            // Unknown, not logged out: the account stays chosen, waits, and says so.
            QVERIFY(AuthService::loginUnknown().value());
            QTRY_COMPARE(StartedApp::phone()->findChild<QLabel *>("LineNote")->text(),
                         QStringLiteral("会社 はログイン状態を確認できしだい接続します"));
            // Nor is the user asked to log in meanwhile.
            QVERIFY(!StartedApp::phone()->findChild<QWidget *>("LoginPromptBanner")->isVisible());
            if (row.contains("unanswered"))
                QVERIFY(!shot(AppStartup::root(), "phone-login-unknown").isEmpty());
            // The settings page opened meanwhile keeps the account chosen.
            QStringList switches;
            auto *settings = new SipSettingsScreen(
                    [&switches](std::optional<SipAccount> to) -> QCoro::Task<> {
                        switches.append(to ? to->id() : QStringLiteral("none"));
                        co_return;
                    });
            auto pushed = navigatorKey()->push(settings);
            Q_UNUSED(pushed);
            QTRY_COMPARE(StartedApp::cards(settings).size(), 1);
            runTask(AccountRepository::loadAll()); // a clearing would be stored by now
            QVERIFY(switches.isEmpty());
            navigatorKey()->popUntilFirst();
            QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
            QVERIFY(!registersUser("100"));
            // The key store answers late, or (after a refusal) announces a change: a keyring
            // unlocked.
            _keyStore->clearScripts();
            if (row.contains("unanswered"))
                _keyStore->releaseWithheld();
            else
                _keyStore->announceChange();
            // Once the key store tells the login, the account registers.
            QTRY_VERIFY(AuthService::isAuthenticated());
            QTRY_VERIFY_WITH_TIMEOUT(registersUser("100"), 5000);
        }
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
        restartHealthy();
        QTRY_VERIFY(registersUser("100"));
        QVERIFY(AuthService::isAuthenticated());
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(true));
        _after = {{{tokenKey, "tok-7"}, {passwordKey("a"), "pw-a"}}, {"a|local|-"}};
    }

    // A logout whose token removal the key store refuses or does not answer: nobody is logged
    // in, the page says what waits, and the token goes once the key store answers.
    void tokenRemovalFailed(const QString &row)
    {
        storeEarlierRun({home()}, "b", true);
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
            // Nobody is logged in from its start (the page, shown again meanwhile, says so), yet
            // it stays shown under way, and no login is offered over it.
            QTRY_COMPARE(page->findChild<QLabel *>("accountName")->text(),
                         QStringLiteral("ログインしていません"));
            QCOMPARE(logout->text(), QStringLiteral("ログアウト中…"));
            QVERIFY(logout->isVisible());
            QVERIFY(!page->findChild<QWidget *>("loginButton")->isVisible());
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
        _after = {{{passwordKey("b"), "pw-b"}}, {"b|local|-"}};
    }

    // A logout cut by a kill at each of its steps: after the intent is noted, before each call
    // to the key store, while the key store removes the token (it carries the removal out, the
    // app never hears), after each write of the preferences (the token removed, the identity
    // gone, the synced account purged). Every start over what a kill leaves carries the logout
    // to the end: nobody logged in, no identity in the preferences, no synced account, which
    // neither stays active nor registers.
    void logoutKilled(const QString &)
    {
        SipAccount::Changes fromTheHub;
        fromTheHub.origin = AccountOrigin::hub;
        fromTheHub.syncId = std::optional<QString>(QStringLiteral("s-1"));
        const SipAccount synced = account("h", "本社", "300").copyWith(fromTheHub);
        storeEarlierRun({home(), synced}, "h", true);
        PreferencesStore::setString("auth_user_email", "yamada@example.test");
        AccountRepository::saveSyncedUserId(7);
        start();
        QVERIFY(AuthService::isAuthenticated());
        QTRY_VERIFY(registersUser("300"));
        // The start's sync run has stored what it fetched (a run that stores across the logout's
        // purge is a race of the sync's own, not a kill).
        QTRY_VERIFY(PreferencesStore::contains("sip_sync_last_synced_at_v1"));

        struct Moment
        {
            QString when;
            QByteArray preferences;
            QHash<QString, QString> keyStore;
        };
        QList<Moment> moments;
        QList<qsizetype> calls; // per moment: the key-store call it comes before, or -1
        const auto file = [] {
            QFile stored(PreferencesStore::filePath());
            return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
        };
        const auto keysOf = [](const QByteArray &preferences) {
            const QStringList keys = QJsonDocument::fromJson(preferences).object().keys();
            return QSet<QString>(keys.cbegin(), keys.cend());
        };
        _keyStore->setCallHook([&] {
            moments.append({QString(), file(), _keyStore->values()});
            calls.append(_keyStore->operations().size());
        });
        PreferencesStore::setWriteHook([&](QSaveFile &saving, const QByteArray &content) {
            const qint64 written = saving.write(content);
            // Named by the keys the write adds and removes.
            const QSet<QString> before = keysOf(file());
            const QSet<QString> after = keysOf(content);
            QStringList change;
            for (const QString &key : after - before)
                change << "+" + key;
            for (const QString &key : before - after)
                change << "-" + key;
            if (change.isEmpty())
                change << "values";
            change.sort();
            moments.append({"after the preferences write " + change.join(' '), content,
                            _keyStore->values()});
            calls.append(-1);
            return written;
        });
        try {
            runTask(AuthService::logout());
        } catch (const LogoutIncompleteError &) {
            QFAIL("a healthy logout is complete");
        }
        _keyStore->setCallHook({});
        PreferencesStore::setWriteHook({});
        for (qsizetype at = 0; at < moments.size(); ++at) {
            if (calls.at(at) >= 0)
                moments[at].when = "before " + _keyStore->operations().value(calls.at(at));
        }
        // The token's removal, carried out by the key store, its answer never heard.
        for (qsizetype at = 0; at < moments.size(); ++at) {
            if (moments.at(at).when == "before remove:" + tokenKey) {
                Moment during = moments.at(at);
                during.when = "during the token removal";
                during.keyStore.remove(tokenKey);
                moments.insert(at + 1, during);
                break;
            }
        }
        QVERIFY2(moments.size() >= 5, qPrintable(QString::number(moments.size())));
        QVERIFY(moments.first().preferences.contains("hub_logout_under_way"));
        QVERIFY(std::any_of(moments.cbegin(), moments.cend(), [](const Moment &moment) {
            return moment.when == "during the token removal";
        }));
        QVERIFY(!moments.last().keyStore.contains(tokenKey));

        for (const Moment &moment : std::as_const(moments)) {
            const QByteArray keys =
                    QJsonDocument::fromJson(moment.preferences).object().keys().join(' ').toUtf8();
            restartHealthy([&] {
                QSaveFile back(PreferencesStore::filePath());
                QVERIFY(back.open(QIODevice::WriteOnly));
                back.write(moment.preferences);
                QVERIFY(back.commit());
                for (auto it = moment.keyStore.cbegin(); it != moment.keyStore.cend(); ++it)
                    _keyStore->setValue(it.key(), it.value());
            });
            const QByteArray when = moment.when.toUtf8();
            QTRY_VERIFY2(!AuthService::logoutUnderWay(), when.constData());
            QVERIFY2(!AuthService::isAuthenticated(), when.constData());
            QVERIFY2(!AuthService::loginUnknown().value(), when.constData());
            QTRY_VERIFY2(!_keyStore->contains(tokenKey), when.constData());
            for (const char *key :
                 {"auth_user_id", "auth_user_name", "auth_user_email", "sip_synced_user_id_v1"})
                QVERIFY2(!PreferencesStore::contains(key), (when + ": " + key).constData());
            QTRY_COMPARE(storedList(), QStringList({"b|local|-"}));
            QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("b"));
            QTRY_VERIFY2(registersUser("200"), when.constData());
            QVERIFY2(!registersUser("300"), when.constData());
            QTRY_VERIFY2(!_keyStore->contains(passwordKey("h")), when.constData());
        }
        _after = {{{passwordKey("b"), "pw-b"}}, {"b|local|-"}};
    }

    void tokenWriteRefused(const QString &)
    {
        storeEarlierRun({home()}, "b", false);
        _keyStore->script(Operation::write, tokenKey, Fault::refuse);
        start();
        auto *otp = new UserOtpScreen(QStringLiteral("a@example.test"));
        auto pushed = navigatorKey()->push(otp);
        Q_UNUSED(pushed);
        _hub.enqueue("POST", "/api/auth/verify-otp", FakeHub::Response::json(200, loginBody(7)));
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
        // The run ends before the key store takes it: the next start says why nobody is logged
        // in.
        restartHealthy();
        QVERIFY(!AuthService::isAuthenticated());
        QTRY_COMPARE(shownAppMessage(), AuthService::unsavedLoginText());
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!shot(AppStartup::root(), "start-after-unsaved-login").isEmpty());
        _after = {{{passwordKey("b"), "pw-b"}}, {"b|local|-"}};
    }

    void quitDuringASave(const QString &row)
    {
        storeEarlierRun({home()}, "b", false);
        start();
        _keyStore->setDelay(Operation::write, slowWrite);
        QList<SipAccount> saved;
        if (row.contains("add"))
            saved = {home(), other()};
        else
            saved = {withPassword(home(), "pw-b-new")};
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
        if (row.contains("add"))
            _after = {{{passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}},
                      {"b|local|-", "d|local|-"}};
        else
            _after = {{{passwordKey("b"), "pw-b-new"}}, {"b|local|-"}};
        QTRY_VERIFY(registersUser("200"));
    }

    // A password change the key store does not take (it refused the write, timed out, or
    // restarted since this run opened its session): the run goes on with the new password, and
    // once the key store answers again (a changed collection, any call carried out, the service
    // back on the bus, a new session) the new password is written; the next start uses it.
    void passwordChangeNotTaken(const QString &row)
    {
        storeEarlierRun({home()}, "b", false);
        start();
        QTRY_VERIFY(registersUser("200"));
        const bool restartedUnseen = row.contains("restarted unseen");
        if (restartedUnseen)
            _keyStore->restartService(false);
        else if (row.contains("timed out"))
            _keyStore->script(Operation::write, passwordKey("b"), Fault::timeOut, 200ms);
        else
            _keyStore->script(Operation::write, passwordKey("b"), Fault::refuse);
        runTask(AccountRepository::saveAll({withPassword(home(), "pw-b-new")}));
        if (restartedUnseen) {
            // A new session, and the write made once more in it.
            QCOMPARE(_keyStore->values().value(passwordKey("b")), QStringLiteral("pw-b-new"));
        } else {
            QCOMPARE(_keyStore->values().value(passwordKey("b")), QStringLiteral("pw-b"));
            QVERIFY(KeyStoreJournal::owed(passwordKey("b")));
            // Until the key store answers, the run registers with the password it was given.
            QTRY_VERIFY(registersWith("200", "pw-b-new"));
            _keyStore->clearScripts();
            if (row.contains("collection changed"))
                _keyStore->announceChange();
            else if (row.contains("back on the bus"))
                _keyStore->restartService(true);
            else
                QVERIFY(runTask(SecureStore::instance().read(tokenKey)).isDone());
            QTRY_COMPARE(_keyStore->values().value(passwordKey("b")), QStringLiteral("pw-b-new"));
            QTRY_VERIFY(!KeyStoreJournal::owed(passwordKey("b")));
        }
        restartHealthy();
        QTRY_VERIFY(registersWith("200", "pw-b-new"));
        QVERIFY(!AccountRepository::passwordProblem("b"));
        _after = {{{passwordKey("b"), "pw-b-new"}}, {"b|local|-"}};
    }

    // A kiosk whose flag the key store answers late (past its bound, or only once released):
    // the locked kiosk screen shows from the first frame to the answer and after it, never the
    // unlocked phone.
    void kioskFlagLate(const QString &row)
    {
        const SipAccount kiosk = account(QString(kioskAccountId), "受付", "500");
        storeEarlierRun({kiosk}, kiosk.id(), false);
        _keyStore->setValue("kiosk_active", "1");
        _keyStore->setValue("kiosk_pin", "2468");
        _keyStore->setValue("kiosk_label", "受付");
        if (row.contains("withheld"))
            _keyStore->script(Operation::read, "kiosk_active", Fault::withhold);
        else
            _keyStore->script(Operation::read, "kiosk_active", Fault::late, 1500ms, 0, 1);
        PhoneShownWatch phoneShown;
        _kiosk = true;
        start();
        QVERIFY(kioskShown());
        QVERIFY(!KioskFlag::instance().value());
        QVERIFY(!shot(AppStartup::root(), "kiosk-flag-not-known").isEmpty());
        if (row.contains("withheld")) {
            _keyStore->clearScripts();
            _keyStore->releaseWithheld();
        }
        QTRY_VERIFY_WITH_TIMEOUT(KioskFlag::instance().value() == std::optional<bool>(true), 5000);
        QVERIFY(kioskShown());
        QVERIFY(!phoneShown.seen());
        restartHealthy();
        QVERIFY(kioskShown());
        QTRY_VERIFY(KioskFlag::instance().value() == std::optional<bool>(true));
        QVERIFY(!phoneShown.seen());
        _after = {{{passwordKey(kiosk.id()), "pw-" + kiosk.id()},
                   {"kiosk_active", "1"},
                   {"kiosk_pin", "2468"},
                   {"kiosk_label", "受付"}},
                  {kiosk.id() + "|local|-"}};
    }

    void passwordUnknownSyncOn(const QString &)
    {
        storeEarlierRun({home(), other()}, "b", true, true);
        _keyStore->script(Operation::read, passwordKey("b"), Fault::refuse);
        int pushes = 0;
        _hub.setResponder("POST", createPath, [&](const FakeHub::Request &push) {
            const QJsonObject record = pushedAccountRecord(push, "s-" + QString::number(++pushes));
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
        _after = {{{tokenKey, "tok-7"}, {passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}},
                  {"d|hub|s-1", "b|hub|s-2"}}; // in the hub's order
        QTRY_COMPARE(storedList(), _after.list);
    }

    void pushAnsweredLate(const QString &row)
    {
        storeEarlierRun({home()}, "b", true, true);
        // Far shorter than the hub's time: a push is not cut while the hub handles it.
        SipAccountSyncApi::setTransferTimeoutForTest(500ms);
        const bool breaks = row.contains("breaks");
        int pushes = 0;
        _hub.setResponder("POST", createPath, [&, breaks](const FakeHub::Request &push) {
            const QJsonObject record = pushedAccountRecord(push, "s-" + QString::number(++pushes));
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
        _after = {{{tokenKey, "tok-7"}, {passwordKey("b"), "pw-b"}}, {"b|hub|s-1"}};
    }

    // The first push is answered; the second is stored and never answered, and would end
    // unknown only after the quit.
    void quitWhileAPushWaits(const QString &)
    {
        storeEarlierRun({home(), other()}, "b", true, true);
        SipAccountSyncApi::setChangeAnswerWaitForTest(12s);
        int pushes = 0;
        _hub.setResponder("POST", createPath, [&](const FakeHub::Request &push) {
            const QJsonObject record = pushedAccountRecord(push, "s-" + QString::number(++pushes));
            _hubRecords.append(record);
            return pushes == 1 ? FakeHub::Response::json(201, QJsonObject{{"sip_account", record}})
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
        // The next start pushes neither again: the first has its sync id, the second is found
        // in the hub's list.
        QTRY_COMPARE(sorted(storedList()), QStringList({"b|hub|s-2", "d|hub|s-1"}));
        QCOMPARE(_hub.requestsTo("POST", createPath).size(), 2);
        QCOMPARE(_hubRecords.size(), 2);
        _after = {{{tokenKey, "tok-7"}, {passwordKey("b"), "pw-b"}, {passwordKey("d"), "pw-d"}},
                  storedList()};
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
        _kiosk = false;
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
        for (const auto &[row, run] : table())
            QTest::newRow(row) << QString::fromUtf8(row);
    }

    // Each row runs its fault, then checks what the healthy restart found: what the key store
    // and the preferences hold, and that nothing is left pending.
    void rows()
    {
        QFETCH(QString, row);
        _after = After();
        for (const auto &[name, run] : table()) {
            if (row == QString::fromUtf8(name))
                (this->*run)(row);
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(_keyStore->values(), _after.keyStore);
        QCOMPARE(storedList(), _after.list);
        // Nothing is left pending: no journal, no removal, write or logout waiting.
        for (const char *key :
             {"key_store_owed_v1", "sip_key_store_pending_v1", "sip_key_store_under_way_v1",
              "hub_token_removal_pending", "hub_token_write_pending", "hub_logout_under_way",
              "sip_sync_unconfirmed_pushes_v2"})
            QVERIFY2(!PreferencesStore::contains(key), key);
        // No secret reaches the log (the kiosk's flag and label are none).
        for (auto it = _after.keyStore.cbegin(); it != _after.keyStore.cend(); ++it) {
            if (it.key() == "kiosk_active" || it.key() == "kiosk_label")
                continue;
            QVERIFY2(!StartedApp::logText().contains(it.value()) || it.value().startsWith("tok-"),
                     qPrintable(it.value()));
        }
    }
};

TAMSEL_TEST(PassingFaultsTest)
#include "passing_faults_test.moc"
