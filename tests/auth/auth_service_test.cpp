/*
 * Tests AuthService against a fake hub, an in-memory key store and the preferences store, all set
 * up by HubAccountFixture: login and logout, the logout promised for a call's end, key-store
 * refusals and silences, legacy token migration, profile and membership calls, and the texts that
 * refusals become. Each test builds a fresh fixture, drives the asynchronous calls through
 * runTask, and checks the preferences, the key store's values and operations, the session token,
 * revision signals and log lines. A restart is played by AuthService::resetForTest, usually with
 * the preferences reopened and sometimes the key store restarted, followed by init. Helpers in the
 * anonymous namespace seed and read back the stored account list and turn whatever a call throws
 * into its user-facing text.
 */
#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/account_deletion_exception.h"
#include "auth/auth_service.h"
#include "auth/logout_incomplete_error.h"
#include "sip/accounts/account_repository.h"
#include "utils/api_exception.h"
#include "utils/key_store_journal.h"
#include "utils/network_exception.h"
#include "utils/preferences_store.h"
#include "utils/session_token.h"
#include "utils/user_facing_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

using Owed = KeyStoreJournal::Owed;
using Response = FakeHub::Response;

// Seeds the stored account list as compact JSON under sip_accounts_v2, together with the active
// account id, so a test starts from a known set of accounts.
void storeAccounts(const QJsonArray &accounts, const QString &activeId)
{
    PreferencesStore::setString(
            "sip_accounts_v2",
            QString::fromUtf8(QJsonDocument(accounts).toJson(QJsonDocument::Compact)));
    PreferencesStore::setString("sip_active_account_id_v2", activeId);
}

// Reads the stored account ids back in stored order. A missing key reads as "[]" and gives an
// empty list; an entry without an id gives an empty string.
QStringList storedAccountIds()
{
    QStringList ids;
    const auto text = PreferencesStore::getString("sip_accounts_v2").value_or("[]");
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array())
        ids << v.toObject().value("id").toString();
    return ids;
}

// One account of each origin: hub, local, and an org PBX extension. Throughout these tests a
// purge, whether from a logout or a login by another user, leaves only local1, so hub1 and org1
// are the ones counted as synced.
const QJsonArray mixedAccounts = {
        QJsonObject{{"id", "hub1"}, {"origin", "hub"}},
        QJsonObject{{"id", "local1"}, {"origin", "local"}},
        QJsonObject{{"id", "org1"}, {"origin", "org"}, {"isPbxExtension", true}},
};

// Runs a call and returns the user-facing text of whatever it throws, or "no failure" when it
// returns. This lets one QCOMPARE check success and each kind of error alike.
QString failureText(const std::function<void()> &run)
{
    try {
        run();
    } catch (...) {
        return userFacingError(std::current_exception());
    }
    return "no failure";
}
} // namespace

// Registers the enum with the meta-type system, which QTest::addColumn and QFETCH need before it
// can be used as a data column.
Q_DECLARE_METATYPE(MemorySecureStore::Failure)

class AuthServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // f.logIn(7) signs in through the fake hub's verify-otp answer. That answer supplies token
    // tok-7, the name 山田 and the address checked below, and a single login must change the token
    // and the revision exactly once each.
    void loginStoresTheTokenInTheKeyStoreOnly()
    {
        HubAccountFixture f;
        QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
        QSignalSpy tokenChanges(&SessionToken::instance(), &SessionToken::changed);
        QVERIFY(f.logIn(7));
        // What every hub client sends from now on.
        QCOMPARE(SessionToken::instance().value(), QStringLiteral("tok-7"));
        QCOMPARE(tokenChanges.count(), 1);

        // The last request is the verify-otp call. It carries the identifier and code as a JSON
        // body and no Authorization header, since nobody is logged in yet.
        const FakeHub::Request request = f.hub.requests().last();
        QCOMPARE(request.json().value("identifier").toString(), QStringLiteral("a@example.test"));
        QCOMPARE(request.json().value("otp").toString(), QStringLiteral("123456"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

        // The token lives only in the key store under hub_auth_token. The preferences file on disk
        // must not contain it in any form.
        QCOMPARE(f.secrets->values().value("hub_auth_token"), QStringLiteral("tok-7"));
        QVERIFY(!f.preferences.fileContent().contains("tok-7"));
        QCOMPARE(PreferencesStore::getInt("auth_user_id"), std::optional<qint64>(7));
        QCOMPARE(PreferencesStore::getString("auth_user_name"), std::optional<QString>("山田"));
        QCOMPARE(PreferencesStore::getString("auth_user_email"),
                 std::optional<QString>("a@example.test"));
        QCOMPARE(revisions.count(), 1);
        QVERIFY(AuthService::isAuthenticated());
        // The avatar URL is built from the hub's base URL and the user id, so 7 gives
        // …/api/profile/avatar/7.
        QCOMPARE(AuthService::myAvatarUrl().value_or(""),
                 f.hub.baseUrl() + "/api/profile/avatar/7");
    }

    // Each row is a login that gives no usable token: a refusal with a message, a 200 without a
    // token field, or a 200 whose token is empty.
    void refusedOrTokenlessLoginChangesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("refused code") << 422 << QJsonObject{{"message", "コードが違います"}};
        QTest::newRow("200 without token") << 200 << QJsonObject{{"user", QJsonObject{{"id", 9}}}};
        QTest::newRow("200 with empty token") << 200 << QJsonObject{{"token", ""}};
    }

    // The seeded accounts and the synced owner 3 stand in for an earlier session. A failed login
    // must leave all of them untouched.
    void refusedOrTokenlessLoginChangesNothing()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        HubAccountFixture f;
        storeAccounts(mixedAccounts, "hub1");
        AccountRepository::saveSyncedUserId(3);
        f.hub.enqueue("POST", "/api/auth/verify-otp", Response::json(status, body));
        QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
        // verifyOtp reports these failures through a falsy result rather than by throwing, which
        // runTask passes straight through.
        QVERIFY(!runTask(AuthService::verifyOtp("a@example.test", "000000")));
        QCOMPARE(revisions.count(), 0);
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(SessionToken::instance().value().isNull());
        QVERIFY(f.secrets->values().isEmpty());
        QVERIFY(!PreferencesStore::contains("auth_user_id"));
        QCOMPARE(storedAccountIds().size(), 3);
        QCOMPARE(AccountRepository::loadSyncedUserId(), std::optional<qint64>(3));
    }

    // previousOwner is the synced owner recorded before the login, with 0 meaning none. Only a
    // recorded owner that differs from the new user purges, and the purge line counts the two
    // synced accounts it drops.
    void loginAsAnotherUserPurgesSyncedAccounts_data()
    {
        QTest::addColumn<int>("previousOwner"); // 0: none recorded
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("purgeLine");
        QTest::newRow("same user keeps all")
                << 7 << QStringList{"hub1", "local1", "org1"} << QString();
        QTest::newRow("first login keeps all")
                << 0 << QStringList{"hub1", "local1", "org1"} << QString();
        QTest::newRow("another user purges")
                << 5 << QStringList{"local1"}
                << "purgeSyncedData: reason=owner-mismatch prevOwner=5 newOwner=7 purgedAccounts=2";
    }

    void loginAsAnotherUserPurgesSyncedAccounts()
    {
        QFETCH(int, previousOwner);
        QFETCH(QStringList, remaining);
        QFETCH(QString, purgeLine);
        HubAccountFixture f;
        // The active account is org1, one of the purged ones. In the purging row the active id
        // must therefore move to local1, the only account left.
        storeAccounts(mixedAccounts, "org1");
        // The kept account's password is known: it can be the next line.
        f.secrets->setValue(AccountRepository::passwordKeyFor("local1"), "pw-local");
        // A sync etag for the personal list is seeded so the purging row can check that it goes
        // along with the synced accounts.
        PreferencesStore::setString("sip_sync_etag_personal_v1", "\"e1\"");
        if (previousOwner)
            AccountRepository::saveSyncedUserId(previousOwner);
        QVERIFY(f.logIn(7));
        QCOMPARE(storedAccountIds(), remaining);
        // In every row, including the purging one, the recorded synced owner ends as the user who
        // just logged in.
        QCOMPARE(AccountRepository::loadSyncedUserId(), std::optional<qint64>(7));
        if (purgeLine.isEmpty()) {
            QVERIFY(!f.log.contains("purgeSyncedData:"));
        } else {
            QVERIFY2(f.log.contains(purgeLine), qPrintable(f.log.text()));
            QCOMPARE(PreferencesStore::getString("sip_active_account_id_v2"),
                     std::optional<QString>("local1"));
            QVERIFY(!PreferencesStore::contains("sip_sync_etag_personal_v1"));
        }
    }

    // Screens redraw on the revision bump of a login: by then the previous user's synced
    // accounts must be gone, or a screen would show them to the next user.
    void aLoginAsAnotherUserIsAnnouncedAfterThePurge()
    {
        HubAccountFixture f;
        storeAccounts(mixedAccounts, "org1");
        AccountRepository::saveSyncedUserId(5);
        QObject receiver;
        QList<QStringList> seenAtEachBump;
        // The receiver object scopes the connection to this test. The lambda records the stored
        // ids at every revision bump, so each snapshot shows what a redrawing screen would read at
        // that moment.
        connect(&AuthService::authRevision(), &RevisionNotifier::changed, &receiver,
                [&seenAtEachBump] { seenAtEachBump.append(storedAccountIds()); });
        QVERIFY(f.logIn(7));
        // Requires at least one bump, since otherwise the loop below would check nothing.
        QVERIFY(!seenAtEachBump.isEmpty());
        for (const QStringList &seen : seenAtEachBump)
            QCOMPARE(seen, QStringList{"local1"});
    }

    // After a login, only a local account and an unrelated setting (desktop_two_pane) are stored.
    // The logout must remove the identity keys and the token while keeping both of these.
    void logoutForgetsTheLoginAndKeepsLocalAccounts()
    {
        HubAccountFixture f;
        QVERIFY(f.logIn(7));
        storeAccounts(QJsonArray{QJsonObject{{"id", "local1"}, {"origin", "local"}}}, "local1");
        PreferencesStore::setBool("desktop_two_pane", true);
        QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
        QSignalSpy tokenChanges(&SessionToken::instance(), &SessionToken::changed);
        runTask(AuthService::logout());
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(SessionToken::instance().value().isNull());
        QCOMPARE(tokenChanges.count(), 1);
        QVERIFY(!AuthService::myAvatarUrl());
        QVERIFY(!f.secrets->contains("hub_auth_token"));
        for (const char *key :
             {"auth_user_id", "auth_user_name", "auth_user_email", "auth_scheduled_deletion_at"})
            QVERIFY2(!PreferencesStore::contains(key), key);
        QCOMPARE(storedAccountIds(), QStringList{"local1"});
        QVERIFY(PreferencesStore::contains("desktop_two_pane"));
        // With only a local account stored there is nothing synced to drop: the purge line names
        // no owner and zero accounts.
        QVERIFY(f.log.contains(
                "purgeSyncedData: reason=logout prevOwner=- newOwner=- purgedAccounts=0"));
        QCOMPARE(revisions.count(), 1);
    }

    // A logout confirmed during a call whose end the run did not see (the window closed, the
    // session ended): the next start logs out before anything uses the token, however the key
    // store answers; a store that cannot remove the token keeps the promise for the start after.
    void aLogoutPromisedForACallsEndIsKeptByTheNextStart_data()
    {
        // How the key store behaves at the first restart: it answers normally, refuses only the
        // token removal, or fails every operation.
        QTest::addColumn<QString>("keyStore"); // at the first start after the run
        QTest::newRow("answers") << "answers";
        QTest::newRow("refuses the removal") << "refuses";
        QTest::newRow("fails") << "fails";
    }

    void aLogoutPromisedForACallsEndIsKeptByTheNextStart()
    {
        QFETCH(QString, keyStore);
        HubAccountFixture f;
        QVERIFY(f.logIn(7));
        storeAccounts(mixedAccounts, "hub1");
        // Each account gets a stored password so the test can later check which passwords leave
        // with the purge.
        for (const QString id : {"hub1", "local1", "org1"})
            f.secrets->setValue(AccountRepository::passwordKeyFor(id), "pw-" + id);
        // The promise is written to preferences as hub_logout_after_call, which is what lets it
        // outlive the run.
        AuthService::promiseLogoutAfterCall();
        QCOMPARE(PreferencesStore::getBool("hub_logout_after_call"), std::optional<bool>(true));

        // The run ends with the call up; the next start.
        AuthService::resetForTest();
        f.preferences.reopen();
        if (keyStore == "refuses")
            f.secrets->answer("remove", "hub_auth_token", MemorySecureStore::Failure::refused);
        else if (keyStore == "fails")
            f.secrets->setMode(MemorySecureStore::Mode::fail);
        QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        // The promise flag is cleared even when the key store keeps the token. No revision bump
        // follows, because this start never logged anyone in.
        QVERIFY(!AuthService::logoutAfterCall().value());
        QCOMPARE(revisions.count(), 0);
        // In the refusing and failing rows the token stays, and the journal records an owed
        // removal. A second restart with a normal store must then settle it.
        if (keyStore != "answers") {
            // Nobody is logged in this run; the start after tries again.
            QVERIFY(f.secrets->contains("hub_auth_token"));
            QCOMPARE(KeyStoreJournal::owed("hub_auth_token"), std::optional(Owed::remove));
            f.secrets->answerNormally();
            f.secrets->setMode(MemorySecureStore::Mode::normal);
            AuthService::resetForTest();
            f.preferences.reopen();
            runTask(AuthService::init());
            QVERIFY(!AuthService::isAuthenticated());
            // The entries the purge could not remove go as the start reads the accounts.
            runTask(AccountRepository::loadAll());
        }
        QVERIFY(!f.secrets->contains("hub_auth_token"));
        for (const char *key :
             {"auth_user_id", "auth_user_name", "auth_user_email", "hub_logout_after_call"})
            QVERIFY2(!PreferencesStore::contains(key), key);
        // Every row ends the same way: only local1 and its password remain, and the hub1 and org1
        // passwords are gone.
        QCOMPARE(storedAccountIds(), QStringList{"local1"});
        QCOMPARE(f.secrets->values().value(AccountRepository::passwordKeyFor("local1")),
                 QStringLiteral("pw-local1"));
        QVERIFY(!f.secrets->contains(AccountRepository::passwordKeyFor("hub1")));
        QVERIFY(!f.secrets->contains(AccountRepository::passwordKeyFor("org1")));
        QVERIFY(f.log.contains("purgeSyncedData: reason=logout"));

        // Done once: the start after restores nothing and removes nothing.
        AuthService::resetForTest();
        f.preferences.reopen();
        // The purge lines are counted before a third start, so an unchanged count shows that init
        // did not purge again.
        const int purges = f.log.text().count("purgeSyncedData");
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        QCOMPARE(f.log.text().count("purgeSyncedData"), purges);
    }

    // The promise ends with the logout it promised, with its cancellation, and with a new login
    // (which the next start must not log out); a logout that could not remove the token keeps
    // it for the next start.
    void aLogoutPromiseEndsWithItsLogoutACancellationOrANewLogin_data()
    {
        // How the promise ends: its own logout, a cancellation, or a logout whose token removal is
        // refused followed by a new login.
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("loggedInAfterRestart");
        QTest::newRow("kept") << "kept" << false;
        QTest::newRow("cancelled") << "cancelled" << true;
        QTest::newRow("token stays in the key store, then a new login") << "relogin" << true;
    }

    void aLogoutPromiseEndsWithItsLogoutACancellationOrANewLogin()
    {
        QFETCH(QString, end);
        QFETCH(bool, loggedInAfterRestart);
        HubAccountFixture f;
        QVERIFY(f.logIn(7));
        // Watches the promise flag. Promising flips it once and each ending flips it back, so
        // every row expects two changes in total.
        QSignalSpy promised(&AuthService::logoutAfterCall(), &BoolNotifier::changed);
        AuthService::promiseLogoutAfterCall();
        QCOMPARE(promised.count(), 1);
        if (end == "cancelled") {
            AuthService::cancelLogoutAfterCall();
            // After the cancellation, keeping the promise finds nothing to do and the user stays
            // logged in.
            runTask(AuthService::keepLogoutPromise()); // nothing promised any more
            QVERIFY(AuthService::isAuthenticated());
        } else {
            if (end == "relogin")
                f.secrets->answer("remove", "hub_auth_token", MemorySecureStore::Failure::refused);
            QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
            // Told like a plain logout: the token goes once the key store answers.
            QCOMPARE(failureText([] { runTask(AuthService::keepLogoutPromise()); }),
                     end == "relogin" ? LogoutIncompleteError::message(
                             LogoutIncompleteError::Left::tokenUntilKeyStoreAnswers)
                                      : QStringLiteral("no failure"));
            QVERIFY(!AuthService::isAuthenticated());
            QCOMPARE(revisions.count(), 1);
            QCOMPARE(KeyStoreJournal::owed("hub_auth_token"),
                     end == "relogin" ? std::optional(Owed::remove) : std::nullopt);
            f.secrets->answerNormally();
            // A new login as user 8 while that removal is still owed. Since loggedInAfterRestart
            // is true for this row, the restart must not log this login out.
            if (end == "relogin")
                QVERIFY(f.logIn(8));
        }
        QVERIFY(!AuthService::logoutAfterCall().value());
        QCOMPARE(promised.count(), 2);
        QVERIFY(!PreferencesStore::contains("hub_logout_after_call"));

        AuthService::resetForTest();
        f.preferences.reopen();
        // After a restart only the kept promise leaves nobody logged in; the cancelled and relogin
        // rows stay authenticated.
        runTask(AuthService::init());
        QCOMPARE(AuthService::isAuthenticated(), loggedInAfterRestart);
    }

    // The organisation's directory and caller-ID prefixes follow one rule: they stay while the
    // same user signs in again and go at a logout and when another user signs in.
    void theOrganisationCachesGoWithTheirUser_data()
    {
        // The step taken after user 5's caches are stored: a login by 5 again, a login by 7, or a
        // logout.
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the same user again") << "same" << true;
        QTest::newRow("another user") << "another" << false;
        QTest::newRow("logout") << "logout" << false;
    }

    void theOrganisationCachesGoWithTheirUser()
    {
        QFETCH(QString, step);
        QFETCH(bool, kept);
        HubAccountFixture f;
        QVERIFY(f.logIn(5));
        // The organisation's directory and caller-ID caches with their etags.
        // caller_id_prefixes_v1 gets a JSON list, and each of the others gets a quoted string
        // naming org 5.
        const QStringList cacheKeys{"directory_entries_v1", "directory_etag_v1",
                                    "caller_id_prefixes_v1", "caller_id_prefixes_etag_v1"};
        for (const QString &key : cacheKeys)
            PreferencesStore::setString(key,
                                        key == "caller_id_prefixes_v1"
                                                ? R"([{"id":1,"prefix":"184","name":"非通知"}])"
                                                : "\"org-5\"");
        if (step == "logout")
            runTask(AuthService::logout());
        else
            QVERIFY(f.logIn(step == "same" ? 5 : 7));
        for (const QString &key : cacheKeys)
            QVERIFY2(PreferencesStore::contains(key) == kept, qPrintable(key));
    }

    // The key store is a round trip to another process: a start asks it only when the
    // preferences leave a stored login possible.
    void initAsksTheKeyStoreOnlyWhenALoginMayBeStored_data()
    {
        // Preferences present at start, as JSON. An empty array parses to an empty object, so the
        // first-start row sets nothing.
        QTest::addColumn<QByteArray>("preferences"); // JSON, empty for a first start
        QTest::addColumn<bool>("asks");
        QTest::newRow("first start") << QByteArray() << false;
        QTest::newRow("noted: none") << QByteArray(R"({"hub_login_stored": false})") << false;
        QTest::newRow("noted: stored") << QByteArray(R"({"hub_login_stored": true})") << true;
        QTest::newRow("earlier version's store")
                << QByteArray(R"({"auth_user_id": 4, "desktop_two_pane": true})") << true;
        QTest::newRow("noted none, legacy token")
                << QByteArray(R"({"hub_login_stored": false, "auth_token": "legacy"})") << true;
    }

    void initAsksTheKeyStoreOnlyWhenALoginMayBeStored()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(bool, asks);
        HubAccountFixture f;
        const QJsonObject values = QJsonDocument::fromJson(preferences).object();
        // Each value is written with the setter matching its JSON type, and numbers are stored as
        // integers.
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->isBool())
                PreferencesStore::setBool(it.key(), it->toBool());
            else if (it->isString())
                PreferencesStore::setString(it.key(), it->toString());
            else
                PreferencesStore::setInt(it.key(), it->toInteger());
        }
        // Every row has a token in the key store, so whether init reads it alone decides whether
        // the start ends authenticated.
        f.secrets->setValue("hub_auth_token", "stored-token");

        runTask(AuthService::init());

        // The key store is asked only where the preferences allow a stored login: the note says
        // so, an earlier version's keys are present without any note, or a legacy auth_token
        // exists even when the note says none.
        QCOMPARE(f.secrets->operations().contains("read:hub_auth_token"), asks);
        QCOMPARE(AuthService::isAuthenticated(), asks);
        // A key store that was not asked is left as it was.
        QVERIFY(f.secrets->contains("hub_auth_token"));
    }

    // A login the key store does not tell at start (it refuses the read, or does not answer)
    // is unknown, not logged out: nothing stored changes, and once the key store answers the
    // login is read again and restored.
    void aLoginTheKeyStoreDoesNotTellIsUnknownUntilItDoes_data()
    {
        QTest::addColumn<MemorySecureStore::Failure>("failure");
        QTest::newRow("refused") << MemorySecureStore::Failure::refused;
        QTest::newRow("no answer") << MemorySecureStore::Failure::unanswered;
    }

    void aLoginTheKeyStoreDoesNotTellIsUnknownUntilItDoes()
    {
        QFETCH(MemorySecureStore::Failure, failure);
        HubAccountFixture f;
        QVERIFY(f.logIn(7));
        storeAccounts(mixedAccounts, "hub1");
        // A snapshot of the preferences file. It must stay byte-identical both while the login is
        // unknown and after the login is restored.
        const QByteArray before = f.preferences.fileContent();
        AuthService::resetForTest();
        f.preferences.reopen();
        // The restarted key store refuses or ignores the token read, so init cannot tell whether a
        // login exists.
        f.restartKeyStore();
        f.secrets->answer("read", "hub_auth_token", failure);

        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        // An unreadable login counts as unknown rather than logged out. The log line names which
        // failure caused it.
        QVERIFY(AuthService::loginUnknown().value());
        QCOMPARE(f.preferences.fileContent(), before);
        QVERIFY(f.log.contains(failure == MemorySecureStore::Failure::refused
                                       ? "AuthService.init: 鍵ストアが拒否したため"
                                       : "AuthService.init: 鍵ストアが応答しないため"));

        // Still no answer: still unknown.
        runTask(AuthService::retryPending());
        QVERIFY(AuthService::loginUnknown().value());
        f.secrets->answerNormally();
        QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
        // Once the store answers, retryPending reads the token and restores the user and identity
        // without rewriting preferences or touching the accounts.
        runTask(AuthService::retryPending());
        QVERIFY(!AuthService::loginUnknown().value());
        QCOMPARE(AuthService::token(), QStringLiteral("tok-7"));
        QCOMPARE(AuthService::userId(), std::optional<qint64>(7));
        QCOMPARE(f.preferences.fileContent(), before);
        QCOMPARE(storedAccountIds(), QStringList({"hub1", "local1", "org1"}));
    }

    // A plain logout whose token the key store does not remove: nobody is logged in, the
    // removal stays pending (noted for the next start when the preferences take the note) and
    // is done once the key store answers; the user is told either way.
    void aLogoutsTokenThatTheKeyStoreKeepsGoesOnceItAnswers_data()
    {
        QTest::addColumn<MemorySecureStore::Failure>("failure");
        QTest::addColumn<bool>("preferencesWritable");
        QTest::addColumn<QString>("told");
        // nextStart says whether a restart happens before the store answers, and how that
        // restart's store treats the removal.
        QTest::addColumn<QString>("nextStart"); // "answers", "refuses", "no restart"
        const QString untilItAnswers = LogoutIncompleteError::message(
                LogoutIncompleteError::Left::tokenUntilKeyStoreAnswers);
        // The told text depends on whether the owed removal could be noted in preferences. If it
        // could not, the removal lasts for this run only.
        const QString thisRunOnly =
                LogoutIncompleteError::message(LogoutIncompleteError::Left::tokenThisRunOnly);
        QTest::newRow("refused, answers later in the run")
                << MemorySecureStore::Failure::refused << true << untilItAnswers << "no restart";
        QTest::newRow("no answer, answers later in the run")
                << MemorySecureStore::Failure::unanswered << true << untilItAnswers << "no restart";
        QTest::newRow("refused, the next start's key store answers")
                << MemorySecureStore::Failure::refused << true << untilItAnswers << "answers";
        QTest::newRow("refused, the next start's refuses too")
                << MemorySecureStore::Failure::refused << true << untilItAnswers << "refuses";
        QTest::newRow("refused, preferences not writable")
                << MemorySecureStore::Failure::refused << false << thisRunOnly << "no restart";
    }

    void aLogoutsTokenThatTheKeyStoreKeepsGoesOnceItAnswers()
    {
        QFETCH(MemorySecureStore::Failure, failure);
        QFETCH(bool, preferencesWritable);
        QFETCH(QString, told);
        QFETCH(QString, nextStart);
        HubAccountFixture f;
        QVERIFY(f.logIn(7));
        f.secrets->answer("remove", "hub_auth_token", failure);
        // Blocking preference writes keeps the owed removal from being noted, which selects the
        // this-run-only text.
        if (!preferencesWritable)
            f.preferences.blockWrites();

        QCOMPARE(failureText([] { runTask(AuthService::logout()); }), told);
        QVERIFY(!AuthService::isAuthenticated());
        // The user is logged out at once, while the token stays in the key store as a pending
        // removal.
        QVERIFY(AuthService::tokenRemovalPending().value());
        QVERIFY(f.secrets->contains("hub_auth_token"));
        if (preferencesWritable)
            QCOMPARE(KeyStoreJournal::owed("hub_auth_token"), std::optional(Owed::remove));

        // In the restart rows, a store that answers removes the token during init. One that
        // refuses again leaves the removal pending and still owed in the journal.
        if (nextStart != "no restart") {
            AuthService::resetForTest();
            f.preferences.reopen();
            f.restartKeyStore();
            if (nextStart == "refuses")
                f.secrets->answer("remove", "hub_auth_token", failure);
            runTask(AuthService::init());
            QVERIFY(!AuthService::isAuthenticated());
            QVERIFY(!AuthService::loginUnknown().value());
            QCOMPARE(AuthService::tokenRemovalPending().value(), nextStart == "refuses");
            if (nextStart == "refuses") {
                QVERIFY(f.secrets->contains("hub_auth_token"));
                QCOMPARE(KeyStoreJournal::owed("hub_auth_token"), std::optional(Owed::remove));
            }
        }
        f.secrets->answerNormally();
        // With the store answering, retryPending removes the token and clears the pending flag,
        // and the journal is left empty when it was writable.
        runTask(AuthService::retryPending());
        QVERIFY(!f.secrets->contains("hub_auth_token"));
        QVERIFY(!AuthService::tokenRemovalPending().value());
        if (preferencesWritable)
            QVERIFY(KeyStoreJournal::entries().isEmpty());
        else
            f.preferences.allowWrites();

        // The start after finds nobody logged in.
        AuthService::resetForTest();
        f.preferences.reopen();
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!AuthService::loginUnknown().value());
    }

    // A login whose token the key store does not take holds for the run and is written once the
    // key store answers; a run that ends first leaves nobody logged in, and the next start says
    // why, once.
    void aLoginsTokenThatTheKeyStoreDoesNotTakeIsTold()
    {
        // The key store refuses the token write at login. The user is logged in for this run with
        // the write pending, the token is absent from the store, and the refusal is logged.
        HubAccountFixture f;
        f.secrets->answer("write", "hub_auth_token", MemorySecureStore::Failure::refused);
        QVERIFY(f.logIn(7));
        QVERIFY(AuthService::isAuthenticated());
        QVERIFY(AuthService::tokenWritePending().value());
        QVERIFY(!f.secrets->contains("hub_auth_token"));
        QVERIFY(f.log.contains("AuthService: 鍵ストアが拒否したため、ログイン情報を保存できない"));

        // At restart nothing was stored, so the user is logged out. takeStartNotice gives the
        // unsaved-login text once, and later calls, including those at a further start, give
        // nothing.
        AuthService::resetForTest();
        f.preferences.reopen();
        f.restartKeyStore();
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        QCOMPARE(AuthService::takeStartNotice(),
                 std::optional<QString>(AuthService::unsavedLoginText()));
        QCOMPARE(AuthService::takeStartNotice(), std::nullopt);
        AuthService::resetForTest();
        runTask(AuthService::init());
        QCOMPARE(AuthService::takeStartNotice(), std::nullopt);

        // Taken once the key store answers: the next start is logged in.
        f.secrets->answer("write", "hub_auth_token", MemorySecureStore::Failure::unanswered);
        QVERIFY(f.logIn(8));
        QVERIFY(AuthService::tokenWritePending().value());
        f.secrets->answerNormally();
        runTask(AuthService::retryPending());
        QVERIFY(!AuthService::tokenWritePending().value());
        QCOMPARE(f.secrets->values().value("hub_auth_token"), QStringLiteral("tok-8"));
        AuthService::resetForTest();
        f.preferences.reopen();
        runTask(AuthService::init());
        QCOMPARE(AuthService::token(), QStringLiteral("tok-8"));
        QCOMPARE(AuthService::takeStartNotice(), std::nullopt);
    }

    // With init(true), empty preferences still lead the start to ask the key store, and the stored
    // token is restored.
    void aStoreEmptiedByAnUnreadableFileStillAsks()
    {
        HubAccountFixture f;
        f.secrets->setValue("hub_auth_token", "stored-token");
        runTask(AuthService::init(true));
        QCOMPARE(AuthService::token(), QStringLiteral("stored-token"));
    }

    // Starting with nothing stored, rememberNoStoredLogin notes hub_login_stored as false.
    void loginAndLogoutNoteWhetherALoginIsStored()
    {
        HubAccountFixture f;
        runTask(AuthService::init());
        AuthService::rememberNoStoredLogin();
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(false));

        QVERIFY(f.logIn(7));
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(true));
        // A login made during the run has already set the note to true, and rememberNoStoredLogin
        // leaves it that way.
        AuthService::rememberNoStoredLogin(); // a login since the start stays noted
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(true));
        AuthService::resetForTest();
        runTask(AuthService::init()); // the next start restores it
        QCOMPARE(AuthService::token(), QStringLiteral("tok-7"));

        runTask(AuthService::logout());
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(false));
        // After a logout the note is false, so the next init performs no key-store operation at
        // all, as the unchanged operation count shows.
        const qsizetype asked = f.secrets->operations().size();
        runTask(AuthService::init());
        QCOMPARE(f.secrets->operations().size(), asked);
        QVERIFY(!AuthService::isAuthenticated());
    }

    // A store left by an earlier version, with other keys but no note, makes init ask. Only
    // rememberNoStoredLogin then writes the false note.
    void anEarlierVersionsStoreWithoutALoginIsNotedAfterItsStart()
    {
        HubAccountFixture f;
        PreferencesStore::setBool("desktop_two_pane", true);
        runTask(AuthService::init());
        QVERIFY(f.secrets->operations().contains("read:hub_auth_token"));
        QVERIFY(!PreferencesStore::contains("hub_login_stored"));
        AuthService::rememberNoStoredLogin();
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(false));
    }

    // A token kept in preferences by an earlier version moves into the key store and leaves
    // preferences. The identity is restored from preferences, and a deletion date that does not
    // parse reads as none.
    void initMovesALegacyTokenAndRestoresTheIdentity()
    {
        HubAccountFixture f;
        PreferencesStore::setString("auth_token", "legacy-token");
        PreferencesStore::setInt("auth_user_id", 4);
        PreferencesStore::setString("auth_user_name", "佐藤");
        PreferencesStore::setString("auth_scheduled_deletion_at", "not a date");
        runTask(AuthService::init());
        QVERIFY(AuthService::isAuthenticated());
        QCOMPARE(AuthService::token(), QStringLiteral("legacy-token"));
        QCOMPARE(SessionToken::instance().value(), QStringLiteral("legacy-token"));
        QCOMPARE(f.secrets->values().value("hub_auth_token"), QStringLiteral("legacy-token"));
        QVERIFY(!PreferencesStore::contains("auth_token"));
        QCOMPARE(AuthService::userId(), std::optional<qint64>(4));
        QCOMPARE(AuthService::userName(), std::optional<QString>("佐藤"));
        QVERIFY(!AuthService::scheduledDeletionAt());
    }

    void initKeepsTheLegacyTokenWhileTheKeyStoreHoldsItForThisRunOnly()
    {
        HubAccountFixture f;
        // In memory-only mode the key store holds the token for this run alone, so the legacy
        // token is kept in preferences rather than being lost at exit.
        f.secrets->setMode(MemorySecureStore::Mode::memoryOnly);
        PreferencesStore::setString("auth_token", "legacy-token");
        runTask(AuthService::init());
        QCOMPARE(AuthService::token(), QStringLiteral("legacy-token"));
        QVERIFY(!f.secrets->contains("hub_auth_token"));
        QCOMPARE(PreferencesStore::getString("auth_token"), std::optional<QString>("legacy-token"));
    }

    // userExists sends only the identifier it was given. An email is trimmed and lowercased, while
    // a phone number is trimmed only. The request carries Accept but neither Content-Type nor
    // Authorization.
    void userLookupSendsOneCleanedIdentifier()
    {
        HubAccountFixture f;
        f.hub.setDefault("GET", "/api/users/exists",
                         Response::json(200, QJsonObject{{"exists", true}}));
        QVERIFY(runTask(AuthService::userExists("  Yamada@Example.TEST ", "")));
        FakeHub::Request request = f.hub.requests().last();
        QCOMPARE(request.query().queryItemValue("email", QUrl::FullyDecoded),
                 QStringLiteral("yamada@example.test"));
        QVERIFY(!request.query().hasQueryItem("phone_number"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Content-Type"));
        QVERIFY(!request.hasHeader("Authorization"));

        QVERIFY(runTask(AuthService::userExists("", " +81 90-1234-5678 ")));
        request = f.hub.requests().last();
        QCOMPARE(request.query().queryItemValue("phone_number", QUrl::FullyDecoded),
                 QStringLiteral("+81 90-1234-5678"));
        QVERIFY(!request.query().hasQueryItem("email"));

        // An exists field that is not a boolean counts as false.
        f.hub.enqueue("GET", "/api/users/exists",
                      Response::json(200, QJsonObject{{"exists", "yes"}}));
        QVERIFY(!runTask(AuthService::userExists("b@example.test", "")));
    }

    // How refusal bodies map to text: 422 takes the first message of the first field error, 400
    // takes message, and bodies that are not JSON or unknown statuses give the generic apology.
    // Both 413 and 401 have fixed texts.
    void refusalsBecomeTheHubsTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("422 first field message")
                << 422 << QByteArray(R"({"errors":{"name":["長すぎます","別"]},"message":"m"})")
                << "長すぎます";
        QTest::newRow("400 uses message")
                << 400 << QByteArray(R"({"errors":{"name":["x"]},"message":"不正"})") << "不正";
        QTest::newRow("422 not json")
                << 422 << QByteArray("<html>")
                << "エラーが発生しました。ご不便をおかけし申し訳ございません。";
        QTest::newRow("413 empty") << 413 << QByteArray() << "ファイルサイズが大きすぎます";
        QTest::newRow("401") << 401 << QByteArray("{}") << "ログインが必要です";
        QTest::newRow("402") << 402 << QByteArray("{}")
                             << "エラーが発生しました。ご不便をおかけし申し訳ございません。";
        QTest::newRow("500 not json")
                << 500 << QByteArray("oops")
                << "エラーが発生しました。ご不便をおかけし申し訳ございません。";
    }

    void refusalsBecomeTheHubsTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        HubAccountFixture f;
        AuthService::setToken("t");
        PreferencesStore::setString("auth_user_name", "before");
        // Every name update gets the row's status and body. On failure the stored name must keep
        // its earlier value.
        f.hub.setDefault("POST", "/api/profile/name", Response::raw(status, body));
        QCOMPARE(failureText([] { runTask(AuthService::updateName("新しい名前")); }), text);
        QCOMPARE(PreferencesStore::getString("auth_user_name"), std::optional<QString>("before"));
    }

    void membershipParsesAndSyncsTheName()
    {
        HubAccountFixture f;
        AuthService::setToken("t");
        // The login replaces the earlier token, as the later Authorization header, Bearer tok-7,
        // shows.
        QVERIFY(f.logIn(7));
        const QJsonObject sameName{
                {"belongs_to_organization", true},
                {"organization", QJsonObject{{"id", 3}, {"name", "会社"}}},
                {"user", QJsonObject{{"name", "山田"}}},
                {"credit", QJsonObject{{"used", 12.9}, {"cap", 100}, {"near", true}}}};
        f.hub.enqueue("GET", "/api/me/organization", Response::json(200, sameName));
        QSignalSpy revisions(&AuthService::authRevision(), &RevisionNotifier::changed);
        const TamselMembership membership = runTask(AuthService::fetchMembership());
        QVERIFY(membership.belongsToOrganization());
        QCOMPARE(membership.organizationId(), std::optional<qint64>(3));
        // A used credit of 12.9 reads as 12. A name matching the stored one bumps no revision.
        QCOMPARE(membership.credit().used(), 12);
        QVERIFY(membership.credit().near());
        QVERIFY(!membership.credit().over());
        QCOMPARE(revisions.count(), 0);
        const FakeHub::Request request = f.hub.requests().last();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-7"));

        QJsonObject renamed = sameName;
        renamed["user"] = QJsonObject{{"name", "山田 花子"}};
        renamed.remove("credit");
        f.hub.enqueue("GET", "/api/me/organization", Response::json(200, renamed));
        // A changed name is saved and bumps the revision once. A body without credit gives a cap
        // of 0.
        const TamselMembership second = runTask(AuthService::fetchMembership());
        QCOMPARE(second.credit().cap(), 0);
        QCOMPARE(revisions.count(), 1);
        QCOMPARE(PreferencesStore::getString("auth_user_name"),
                 std::optional<QString>("山田 花子"));

        // An organization field that is not an object makes fetchMembership throw
        // std::runtime_error.
        f.hub.enqueue("GET", "/api/me/organization",
                      Response::json(200, QJsonObject{{"organization", "not an object"}}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(AuthService::fetchMembership()));
    }

    void refreshMeNeverFailsAndKeepsWhatItHas_data()
    {
        // The kind of bad answer /api/user gives: a 500, a body that is not JSON, a wrong-typed
        // field, or a refused connection.
        QTest::addColumn<int>("kind"); // 0: 500, 1: not JSON, 2: wrong type, 3: refused
        QTest::newRow("500") << 0;
        QTest::newRow("not json") << 1;
        QTest::newRow("wrong type") << 2;
        QTest::newRow("refused connection") << 3;
    }

    void refreshMeNeverFailsAndKeepsWhatItHas()
    {
        QFETCH(int, kind);
        HubAccountFixture f;
        AuthService::setToken("t");
        PreferencesStore::setString("auth_user_email", "keep@example.test");
        // init restores the stored address, and the token is set again after it. refreshMe must
        // then swallow each failure and keep both the address in memory and the one stored.
        runTask(AuthService::init());
        AuthService::setToken("t");
        if (kind == 0)
            f.hub.setDefault("GET", "/api/user", Response::json(500, QJsonObject{}));
        else if (kind == 1)
            f.hub.setDefault("GET", "/api/user", Response::raw(200, "<html>"));
        else if (kind == 2)
            f.hub.setDefault("GET", "/api/user", Response::json(200, QJsonObject{{"email", 5}}));
        else
            f.hub.setRefusing(true);
        runTask(AuthService::refreshMe());
        QCOMPARE(AuthService::userEmail(), std::optional<QString>("keep@example.test"));
        QCOMPARE(PreferencesStore::getString("auth_user_email"),
                 std::optional<QString>("keep@example.test"));
    }

    void refreshMeFollowsTheHub()
    {
        HubAccountFixture f;
        AuthService::setToken("t");
        f.hub.enqueue(
                "GET", "/api/user",
                Response::json(200,
                               QJsonObject{{"name", "新"},
                                           {"scheduled_deletion_at", "2027-01-31T09:05:07Z"}}));
        // A good answer replaces the identity: the name is updated, the missing email clears the
        // old one, and the deletion date is stored.
        runTask(AuthService::refreshMe());
        QCOMPARE(AuthService::userName(), std::optional<QString>("新"));
        QVERIFY(!AuthService::userEmail());
        QVERIFY(AuthService::scheduledDeletionAt().has_value());
        QVERIFY(PreferencesStore::contains("auth_scheduled_deletion_at"));
    }

    void deletionReservationAndItsRefusals()
    {
        HubAccountFixture f;
        AuthService::setToken("t");
        f.hub.enqueue("DELETE", "/api/me",
                      Response::json(
                              200, QJsonObject{{"scheduled_deletion_at", "2027-02-01T00:00:00Z"}}));
        // A 200 returns the scheduled date and stores it.
        const auto when = runTask(AuthService::scheduleDeletion());
        QVERIFY(when.has_value());
        QCOMPARE(when->date(), QDate(2027, 2, 1));
        QVERIFY(PreferencesStore::contains("auth_scheduled_deletion_at"));

        // A 409 carrying a message becomes AccountDeletionException with that message and the
        // code. A refusal without a message is an ordinary error.
        f.hub.enqueue("DELETE", "/api/me",
                      Response::json(409,
                                     QJsonObject{{"message", "唯一の管理者です"},
                                                 {"code", "sole_org_admin"}}));
        try {
            runTask(AuthService::scheduleDeletion());
            QFAIL("no failure");
        } catch (const AccountDeletionException &e) {
            QCOMPARE(e.message(), QStringLiteral("唯一の管理者です"));
            QCOMPARE(e.code(), std::optional<QString>("sole_org_admin"));
        }
        // Without an explanation the refusal is an ordinary one.
        f.hub.enqueue("DELETE", "/api/me", Response::json(403, QJsonObject{{"code", "x"}}));
        QCOMPARE(failureText([] { runTask(AuthService::scheduleDeletion()); }),
                 QStringLiteral("権限がありません"));

        // Cancelling clears the date both in memory and in preferences.
        f.hub.enqueue("POST", "/api/me/cancel-deletion", Response::json(200, QJsonObject{}));
        runTask(AuthService::cancelDeletion());
        QVERIFY(!AuthService::scheduledDeletionAt());
        QVERIFY(!PreferencesStore::contains("auth_scheduled_deletion_at"));
    }

    void avatarUploadIsOneMultipartPart()
    {
        HubAccountFixture f;
        AuthService::setToken("t");
        f.hub.enqueue("POST", "/api/profile/avatar",
                      Response::json(200, QJsonObject{{"avatar_url", "https://hub/a.png"}}));
        // The image goes up as one multipart part named avatar, with the given file name and the
        // user's bearer token. A 200 answer that is not JSON yields no URL.
        const auto url = runTask(AuthService::uploadAvatar("PNGDATA", "me.png"));
        QCOMPARE(url, std::optional<QString>("https://hub/a.png"));
        const FakeHub::Request request = f.hub.requests().last();
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(request.body.contains("name=\"avatar\"; filename=\"me.png\""));
        QVERIFY(request.body.contains("PNGDATA"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer t"));

        f.hub.enqueue("POST", "/api/profile/avatar", Response::raw(200, "not json"));
        QVERIFY(!runTask(AuthService::uploadAvatar("x", "x.png")));
    }

    void networkFailuresReachTheCaller()
    {
        HubAccountFixture f;
        // A refused connection reaches sendOtp's caller as NetworkException, and userExists turns
        // it into the connection-failure text. A 429 makes sendOtp return false and log the
        // status.
        f.hub.setRefusing(true);
        QVERIFY_THROWS_EXCEPTION(NetworkException, runTask(AuthService::sendOtp("a@example.test")));
        QCOMPARE(failureText([] { runTask(AuthService::userExists("a@example.test", "")); }),
                 QStringLiteral("通信できませんでした。電波状況をご確認ください。"));
        f.hub.setRefusing(false);
        f.hub.enqueue("POST", "/api/auth/send-otp", Response::json(429, QJsonObject{}));
        QVERIFY(!runTask(AuthService::sendOtp("a@example.test")));
        QVERIFY(f.log.contains("AuthService.sendOtp: POST /api/auth/send-otp 失敗 status=429"));
    }
};

// TAMSEL_TEST is given the class, and the .moc include compiles moc's output here, because the
// Q_OBJECT class is declared in this source file.
TAMSEL_TEST(AuthServiceTest)
#include "auth_service_test.moc"
