/*
 * Tests how AccountRepository stores SIP accounts: the account list and active id go to a JSON
 * preferences file, and each password goes to a separate key store. Each test builds a
 * StoreFixture, sets up both stores, and drives the repository's coroutine tasks to completion
 * with runTask or collect. The fixture's in-memory key store can refuse, hang, keep values for
 * this run only, or answer one key differently from the rest. PreferencesStore's write hook or a
 * tmpfs mount makes file writes fail. A "next start" is simulated with
 * restartWithAWorkingKeyStore, which reopens the preferences from disk and resets the process-wide
 * notice. The checks then compare what the file, the key store, the revision spy and the log hold.
 */
#include "failure_text.h"

#include "support/advanced_settings_sample.h"
#include "support/key_store_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"
#include "support/tmpfs_mount.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/password_ledger.h"
#include "sip/accounts/unsaved_password_notice.h"
#include "sip/accounts/upstream_auth_prefs.h"
#include "sip/sip_account_format_error.h"
#include "sip/sip_instance_id.h"
#include "utils/key_store_journal.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

// QTest data columns and QFETCH carry values through QVariant, so these two enum types must be
// declared as metatypes before the _data slots can add columns of them.
Q_DECLARE_METATYPE(MemorySecureStore::Failure)
Q_DECLARE_METATYPE(PasswordProblem)

namespace {

// The key store fixture, counting revisions, with views of the preferences file.
struct StoreFixture : KeyStoreFixture
{
    // The notice is a process-wide singleton, so a notice raised in one test would still be
    // pending in the next. Resetting it here lets the isPending and take checks see only what the
    // current test caused.
    explicit StoreFixture(const QByteArray &preferencesContent = QByteArray())
        : KeyStoreFixture(preferencesContent)
    {
        UnsavedPasswordNotice::instance().resetForTest();
    }

    // The next start: the preferences read again from the file, and a key store that answers,
    // holding what the old one had stored lastingly.
    void restartWithAWorkingKeyStore()
    {
        // The preferences are reopened from the file's path, so values the previous run held only
        // in memory are dropped. The notice is reset so that this restart starts as clean as a new
        // process would.
        restartKeyStore();
        PreferencesStore::openAt(preferences.path());
        UnsavedPasswordNotice::instance().resetForTest();
    }

    // Parses the file's current bytes on every call. When the file is unreadable, QJsonDocument
    // gives a null document and the caller sees an empty object.
    QJsonDocument preferencesFile() const
    {
        return QJsonDocument::fromJson(preferences.fileContent());
    }
    // The list is stored as JSON text inside a string value, so it is parsed twice: first the
    // file, then that string. If the key is missing or its text is not a list, the result is an
    // empty array.
    QJsonArray storedList() const
    {
        return QJsonDocument::fromJson(
                       preferencesFile().object().value("sip_accounts_v2").toString().toUtf8())
                .array();
    }
    // Counts only regular files next to the preferences whose names match the pattern for copies
    // of an unreadable list that were set aside.
    QStringList asideFiles() const
    {
        return QDir(preferences.folder())
                .entryList({QStringLiteral("sip_accounts_v2.unreadable-*")}, QDir::Files);
    }

    // No password is in the preferences: none of these values anywhere in the file, and no
    // stored account with a "password" field (a key of the store's own may name passwords).
    void verifyNoPasswordIn(const QStringList &passwords) const
    {
        // The whole file is searched as raw bytes, so a password is found wherever it appears,
        // including inside the nested list text.
        const QByteArray file = preferences.fileContent();
        for (const QString &password : passwords)
            QVERIFY2(!file.contains(password.toUtf8()), qPrintable(password + " is in " + file));
        for (const QJsonValue &stored : storedList())
            QVERIFY2(!stored.toObject().contains("password"), qPrintable(file));
    }

    // Constructed after the base fixture, so it counts only changed signals emitted from then on.
    // Tests compare this count with the number of saves of the list or active id that took effect.
    QSignalSpy revisions{&AccountRepository::revision(), &RevisionNotifier::changed};
};

SipAccount account(const QString &id, const QString &label, AccountOrigin origin,
                   const QString &password = QString())
{
    return SipAccount(SipAccount::Fields{.id = id,
                                         .label = label,
                                         .server = "pbx.example.jp",
                                         .sipUri = "sip:" + id + "@pbx.example.jp",
                                         .password = password,
                                         .origin = origin});
}

// Keeps the order the accounts came in, so comparing the result also checks the order loadAll
// sorts into.
QStringList idsOf(const QList<SipAccount> &accounts)
{
    QStringList ids;
    for (const SipAccount &a : accounts)
        ids << a.id();
    return ids;
}

} // namespace

// Each private slot is a separate QTest case; a slot ending in _data supplies the rows its
// namesake runs once per row.
class AccountRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    // Read at start from the preferences alone, to tell whether the engine will be needed.
    void hasStoredAccountsReadsThePreferencesOnly_data()
    {
        // The stored column is the expected answer of hasStoredAccounts for that row's file
        // content.
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<bool>("stored");
        QTest::newRow("nothing") << QByteArray("{}") << false;
        // After C++ unescaping, the value of "sip_accounts_v2" is the text [{"id": "a"}], a list
        // holding one account.
        QTest::newRow("a list") << QByteArray(
                "{\"sip_accounts_v2\": \"[{\\\"id\\\": \\\"a\\\"}]\"}")
                                << true;
        QTest::newRow("an empty list") << QByteArray(R"({"sip_accounts_v2": "[]"})") << false;
        // A list that cannot be read still counts as stored, so an answer of false is not given
        // while accounts might be there.
        QTest::newRow("an unreadable list")
                << QByteArray(R"({"sip_accounts_v2": "not a list"})") << true;
        QTest::newRow("legacy settings")
                << QByteArray(R"({"sip_ws_url": "pbx.example.jp", "sip_uri": "sip:1@pbx"})")
                << true;
        // A legacy server without a URI does not count as an account.
        QTest::newRow("legacy server only") << QByteArray(R"({"sip_ws_url": "pbx"})") << false;
    }

    // Runs once per row of the data above. It checks the answer and that no key-store operation
    // was made.
    void hasStoredAccountsReadsThePreferencesOnly()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(bool, stored);
        StoreFixture f(preferences);
        QCOMPARE(AccountRepository::hasStoredAccounts(), stored);
        // The key store's operation log is empty, so the answer came from the preferences file
        // without touching secrets.
        QVERIFY(f.secrets->operations().isEmpty());
    }

    void anAccountRoundTripsWithItsPasswordInTheKeyStoreOnly()
    {
        StoreFixture f;
        // The fields start from the helper's values and are then overridden. The non-ASCII label
        // checks that UTF-8 survives the round trip, and the fixed timestamp makes the stored
        // "updatedAt" text predictable.
        SipAccount::Fields fields = account("a1", "会社", AccountOrigin::hub, "s3cret-pw").fields();
        fields.syncId = "sync-1";
        fields.advanced.keepAliveMethod = KeepAliveMethod::crlf;
        fields.updatedAt = QDateTime::fromString("2025-05-06T07:08:09Z", Qt::ISODate);
        const SipAccount stored(fields);
        runTask(AccountRepository::saveAll({stored}));

        // The check reads the raw file bytes, so the password must be absent from every key, not
        // just from the list.
        QVERIFY(!f.preferences.fileContent().contains("s3cret-pw"));
        // The record's key order, without "password".
        QCOMPARE(PreferencesStore::getString("sip_accounts_v2"),
                 std::optional<QString>(QString::fromUtf8(
                         R"([{"id":"a1","label":"会社","server":"pbx.example.jp",)"
                         R"("sipUri":"sip:a1@pbx.example.jp","sipDomain":"","displayName":"",)"
                         R"("transport":"UDP",)"
                         + settingsJson(fields.advanced, SettingsJsonForm::stored)
                         + R"(,"syncId":"sync-1","origin":"hub","syncOptOut":false,)"
                           R"("updatedAt":"2025-05-06T07:08:09.000Z","isPbxExtension":false}])")));
        // Exactly one key-store entry is expected, named by the id's key and holding the password.
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{{AccountRepository::passwordKeyFor("a1"), "s3cret-pw"}}));

        // Read back from the file itself, as at the next start.
        PreferencesStore::openAt(f.preferences.path());
        // Comparing the whole account includes its password, so the password must have come back
        // from the key store, since the file does not hold it.
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first(), stored);
        // One save gives one revision; the reopen and the load add none.
        QCOMPARE(f.revisions.count(), 1);
    }

    void saveAllKeepsTheGivenOrderAndLoadAllSortsForDisplay()
    {
        StoreFixture f;
        // Stored order is 1, 2, 3. The loaded order in this case puts the org account 3 first,
        // then the local accounts by label: "a" (2) before "b" (1).
        runTask(AccountRepository::saveAll({account("1", "b", AccountOrigin::local, "p1"),
                                            account("2", "a", AccountOrigin::local, "p2"),
                                            account("3", "z", AccountOrigin::org, "p3")}));
        // The stored list keeps the order it was given, whatever order loadAll shows.
        QCOMPARE(f.storedList().at(0).toObject().value("id").toString(), QStringLiteral("1"));
        QCOMPARE(idsOf(runTask(AccountRepository::loadAll())), (QStringList{"3", "2", "1"}));

        // An account that leaves the list takes its password entry with it.
        runTask(AccountRepository::saveAll({account("2", "a", AccountOrigin::local, "p2")}));
        // Accounts 1 and 3 left the list, so only the entry of 2 remains.
        QCOMPARE(f.secrets->values().keys(), QStringList{AccountRepository::passwordKeyFor("2")});
        // Two saves took effect, so two revisions.
        QCOMPARE(f.revisions.count(), 2);
    }

    // Only a row with both a server and a URI makes an account. The other two rows check that the
    // password is still taken out of the preferences.
    void legacySettingsMoveOnce_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sipUri");
        QTest::addColumn<bool>("movesAnAccount");
        QTest::newRow("server and uri") << "pbx.example.jp"
                                        << "sip:200@pbx.example.jp" << true;
        QTest::newRow("empty uri") << "pbx.example.jp"
                                   << "" << false;
        QTest::newRow("no server") << ""
                                   << "sip:200@pbx.example.jp" << false;
    }

    // Runs once per row; it sets the legacy keys and checks whether loadAll moved them into an
    // account.
    void legacySettingsMoveOnce()
    {
        QFETCH(QString, server);
        QFETCH(QString, sipUri);
        QFETCH(bool, movesAnAccount);
        StoreFixture f;
        // The legacy keys are written straight into the preferences, as an older install would
        // have left them.
        PreferencesStore::setString("sip_ws_url", server);
        PreferencesStore::setString("sip_uri", sipUri);
        PreferencesStore::setString("sip_password", "legacy-pw");
        PreferencesStore::setString("sip_display_name", "山田");

        // This first load is the one that performs the move, if there is one.
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        // A password never stays in the preferences, whatever the branch.
        QVERIFY(!PreferencesStore::contains("sip_password"));
        // Searching the raw bytes also confirms the value did not reappear inside another key.
        QVERIFY(!f.preferences.fileContent().contains("legacy-pw"));
        // The display name is copied into the account but is still kept in the preferences.
        QVERIFY(PreferencesStore::contains("sip_display_name"));
        // On the branch with no account, no list, active id or key-store entry is written, and no
        // revision is counted, although the legacy password is still removed.
        if (!movesAnAccount) {
            QVERIFY(loaded.isEmpty());
            QVERIFY(!PreferencesStore::contains("sip_accounts_v2"));
            QVERIFY(!PreferencesStore::contains("sip_active_account_id_v2"));
            QVERIFY(f.secrets->values().isEmpty());
            QCOMPARE(f.revisions.count(), 0);
            return;
        }
        QCOMPARE(loaded.size(), 1);
        const SipAccount &moved = loaded.first();
        // A moved account gets this fixed label and is treated as a local one.
        QCOMPARE(moved.label(), QStringLiteral("デフォルト"));
        QCOMPARE(moved.origin(), AccountOrigin::local);
        QCOMPARE(moved.server(), server);
        QCOMPARE(moved.sipUri(), sipUri);
        QCOMPARE(moved.password(), QStringLiteral("legacy-pw"));
        QCOMPARE(moved.displayName(), QStringLiteral("山田"));
        QCOMPARE(moved.transport(), QStringLiteral("UDP"));
        // The moved account allows a bad certificate, unlike the accounts that the helper builds.
        QVERIFY(moved.allowBadCert());
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(moved.id()));
        QCOMPARE(f.secrets->values().value(AccountRepository::passwordKeyFor(moved.id())),
                 QStringLiteral("legacy-pw"));
        // The move counts two revisions: one for the list and one for the active id.
        QCOMPARE(f.revisions.count(), 2);
        // Only once: the list exists now.
        QCOMPARE(runTask(AccountRepository::loadAll()), loaded);
        QCOMPARE(f.revisions.count(), 2);
    }

    // A kill may come after any write of the move: each write the move makes leaves either the
    // legacy settings alone or the list with its active account, never a list without one.
    void theLegacyMoveWritesListAndActiveAccountAtOnce()
    {
        // Uses the same legacy keys as the move test, but records every document written, to see
        // the order of the writes.
        StoreFixture f;
        PreferencesStore::setString("sip_ws_url", "pbx.example.jp");
        PreferencesStore::setString("sip_uri", "sip:200@pbx.example.jp");
        PreferencesStore::setString("sip_password", "legacy-pw");
        QList<QJsonObject> writes;
        // The hook keeps a parsed copy of each document and then writes it for real, so the save
        // succeeds as usual.
        PreferencesStore::setWriteHook([&writes](QSaveFile &file, const QByteArray &bytes) {
            writes.append(QJsonDocument::fromJson(bytes).object());
            return file.write(bytes);
        });
        // QCOMPARE returns from the slot on failure, so the guard is what removes the hook even
        // then, and no later test writes through it.
        const auto restore = qScopeGuard([] { PreferencesStore::setWriteHook({}); });

        const QList<SipAccount> moved = runTask(AccountRepository::loadAll());
        QCOMPARE(moved.size(), 1);
        // First the note of the key-store entry about to be written, with the legacy settings
        // as they are; then the list, its active account and the journal cleared, at once.
        QCOMPARE(writes.size(), 2);
        // The first write still has the legacy password and no list. A stop after it leaves the
        // legacy settings to be moved again.
        QVERIFY(!writes.first().contains("sip_accounts_v2"));
        QCOMPARE(writes.first().value("sip_password").toString(), QStringLiteral("legacy-pw"));
        const QJsonObject written = writes.last();
        // The journal key is gone in the final write, the same write that adds the list and active
        // id.
        QVERIFY(!written.contains("key_store_owed_v1"));
        QCOMPARE(written.value("sip_active_account_id_v2").toString(), moved.first().id());
        QCOMPARE(QJsonDocument::fromJson(written.value("sip_accounts_v2").toString().toUtf8())
                         .array()
                         .size(),
                 1);
        QVERIFY(!written.contains("sip_password"));
        // The two revisions match the list and the active id, even though they arrive in one file
        // write.
        QCOMPARE(f.revisions.count(), 2);
    }

    // Checks that loading with empty preferences returns no accounts, writes no key, and counts no
    // revision.
    void aFreshInstallHasNoAccountsAndWritesNothing()
    {
        StoreFixture f;
        // Loading with no list and no legacy keys returns no accounts.
        QVERIFY(runTask(AccountRepository::loadAll()).isEmpty());
        // No key at all is written, not even an empty list or active id.
        QVERIFY(PreferencesStore::keys().isEmpty());
        QCOMPARE(f.revisions.count(), 0);
    }

    // Checks that a password stored inside the list moves into the key store, while a null
    // password keeps the entry already there.
    void aPasswordLeftInTheListMovesToTheKeyStore()
    {
        StoreFixture f;
        // Account a holds its password inline; account b has an explicit null, while the key store
        // already holds a value for b.
        PreferencesStore::setString(
                "sip_accounts_v2",
                R"([{"id":"a","label":"A","password":"inline-pw"},{"id":"b","label":"B","password":null}])");
        f.secrets->setValue(AccountRepository::passwordKeyFor("b"), "kept-pw");
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QCOMPARE(loaded.at(0).password(), QStringLiteral("inline-pw"));
        // The null does not replace the stored value, so b reads the key store's password.
        QCOMPARE(loaded.at(1).password(), QStringLiteral("kept-pw")); // null never overwrites
        QCOMPARE(f.secrets->values().value(AccountRepository::passwordKeyFor("a")),
                 QStringLiteral("inline-pw"));
        f.verifyNoPasswordIn({"inline-pw", "kept-pw"});
        // Moving a password out of the list changes no account, so no revision is counted.
        QCOMPARE(f.revisions.count(), 0);
        QCOMPARE(runTask(AccountRepository::loadAll()), loaded);
    }

    // Each id names one key-store entry, so two entries with one id would end up with one
    // password between them.
    void entriesSharingAnIdKeepTheirOwnPasswords()
    {
        // Checks that two list entries sharing id "d" keep their own inline passwords, and that a
        // save of such a list is refused.
        StoreFixture f;
        PreferencesStore::setString(
                "sip_accounts_v2",
                R"([{"id":"d","label":"A","password":"pw-a"},{"id":"d","label":"B","password":"pw-b"},)"
                R"({"id":"e","label":"C","password":"pw-c"}])");
        // This snapshot must still match after both the load and the refused save.
        const QByteArray before = f.preferences.fileContent();

        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QStringList passwords;
        for (const SipAccount &a : loaded)
            passwords << a.label() + '=' + a.password();
        QCOMPARE(passwords, (QStringList{"A=pw-a", "B=pw-b", "C=pw-c"}));
        // With a duplicated id in the list, no password is moved, not even that of "e", whose id
        // is unique.
        QVERIFY(f.secrets->values().isEmpty()); // nothing moved
        QCOMPARE(f.preferences.fileContent(), before);
        // The logged line names only the duplicated id, "d".
        QVERIFY(f.log.contains("AccountRepository.loadAll: 同じ id のアカウントが複数あるため、"
                               "パスワードを移さない ids=d"));

        // failureOf captures the failure text of the task. The save is rejected before anything is
        // written, and the text names the shared id.
        const QString refusal =
                failureOf([&loaded] { runTask(AccountRepository::saveAll(loaded)); });
        QVERIFY2(refusal.contains("share the id(s) d; nothing was saved"), qPrintable(refusal));
        QCOMPARE(f.preferences.fileContent(), before);
        QVERIFY(f.secrets->values().isEmpty());
        QCOMPARE(f.revisions.count(), 0);
        QCOMPARE(runTask(AccountRepository::loadAll()), loaded);
    }

    // Checks a purge over a list where three entries share id "d": the synced ones go, each local
    // one keeps its password.
    void purgeOfEntriesSharingAnIdKeepsEachLocalOneAsItIs()
    {
        StoreFixture f;
        // Hub account h; two local entries with id d, A with an inline password and B without one;
        // an org entry, also with id d.
        PreferencesStore::setString(
                "sip_accounts_v2",
                R"([{"id":"h","label":"H","origin":"hub"},{"id":"d","label":"A","password":"pw-a"},)"
                R"({"id":"d","label":"B"},{"id":"d","label":"O","origin":"org"}])");
        f.secrets->setValue(AccountRepository::passwordKeyFor("h"), "pw-h");
        f.secrets->setValue(AccountRepository::passwordKeyFor("d"), "pw-d");
        PreferencesStore::setString("sip_active_account_id_v2", "h");

        // The purge removes 2: the hub account h and the org entry d/O. Both local d entries stay.
        QCOMPARE(runTask(AccountRepository::purgeSyncedData()), 2);
        QStringList left;
        for (const SipAccount &a : runTask(AccountRepository::loadAll()))
            left << a.id() + '/' + a.label() + '=' + a.password();
        // A keeps its inline password, while B takes the key-store value pw-d, as the shared entry
        // of d.
        QCOMPARE(left, (QStringList{"d/A=pw-a", "d/B=pw-d"}));
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{{AccountRepository::passwordKeyFor("d"), "pw-d"}}));
        // The active hub account went, so the remaining d becomes active.
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("d"));
        QCOMPARE(f.revisions.count(), 2); // the list, then the active id
    }

    // The failure column is a substring that the load's failure text must contain for that row.
    void anUnreadableListFailsClearlyAndIsKeptAsideBeforeItIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("stored"); // what "sip_accounts_v2" holds
        QTest::addColumn<bool>("storedAsText"); // as a text (the normal form) or as JSON
        QTest::addColumn<QString>("failure");
        // The text is cut off after the key, so it is not valid JSON.
        QTest::newRow("not JSON") << QByteArray("[{\"id\":") << true << "not JSON";
        QTest::newRow("an object, not a list")
                << QByteArray("{\"id\":\"a\"}") << true << "not a list";
        QTest::newRow("an element that is no object")
                << QByteArray("[{\"id\":\"a\"},7]") << true << "#1 is not an object";
        QTest::newRow("a number under label")
                << QByteArray("[{\"id\":\"a\",\"label\":5}]") << true << "\"label\" is not a text";
        QTest::newRow("the interval as a numeric text")
                << QByteArray("[{\"id\":\"a\",\"keepAliveInterval\":\"30\"}]") << true
                << "\"keepAliveInterval\" is not an integer";
        // The same list, but stored as a JSON array rather than as the text form. The storedAsText
        // column selects which form is seeded.
        QTest::newRow("a list stored as JSON rather than text")
                << QByteArray("[{\"id\":\"a\",\"label\":\"A\"}]") << false << "not a text";
    }

    void anUnreadableListFailsClearlyAndIsKeptAsideBeforeItIsReplaced()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, storedAsText);
        QFETCH(QString, failure);
        // An active id is seeded alongside the list, so the file looks like one from a real
        // install.
        QJsonObject seed{{"sip_active_account_id_v2", "a"}};
        seed.insert("sip_accounts_v2",
                    storedAsText ? QJsonValue(QString::fromUtf8(stored))
                                 : QJsonDocument::fromJson(stored).array());
        // The fixture opens this file as its preferences, so the unreadable value is already in
        // place before the first call.
        StoreFixture f(QJsonDocument(seed).toJson());
        const QByteArray before = f.preferences.fileContent();

        // loadAll throws rather than returning an empty list, so a caller cannot mistake an
        // unreadable list for no accounts.
        const QString loadFailure = failureOf([] { runTask(AccountRepository::loadAll()); });
        QVERIFY2(loadFailure.contains(failure), qPrintable(loadFailure));
        QCOMPARE(f.preferences.fileContent(), before); // nothing repaired
        // A load keeps nothing aside; only a save that replaces the list does.
        QVERIFY(f.asideFiles().isEmpty());

        // Saving a new list over the unreadable one first keeps the old value aside in one copy.
        runTask(AccountRepository::saveAll({account("n", "new", AccountOrigin::local)}));
        const QStringList aside = f.asideFiles();
        QCOMPARE(aside.size(), 1);
        QFile copy(f.preferences.folder() + '/' + aside.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy holds the old value's bytes exactly, in text or array form alike.
        QCOMPARE(copy.readAll(), stored);
        // No read permission for group or others is expected on the copy.
        QCOMPARE(copy.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(f.log.contains(
                "AccountRepository.saveAll: 読めないアカウント一覧を退避した path="));
        // Only the new account remains after the replacement.
        QCOMPARE(idsOf(runTask(AccountRepository::loadAll())), QStringList{"n"});
        // The load after the save adds no second copy.
        QCOMPARE(f.asideFiles().size(), 1);
    }

    // Checks that the set-aside copy can be made when the preferences file itself is gone from
    // disk.
    void theAsideCopyHoldsTheListEvenWhenThePreferencesFileCannotBeRead()
    {
        // The fixture has opened the file before it is deleted, so the set-aside copy must come
        // from the value held in memory.
        StoreFixture f(QJsonDocument(QJsonObject{{"sip_accounts_v2", "[{\"id\":"}}).toJson());
        QVERIFY(QFile::remove(f.preferences.path()));

        // The save replaces the unreadable list held in memory, which puts one copy aside.
        runTask(AccountRepository::saveAll({account("n", "new", AccountOrigin::local)}));
        const QStringList aside = f.asideFiles();
        QCOMPARE(aside.size(), 1);
        QFile copy(f.preferences.folder() + '/' + aside.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy matches the cut-off text that the fixture seeded.
        QCOMPARE(copy.readAll(), QByteArray("[{\"id\":"));
    }

    // A key store that refuses everything at a start: the account loads without its password
    // (not known, not empty), nothing is written, a save of what was loaded leaves its entry as
    // it is, and once the key store answers the password is there.
    void aKeyStoreThatFailsLosesNothing()
    {
        // Saves account a, whose password lands in the key store, and snapshots the file before
        // the restart.
        StoreFixture f;
        runTask(AccountRepository::saveAll({account("a", "A", AccountOrigin::local, "pw-a")}));
        const QByteArray before = f.preferences.fileContent();
        // The restart comes before the failure is switched on, so the refusal applies to the new
        // run's reads.
        f.restartWithAWorkingKeyStore();
        // From here, every key-store operation is refused until the mode is set back to normal.
        f.secrets->setMode(MemorySecureStore::Mode::fail);

        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        // The password is empty in memory, and passwordProblem tells "refused" apart from a
        // password that really is empty.
        QCOMPARE(loaded.first().password(), QString());
        QCOMPARE(AccountRepository::passwordProblem("a"),
                 std::optional<PasswordProblem>(PasswordProblem::refused));
        QCOMPARE(f.preferences.fileContent(), before);
        // Saving the loaded account, with its empty password, must leave its key-store entry
        // alone, neither writing nor removing it.
        runTask(AccountRepository::saveAll(loaded));
        QVERIFY(!f.secrets->operations().contains("write:"
                                                  + AccountRepository::passwordKeyFor("a")));
        QVERIFY(!f.secrets->operations().contains("remove:"
                                                  + AccountRepository::passwordKeyFor("a")));

        // Once the key store answers again, the next load reads the password and clears the
        // problem.
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(), QStringLiteral("pw-a"));
        QVERIFY(!AccountRepository::passwordProblem("a"));
    }

    // Preferences that cannot be written (a full disk, a read-only data folder): a save that
    // fails changes nothing stored, neither the list, the active id and the sync bookkeeping
    // nor any key-store entry, and once the disk is mended the next start finds every account
    // with its password.
    void aSaveThatCannotBeWrittenChangesNothingStored_data()
    {
        // Three faults times seven operations gives 21 rows; each row runs one operation under one
        // fault.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("operation");
        const QStringList operations = {
                "delete the active account", "add",    "add as active",
                "edit label and password",   "switch", "purge synced accounts",
                "replace by a kiosk account"};
        // The first two faults need a real tmpfs mount; "write refused" uses only the write hook.
        for (const char *fault : {"64 KiB tmpfs, full", "read-only folder", "write refused"}) {
            for (const QString &operation : operations)
                QTest::addRow("%s: %s", fault, qPrintable(operation)) << fault << operation;
        }
    }

    void aSaveThatCannotBeWrittenChangesNothingStored()
    {
        QFETCH(QString, fault);
        QFETCH(QString, operation);
        StoreFixture f;
        std::unique_ptr<TmpfsMount> disk;
        // Mounting over the folder hides the fixture's file, so the preferences are reopened there
        // before anything is saved.
        if (fault != "write refused") {
            disk = std::make_unique<TmpfsMount>(f.preferences.folder(), "64k");
            if (!disk->mounted())
                QSKIP("mounting a tmpfs needs root here; the write-hook rows cover the same path");
            // The ok check makes sure the preferences can be opened in the mounted folder before
            // the baseline is saved.
            QVERIFY(PreferencesStore::openAt(f.preferences.path()).ok);
        }
        const SipAccount active = account("a", "会社", AccountOrigin::local, "pw-a");
        const QList<SipAccount> accounts = {active,
                                            account("b", "自宅", AccountOrigin::local, "pw-b"),
                                            account("h", "出張用", AccountOrigin::hub, "pw-h")};
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(QStringLiteral("a")));
        AccountRepository::saveSyncEnabled(true);
        AccountRepository::saveSyncEtagFor(SyncEtagKind::personal, QStringLiteral("\"p\""));
        // An entry that belongs to no account, used to check that a failed save does not touch
        // other key-store data.
        f.secrets->setValue("hub_auth_token", "tok");
        // Snapshots of the file, the key store, the loaded accounts and the revision count, taken
        // before the fault, for comparison after the failed save.
        const QByteArray fileBefore = f.preferences.fileContent();
        const QHash<QString, QString> secretsBefore = f.secrets->values();
        const QList<SipAccount> loadedBefore = runTask(AccountRepository::loadAll());
        const int revisionsBefore = f.revisions.count();

        // Either the disk is filled, or the folder is made read-only, or the hook refuses every
        // write by returning -1.
        if (fault == "64 KiB tmpfs, full")
            disk->fill();
        else if (fault == "read-only folder")
            QVERIFY(disk->makeReadOnly());
        else
            PreferencesStore::setWriteHook([](QSaveFile &, const QByteArray &) { return -1; });
        // The guard removes any hook even if a check below returns early.
        const auto restore = qScopeGuard([] { PreferencesStore::setWriteHook({}); });

        SipAccount::Changes edited;
        edited.label = QStringLiteral("本社");
        edited.password = QStringLiteral("pw-a-new");
        const QList<SipAccount> added =
                accounts + QList{account("n", "新規", AccountOrigin::local, "pw-n")};
        const SipAccount kiosk = account("k", "据え置き端末", AccountOrigin::local, "pw-k");
        // An immediately invoked lambda picks the task for this row. Each branch returns the task
        // unstarted, and runTask below is what runs it.
        QCoro::Task<> save = [&]() -> QCoro::Task<> {
            if (operation == "delete the active account")
                return AccountRepository::saveAll(accounts.mid(1));
            if (operation == "add")
                return AccountRepository::saveAll(added);
            if (operation == "add as active")
                return AccountRepository::saveAllWithActiveId(added, QStringLiteral("n"));
            if (operation == "edit label and password")
                return AccountRepository::saveAll(
                        {active.copyWith(edited), accounts.at(1), accounts.at(2)});
            if (operation == "switch")
                return AccountRepository::saveActiveId(QStringLiteral("b"));
            // The purge gives a count, so it is wrapped in a coroutine that discards it, to fit
            // the Task<> type.
            if (operation == "purge synced accounts")
                return []() -> QCoro::Task<> { co_await AccountRepository::purgeSyncedData(); }();
            return AccountRepository::saveAllWithActiveId({kiosk}, kiosk.id());
        }();
        // Each operation must end in PreferencesError; reaching QFAIL means the save went through
        // despite the fault.
        try {
            runTask(std::move(save));
            QFAIL("the save did not fail");
        } catch (const PreferencesError &) { }

        // The failure must leave no trace: the same key-store values, file bytes, revision count,
        // active id and sync flag as before.
        QCOMPARE(f.secrets->values(), secretsBefore);
        QCOMPARE(f.preferences.fileContent(), fileBefore);
        QCOMPARE(f.revisions.count(), revisionsBefore);
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
        QVERIFY(AccountRepository::loadSyncEnabled());

        // The disk mended, the next start: every account with its own password.
        PreferencesStore::setWriteHook({});
        if (fault == "64 KiB tmpfs, full")
            disk->free();
        else if (fault == "read-only folder")
            QVERIFY(disk->makeWritable());
        // After the disk is mended, a restart reads everything from disk again, so any in-memory
        // change the failed save made is no longer visible.
        f.restartWithAWorkingKeyStore();
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        // The accounts, with their passwords, match what loaded before the fault.
        QCOMPARE(loaded, loadedBefore);
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
    }

    // Checks that a legacy password stays in the preferences while the key store refuses, and
    // moves once it answers.
    void aLegacyMoveWithAFailingKeyStoreKeepsTheLegacySettings()
    {
        StoreFixture f;
        PreferencesStore::setString("sip_ws_url", "pbx.example.jp");
        PreferencesStore::setString("sip_uri", "sip:200@pbx.example.jp");
        PreferencesStore::setString("sip_password", "legacy-pw");
        // The key store refuses from the start, so the move's write of the password cannot
        // succeed.
        f.secrets->setMode(MemorySecureStore::Mode::fail);
        // The run uses it; not moved, so not dropped: a later load moves it.
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(),
                 QStringLiteral("legacy-pw"));
        // The legacy password is left in the preferences, and the key store holds nothing.
        QCOMPARE(PreferencesStore::getString("sip_password"), std::optional<QString>("legacy-pw"));
        QVERIFY(f.secrets->values().isEmpty());
        // With the key store back, a later load in the same run moves the password.
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(),
                 QStringLiteral("legacy-pw"));
        // Now that the key store has the password, it is gone from the preferences.
        QVERIFY(!PreferencesStore::contains("sip_password"));
        QVERIFY(!f.preferences.fileContent().contains("legacy-pw"));
    }

    // Checks that a load waiting on an unanswered key store writes nothing and ends with the
    // password once it answers.
    void aKeyStoreThatDoesNotAnswerHoldsTheReadWithoutWriting()
    {
        StoreFixture f;
        runTask(AccountRepository::saveAll({account("a", "A", AccountOrigin::local, "pw-a")}));
        const QByteArray before = f.preferences.fileContent();
        // In hang mode, key-store calls stay pending until the mode changes.
        f.secrets->setMode(MemorySecureStore::Mode::hang);
        TaskRunnerDetail::Outcome outcome;
        std::optional<QList<SipAccount>> loaded;
        // collect starts the task without blocking and stores its outcome and value when it ends.
        // The returned object is kept so the task stays alive while the test polls.
        auto running = TaskRunnerDetail::collect(AccountRepository::loadAll(), &outcome, &loaded);
        // Waits until the load's read is pending, so the checks below run while it is held.
        QTRY_COMPARE(f.secrets->hangingCount(), 1);
        QVERIFY(!outcome.done);
        // Nothing was written while the read was pending.
        QCOMPARE(f.preferences.fileContent(), before);
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        QTRY_VERIFY(outcome.done);
        QCOMPARE(loaded->first().password(), QStringLiteral("pw-a"));
    }

    // No key store takes anything lastingly in this run: the passwords found in the
    // preferences stay there, through later saves of the run as well, and move at the next
    // start.
    void passwordsInThePreferencesStayUntilTheKeyStoreKeepsThem_data()
    {
        // Both rows keep the password in the preferences while the key store holds it for this run
        // only; true means legacy keys, false an inline list entry.
        QTest::addColumn<bool>("legacy"); // the legacy settings, else an entry of the list
        QTest::newRow("legacy settings") << true;
        QTest::newRow("a password left in the list") << false;
    }

    void passwordsInThePreferencesStayUntilTheKeyStoreKeepsThem()
    {
        QFETCH(bool, legacy);
        StoreFixture f;
        if (legacy) {
            PreferencesStore::setString("sip_ws_url", "pbx.example.jp");
            PreferencesStore::setString("sip_uri", "sip:200@pbx.example.jp");
            PreferencesStore::setString("sip_password", "kept-pw");
        } else {
            PreferencesStore::setString("sip_accounts_v2",
                                        R"([{"id":"a","label":"A","password":"kept-pw"}])");
        }
        // In memoryOnly mode the key store accepts values but does not keep them past this run, so
        // it is not a lasting place for a password.
        f.secrets->setMode(MemorySecureStore::Mode::memoryOnly);

        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QCOMPARE(loaded.size(), 1);
        const SipAccount kept = loaded.first();
        QCOMPARE(kept.password(), QStringLiteral("kept-pw")); // usable in this run
        SipAccount::Changes renamed;
        renamed.label = QStringLiteral("受付");
        // The renamed account and a new account b, saved without a password, are written while the
        // key store still keeps nothing lastingly.
        runTask(AccountRepository::saveAll(
                {kept.copyWith(renamed), account("b", "B", AccountOrigin::local)}));
        // A further load must not move the password either.
        runTask(AccountRepository::loadAll());

        if (legacy)
            QCOMPARE(PreferencesStore::getString("sip_password"),
                     std::optional<QString>("kept-pw"));
        // The first list entry still carries the password inline, even after the rename save
        // rewrote the list.
        QCOMPARE(f.storedList().at(0).toObject().value("password").toString(),
                 QStringLiteral("kept-pw"));
        // Account b was saved without a password, so its entry has no "password" field.
        QVERIFY(!f.storedList().at(1).toObject().contains("password"));
        QVERIFY(f.secrets->values().isEmpty());
        // The log names the account whose password stays in the preferences until the next start.
        QVERIFY(f.log.contains("鍵ストアがこの実行中だけの保持のため、パスワードを設定ファイルに残"
                               "す（次回起動時に移行） "
                               "id="
                               + kept.id()));
        QVERIFY(!UnsavedPasswordNotice::instance().isPending()); // nothing will be lost

        // At a restart with a working key store, the password is moved out of the preferences.
        f.restartWithAWorkingKeyStore();
        const QList<SipAccount> moved = runTask(AccountRepository::loadAll());
        // b sorts ahead of the renamed account here, and the moved account keeps both its password
        // and its new label.
        QCOMPARE(idsOf(moved), (QStringList{"b", kept.id()}));
        QCOMPARE(moved.at(1).password(), QStringLiteral("kept-pw"));
        QCOMPARE(moved.at(1).label(), QStringLiteral("受付"));
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{
                         {AccountRepository::passwordKeyFor(kept.id()), "kept-pw"}}));
        QVERIFY(!f.preferences.fileContent().contains("kept-pw"));
        QVERIFY(!PreferencesStore::contains("sip_password"));
        // Only the legacy move sets an active id; for an inline list entry, none is set.
        QCOMPARE(AccountRepository::loadActiveId(),
                 legacy ? std::optional<QString>(kept.id()) : std::nullopt);
    }

    // Told at every save that leaves a password held for this run only, once per save.
    void aNewPasswordHeldForThisRunOnlyIsAnnouncedEachTime()
    {
        // Checks that the notice is raised at each save whose new password is held for this run
        // only, and taken once per raise.
        StoreFixture f;
        UnsavedPasswordNotice &notice = UnsavedPasswordNotice::instance();
        QSignalSpy changes(&notice, &UnsavedPasswordNotice::changed);
        runTask(AccountRepository::saveAll({account("a", "会社", AccountOrigin::local, "pw-a")}));
        QVERIFY(!notice.isPending()); // stored lastingly

        // From here, new passwords are held only for this run.
        f.secrets->setMode(MemorySecureStore::Mode::memoryOnly);
        runTask(AccountRepository::saveAll(
                {account("a", "会社", AccountOrigin::local, "typed-pw")}));
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(),
                 QStringLiteral("typed-pw"));
        QVERIFY(!f.preferences.fileContent().contains("typed-pw"));
        // The log names account a as holding its typed password only until the end of this run.
        QVERIFY(f.log.contains("パスワードはこの実行中だけ保持する（再起動後は残らない） id=a"));
        // take returns the notice text once and then empties, so the second take gives nothing.
        QCOMPARE(notice.take(), std::optional<QString>(UnsavedPasswordNotice::text()));
        QVERIFY(!notice.take());

        // A further save of a password held for this run raises the notice again.
        runTask(AccountRepository::saveAll({account("a", "会社", AccountOrigin::local, "again")}));
        QCOMPARE(notice.take(), std::optional<QString>(UnsavedPasswordNotice::text()));
        QCOMPARE(changes.count(), 4); // raised, taken, raised, taken

        // What the user was told: the next start asks for the password. The key store still
        // has the one it last stored, which is not the account's any more: it is not used.
        f.restartWithAWorkingKeyStore();
        // The key store still holds pw-a, but the account's password was changed to typed-pw, so
        // pw-a is not used; the account loads without a password and is marked unsettled.
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(), QString());
        QCOMPARE(AccountRepository::passwordProblem("a"),
                 std::optional<PasswordProblem>(PasswordProblem::unsettled));
        QCOMPARE(f.secrets->values().value(AccountRepository::passwordKeyFor("a")),
                 QStringLiteral("pw-a"));
    }

    // A key store that refuses, or does not answer, the write of a new account's password: the
    // run goes on with the password it was given, and the next start does not take the missing
    // entry for an empty password: the account is asked for it, and no later save writes an
    // empty entry in its place.
    void aPasswordTheKeyStoreDidNotTakeIsAskedForAtTheNextStart_data()
    {
        // Both rows make the key store fail to take n's new password, once by refusing and once by
        // not answering.
        QTest::addColumn<MemorySecureStore::Failure>("failure");
        QTest::newRow("refused") << MemorySecureStore::Failure::refused;
        QTest::newRow("no answer") << MemorySecureStore::Failure::unanswered;
    }

    void aPasswordTheKeyStoreDidNotTakeIsAskedForAtTheNextStart()
    {
        QFETCH(MemorySecureStore::Failure, failure);
        StoreFixture f;
        const SipAccount kept = account("a", "会社", AccountOrigin::local, "pw-a");
        runTask(AccountRepository::saveAll({kept}));
        const QString newKey = AccountRepository::passwordKeyFor("n");
        // Only the write of n's key fails; every other key behaves normally.
        f.secrets->answer("write", newKey, failure);
        runTask(AccountRepository::saveAllWithActiveId(
                {kept, account("n", "新規", AccountOrigin::local, "pw-n")}, QStringLiteral("n")));
        // The save completes, but the notice is raised because n's password was not stored
        // lastingly.
        QVERIFY(UnsavedPasswordNotice::instance().isPending());
        const QList<SipAccount> thisRun = runTask(AccountRepository::loadAll());
        QCOMPARE(thisRun.at(1).password(), QStringLiteral("pw-n")); // this run goes on with it
        QVERIFY(!AccountRepository::passwordProblem("n"));
        // The journal keeps a record that a write of n's key is owed, so the next start can tell a
        // missing entry apart from an empty password.
        QCOMPARE(KeyStoreJournal::entries(),
                 (KeyStoreJournal::Entries{{newKey, KeyStoreJournal::Owed::write}}));

        // The answers go back to normal before the restart, so the restart sees the entry missing
        // rather than refused.
        f.secrets->answerNormally();
        f.restartWithAWorkingKeyStore();
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QCOMPARE(idsOf(loaded), QStringList({"a", "n"}));
        QCOMPARE(loaded.at(0).password(), QStringLiteral("pw-a"));
        QVERIFY(!AccountRepository::passwordProblem("a"));
        // With the write owed and no entry present, n loads with no password and the problem
        // "missing".
        QCOMPARE(loaded.at(1).password(), QString());
        QCOMPARE(AccountRepository::passwordProblem("n"),
                 std::optional<PasswordProblem>(PasswordProblem::missing));

        // Another change of the account keeps its entry as it is: no empty one.
        SipAccount::Changes renamed;
        renamed.label = QStringLiteral("新規（改）");
        // A save that changes only the label must not write an empty entry for n.
        runTask(AccountRepository::saveAll({loaded.at(0), loaded.at(1).copyWith(renamed)}));
        QVERIFY(!f.secrets->contains(newKey));
        QVERIFY(!f.secrets->operations().contains("write:" + newKey));
        QCOMPARE(AccountRepository::passwordProblem("n"),
                 std::optional<PasswordProblem>(PasswordProblem::missing));

        // Given again, it is stored and known.
        SipAccount::Changes typed;
        typed.password = QStringLiteral("pw-n2");
        // Giving the password again writes n's entry and clears the journal.
        runTask(AccountRepository::saveAll({loaded.at(0), loaded.at(1).copyWith(typed)}));
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{{AccountRepository::passwordKeyFor("a"), "pw-a"},
                                          {newKey, "pw-n2"}}));
        // The entry was written, so the owed write is cleared from the journal.
        QVERIFY(KeyStoreJournal::entries().isEmpty());
        QVERIFY(!AccountRepository::passwordProblem("n"));
        f.restartWithAWorkingKeyStore();
        QCOMPARE(runTask(AccountRepository::loadAll()).at(1).password(), QStringLiteral("pw-n2"));
        QVERIFY(!AccountRepository::passwordProblem("n"));
    }

    // An entry that is not there, and reads the key store refuses or does not answer: the
    // account loads without a password, says why, and its entry is left as it is.
    void aPasswordThatCannotBeReadIsNotKnown_data()
    {
        // The fault column picks how b's password cannot be read; problem is what passwordProblem
        // must report for it.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<PasswordProblem>("problem");
        QTest::newRow("missing entry") << "missing" << PasswordProblem::missing;
        QTest::newRow("refused read") << "refused" << PasswordProblem::refused;
        QTest::newRow("unanswered read") << "unanswered" << PasswordProblem::unanswered;
    }

    void aPasswordThatCannotBeReadIsNotKnown()
    {
        QFETCH(QString, fault);
        QFETCH(PasswordProblem, problem);
        StoreFixture f;
        runTask(AccountRepository::saveAll({account("a", "会社", AccountOrigin::local, "pw-a"),
                                            account("b", "自宅", AccountOrigin::local, "pw-b")}));
        const QString key = AccountRepository::passwordKeyFor("b");
        f.restartWithAWorkingKeyStore();
        // "missing" removes the entry outright; the other two rows make only reads of b's key
        // fail.
        if (fault == "missing")
            runTask(f.secrets->remove(key));
        else
            f.secrets->answer("read", key,
                              fault == "refused" ? MemorySecureStore::Failure::refused
                                                 : MemorySecureStore::Failure::unanswered);
        // This snapshot is taken after the fault is set up, so a removed entry is already absent
        // from it.
        const QHash<QString, QString> entries = f.secrets->values();
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QCOMPARE(loaded.at(0).password(), QStringLiteral("pw-a"));
        QCOMPARE(loaded.at(1).password(), QString());
        QCOMPARE(AccountRepository::passwordProblem("b"), std::optional<PasswordProblem>(problem));
        // A save of the loaded accounts must leave every key-store entry as it was, including b's
        // missing or unreadable one.
        runTask(AccountRepository::saveAll(loaded));
        QCOMPARE(f.secrets->values(), entries);
    }

    // Every password is asked for at once, the active account's first: a slow read holds the
    // list for its own time only, and the active line's read does not queue behind the others.
    void thePasswordsAreReadAtOnceTheActiveOneFirst()
    {
        // Checks that all passwords are requested together, with the active account's request
        // first.
        StoreFixture f;
        runTask(AccountRepository::saveAll({account("a", "会社", AccountOrigin::local, "pw-a"),
                                            account("b", "自宅", AccountOrigin::local, "pw-b"),
                                            account("c", "倉庫", AccountOrigin::local, "pw-c")}));
        runTask(AccountRepository::saveActiveId(QStringLiteral("c")));
        f.restartWithAWorkingKeyStore();
        // hangReads holds every read pending until the mode changes.
        f.secrets->setMode(MemorySecureStore::Mode::hangReads);
        QCoro::Task<QList<SipAccount>> loading = AccountRepository::loadAll();
        // All three reads are pending together, which shows none waits for another to finish; the
        // limit is 5000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(f.secrets->hangingCount(), 3, 5000);
        // The active account, c, was read first, even though it is last in the list.
        QCOMPARE(f.secrets->operations().first(), "read:" + AccountRepository::passwordKeyFor("c"));
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        const QList<SipAccount> loaded = runTask(std::move(loading));
        QCOMPARE(loaded.size(), 3);
        for (const SipAccount &found : loaded)
            QCOMPARE(found.password(), "pw-" + found.id());
    }

    // The active account alone, for the line that registers before every password is read: it
    // answers only what loadAll could not find otherwise, and notes nothing of its own.
    void theActiveAccountAloneIsAnsweredOnlyWhenItsPasswordIsKnown_data()
    {
        // The password column is the expected password of the answered account; an empty value
        // means no account is answered.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("password"); // empty: none answered
        QTest::newRow("its password read") << ""
                                           << "pw-a";
        QTest::newRow("no account active") << "no active"
                                           << "";
        QTest::newRow("its read refused") << "refused"
                                          << "";
        QTest::newRow("its read unanswered") << "unanswered"
                                             << "";
        QTest::newRow("its entry missing") << "missing"
                                           << "";
        QTest::newRow("its entry listed in the journal") << "journal"
                                                         << "";
        QTest::newRow("a read failed earlier in this run") << "failed before"
                                                           << "";
        QTest::newRow("a save completed during the read") << "saved meanwhile"
                                                          << "";
    }

    void theActiveAccountAloneIsAnsweredOnlyWhenItsPasswordIsKnown()
    {
        QFETCH(QString, change);
        QFETCH(QString, password);
        StoreFixture f;
        runTask(AccountRepository::saveAll({account("a", "会社", AccountOrigin::local, "pw-a"),
                                            account("b", "自宅", AccountOrigin::local, "pw-b")}));
        // The "no active" row saves no active id; every other row makes "a" active.
        runTask(AccountRepository::saveActiveId(
                change == "no active" ? std::nullopt : std::optional<QString>("a")));
        f.restartWithAWorkingKeyStore();
        const QString key = AccountRepository::passwordKeyFor("a");
        // The "failed before" row refuses a's read at first, like "refused", and the store then
        // answers again below.
        if (change == "refused" || change == "failed before")
            f.secrets->answer("read", key, MemorySecureStore::Failure::refused);
        if (change == "unanswered")
            f.secrets->answer("read", key, MemorySecureStore::Failure::unanswered);
        if (change == "missing")
            runTask(f.secrets->remove(key));
        // Records in the journal that a's key-store entry is owed, without touching the key store.
        if (change == "journal")
            PasswordLedger::storeIfChanged(PasswordLedger::journal(),
                                           PasswordLedger::journal().with({"a"}), "test");
        // A load earlier in this run fails a's read, and then the key store answers again.
        // loadActive is still expected not to answer a.
        if (change == "failed before") {
            runTask(AccountRepository::loadAll());
            f.secrets->answerNormally();
        }
        // In this row, a's read is held so that a save can complete while loadActive waits on it.
        if (change == "saved meanwhile")
            f.secrets->setMode(MemorySecureStore::Mode::hangReads);
        // Captured before loadActive, so that the last check can confirm that loadActive recorded
        // no problem of its own.
        const std::optional<PasswordProblem> problemBefore =
                AccountRepository::passwordProblem("a");
        QCoro::Task<std::optional<SipAccount>> reading = AccountRepository::loadActive();
        // The save of the active id completes while the read is pending; the read is released only
        // afterwards.
        if (change == "saved meanwhile") {
            QTRY_COMPARE(f.secrets->hangingCount(), 1);
            runTask(AccountRepository::saveActiveId(QStringLiteral("a")));
            f.secrets->setMode(MemorySecureStore::Mode::normal);
        }
        const std::optional<SipAccount> active = runTask(std::move(reading));
        QCOMPARE(active ? active->password() : QString(), password);
        if (active)
            QCOMPARE(active->id(), "a");
        // loadActive must leave passwordProblem as it found it, whatever the row.
        QCOMPARE(AccountRepository::passwordProblem("a"), problemBefore);
    }

    // A read answered once is what the account has for the rest of the run, also when a later
    // read of it fails.
    void aPasswordReadOnceStaysKnownForTheRun()
    {
        // Checks that a password read once stays known for the run, even when a later read of it
        // fails.
        StoreFixture f;
        runTask(AccountRepository::saveAll({account("a", "会社", AccountOrigin::local, "pw-a"),
                                            account("b", "自宅", AccountOrigin::local, "pw-b")}));
        f.restartWithAWorkingKeyStore();
        // Only b's read goes unanswered in the first load; a's read succeeds.
        f.secrets->answer("read", AccountRepository::passwordKeyFor("b"),
                          MemorySecureStore::Failure::unanswered);
        QCOMPARE(runTask(AccountRepository::loadAll()).at(0).password(), QStringLiteral("pw-a"));
        // a's reads now go unanswered, but a was already read in this run.
        f.secrets->answer("read", AccountRepository::passwordKeyFor("a"),
                          MemorySecureStore::Failure::unanswered);
        const QList<SipAccount> again = runTask(AccountRepository::loadAll());
        // a keeps the password read earlier in this run, with no problem, while b remains
        // unanswered.
        QCOMPARE(again.at(0).password(), QStringLiteral("pw-a"));
        QVERIFY(!AccountRepository::passwordProblem("a"));
        QCOMPARE(AccountRepository::passwordProblem("b"),
                 std::optional<PasswordProblem>(PasswordProblem::unanswered));
    }

    // A save that fails after the key store took the new password, and whose put-back the key
    // store refuses: the list stays as it was. A new password of the same registration is one of
    // the account's own and stays in use; any other password that no list goes with is not used,
    // in this run or at the next start, until it is given again, and the user is told. When the
    // preferences cannot be written at all, the key store is not touched.
    void aFailedSaveWhoseUndoIsRefusedLeavesNoPasswordInUse_data()
    {
        // Rows: a password edit alone, a password edit together with a new URI (a new
        // registration), and adding account n.
        QTest::addColumn<QString>("change");
        QTest::newRow("edit a password") << "edit";
        QTest::newRow("edit the user and the password") << "reregister";
        QTest::newRow("add an account") << "add";
    }

    void aFailedSaveWhoseUndoIsRefusedLeavesNoPasswordInUse()
    {
        QFETCH(QString, change);
        StoreFixture f;
        // The saved baseline is two local accounts, a and b, each with a password in the key
        // store.
        const QList<SipAccount> accounts = {account("a", "会社", AccountOrigin::local, "pw-a"),
                                            account("b", "自宅", AccountOrigin::local, "pw-b")};
        runTask(AccountRepository::saveAll(accounts));
        const QByteArray fileBefore = f.preferences.fileContent();
        const QHash<QString, QString> entriesBefore = f.secrets->values();
        SipAccount::Changes edited;
        edited.password = QStringLiteral("pw-a-new");
        if (change == "reregister")
            edited.sipUri = QStringLiteral("sip:a2@pbx.example.jp");
        // For the two edit rows, account a changes; for the add row, account n is appended.
        const QList<SipAccount> changed = change != "add"
                ? QList<SipAccount>{accounts.at(0).copyWith(edited), accounts.at(1)}
                : accounts + QList{account("n", "新規", AccountOrigin::local, "pw-n")};
        const QString changedId = change != "add" ? QStringLiteral("a") : QStringLiteral("n");
        const QString changedKey = AccountRepository::passwordKeyFor(changedId);
        const auto restore = qScopeGuard([] { PreferencesStore::setWriteHook({}); });

        // No preferences write at all: nothing reaches the key store.
        PreferencesStore::setWriteHook([](QSaveFile &, const QByteArray &) { return -1; });
        // Operations are counted from here, to see only those the failing save makes.
        const qsizetype operationsBefore = f.secrets->operations().size();
        QVERIFY(!failureOf(AccountRepository::saveAll(changed)).isEmpty());
        // With no preferences write possible, the save only reads the key store; it makes no write
        // or remove.
        for (const QString &operation : f.secrets->operations().mid(operationsBefore))
            QVERIFY2(operation.startsWith("read:"), qPrintable(operation));
        QCOMPARE(f.secrets->values(), entriesBefore);
        QCOMPARE(f.preferences.fileContent(), fileBefore);

        // The first write goes through and the list's does not; the put-back is refused.
        int writes = 0;
        // Only the first preferences write goes through; the counter makes every later write fail.
        // This lets the key store take the new password before the list's own write fails.
        PreferencesStore::setWriteHook([&writes](QSaveFile &file, const QByteArray &bytes) {
            return writes++ == 0 ? file.write(bytes) : qint64(-1);
        });
        // For an edit, the key store refuses a write of a's key (the put-back); for an add, it
        // refuses the removal of n's key.
        if (change != "add")
            f.secrets->answer("write", changedKey, MemorySecureStore::Failure::refused, 1);
        else
            f.secrets->answer("remove", changedKey, MemorySecureStore::Failure::refused);
        // A SaveNotUndoneError gives its own text; a plain PreferencesError is recorded as
        // "preferences".
        QString failure;
        try {
            runTask(AccountRepository::saveAll(changed));
        } catch (const SaveNotUndoneError &error) {
            failure = QString::fromUtf8(error.what());
        } catch (const PreferencesError &) {
            failure = QStringLiteral("preferences");
        }
        // A plain edit ends as a preferences failure; an add or a re-registration yields a
        // SaveNotUndoneError whose text names the account's label in brackets.
        const QString told = change == "edit" ? QStringLiteral("preferences")
                : change == "add"             ? QStringLiteral("「新規」")
                                              : QStringLiteral("「会社」");
        QVERIFY2(failure.contains(told), qPrintable(failure));
        // The list is as it was before the failed save; account n was not added.
        const QList<SipAccount> thisRun = runTask(AccountRepository::loadAll());
        QCOMPARE(idsOf(thisRun), idsOf(accounts));
        if (change == "edit") {
            // This run goes on with the password put back into its memory.
            QCOMPARE(thisRun.at(0).password(), QStringLiteral("pw-a"));
            QVERIFY(!AccountRepository::passwordProblem("a"));
        } else if (change == "reregister") {
            QCOMPARE(AccountRepository::passwordProblem("a"),
                     std::optional<PasswordProblem>(PasswordProblem::unsettled));
            QCOMPARE(thisRun.at(0).password(), QString());
        }

        // The next start: the password of the same registration is used; one no list goes with
        // is asked for, or its entry removed.
        PreferencesStore::setWriteHook({});
        f.secrets->answerNormally();
        f.restartWithAWorkingKeyStore();
        // At the next start, the list is still the old one, and b keeps its password.
        const QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QCOMPARE(idsOf(loaded), idsOf(accounts));
        QCOMPARE(loaded.at(1).password(), QStringLiteral("pw-b"));
        if (change == "edit") {
            QCOMPARE(loaded.at(0).password(), QStringLiteral("pw-a-new"));
            QVERIFY(!AccountRepository::passwordProblem("a"));
        } else if (change == "reregister") {
            QCOMPARE(loaded.at(0).password(), QString());
            QCOMPARE(AccountRepository::passwordProblem("a"),
                     std::optional<PasswordProblem>(PasswordProblem::unsettled));
        } else {
            // For the add row, the old account keeps its password, and the key store and file
            // match their state from before the failed saves.
            QCOMPARE(loaded.at(0).password(), QStringLiteral("pw-a"));
            QCOMPARE(f.secrets->values(), entriesBefore);
            QCOMPARE(f.preferences.fileContent(), fileBefore);
        }
    }

    // A removal the key store refuses or does not answer (or a start cut short before it): the
    // entry that no account names goes at the next start whose key store answers.
    void anEntryNoAccountNamesIsRemovedOnceTheKeyStoreAnswers_data()
    {
        // Both rows fail the removal of b's key: once refused and once unanswered.
        QTest::addColumn<MemorySecureStore::Failure>("failure");
        QTest::newRow("refused") << MemorySecureStore::Failure::refused;
        QTest::newRow("no answer") << MemorySecureStore::Failure::unanswered;
    }

    void anEntryNoAccountNamesIsRemovedOnceTheKeyStoreAnswers()
    {
        QFETCH(MemorySecureStore::Failure, failure);
        StoreFixture f;
        const SipAccount kept = account("a", "会社", AccountOrigin::local, "pw-a");
        runTask(AccountRepository::saveAll(
                {kept, account("b", "自宅", AccountOrigin::local, "pw-b")}));
        const QString goneKey = AccountRepository::passwordKeyFor("b");
        // Only the removal of b's key fails; the save itself still goes through.
        f.secrets->answer("remove", goneKey, failure);
        runTask(AccountRepository::saveAll({kept}));
        QCOMPARE(f.storedList().size(), 1);
        QVERIFY(f.secrets->contains(goneKey));
        // A load in the same run does not remove the entry either, since the removal still fails.
        runTask(AccountRepository::loadAll()); // still refused or silent in this run
        QVERIFY(f.secrets->contains(goneKey));
        // Snapshot of the file after the failed removal, to compare with the file after the next
        // start.
        const QByteArray listed = f.preferences.fileContent();

        // With normal answers and a restart, the load removes b's entry, which no account names
        // any more.
        f.secrets->answerNormally();
        f.restartWithAWorkingKeyStore();
        QCOMPARE(idsOf(runTask(AccountRepository::loadAll())), QStringList({"a"}));
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{{AccountRepository::passwordKeyFor("a"), "pw-a"}}));
        QVERIFY(KeyStoreJournal::entries().isEmpty());
        // The file changed at that start, so the record of the owed removal was cleared from it.
        QVERIFY(f.preferences.fileContent() != listed);
        QVERIFY(!f.preferences.fileContent().contains("pw-"));
    }

    // A save made while a load waits on the key store is what stays, with its passwords.
    void aSaveDuringALoadThatWaitsOnTheKeyStoreIsNotUndone()
    {
        // Checks that a save made while a load waits on the key store is kept, with its passwords.
        StoreFixture f;
        PreferencesStore::setString(
                "sip_accounts_v2",
                R"([{"id":"a","label":"A"},{"id":"b","label":"B","password":"old-b"}])");
        f.secrets->setValue(AccountRepository::passwordKeyFor("a"), "old-a");
        // Account a's read, from the key store, will hang; b's password is inline in the list.
        f.secrets->setMode(MemorySecureStore::Mode::hangReads);
        TaskRunnerDetail::Outcome loading;
        std::optional<QList<SipAccount>> loaded;
        auto load = TaskRunnerDetail::collect(AccountRepository::loadAll(), &loading, &loaded);
        // One pending read: a's. b's password needs no read.
        QTRY_COMPARE(f.secrets->hangingCount(), 1);

        TaskRunnerDetail::Outcome saving;
        // The save runs while the load is still pending; it drops a and brings new passwords for b
        // and c.
        auto save = TaskRunnerDetail::collectVoid(
                AccountRepository::saveAll({account("b", "B", AccountOrigin::local, "new-b"),
                                            account("c", "C", AccountOrigin::local, "new-c")}),
                &saving);
        // Releasing the reads lets both tasks finish.
        f.secrets->setMode(MemorySecureStore::Mode::normal);
        QTRY_VERIFY(loading.done && saving.done);
        QVERIFY(!loading.error && !saving.error);

        // The stored list is the save's b and c, so the pending load did not write its older list
        // back.
        QCOMPARE(f.storedList().size(), 2);
        QCOMPARE(f.storedList().at(1).toObject().value("id").toString(), QStringLiteral("c"));
        // Neither the old passwords nor the new ones appear in the file.
        f.verifyNoPasswordIn({"old-a", "old-b", "new-b", "new-c"});
        // a's entry is gone, and b's value is the save's, not the inline old-b that the load had
        // found.
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{{AccountRepository::passwordKeyFor("b"), "new-b"},
                                          {AccountRepository::passwordKeyFor("c"), "new-c"}}));
        // Only the save counts a revision; the load, including its password move, adds none.
        QCOMPARE(f.revisions.count(), 1);
        const QList<SipAccount> now = runTask(AccountRepository::loadAll());
        QCOMPARE(idsOf(now), (QStringList{"b", "c"}));
        // The current list is the save's, and b holds the save's password.
        QCOMPARE(now.at(0).password(), QStringLiteral("new-b"));
    }

    // Replacing a list that cannot be read: the accounts it still names lose their key-store
    // entries, and the copy kept aside holds no password.
    void replacingAnUnreadableListLeavesNoSecretBehind()
    {
        // A list cut off in the middle: x has a password, y has a numeric label, and n's password
        // text ends without closing.
        const QString stored = QStringLiteral(
                R"([{"id":"x","label":"X","password":"aside-pw"},{"id":"y","label":5},)"
                "{\"id\":\"n\",\"password\":\"cut-");
        StoreFixture f(QJsonDocument(QJsonObject{{"sip_accounts_v2", stored}}).toJson());
        // Every id the unreadable text names has a key-store entry, and auth_token belongs to no
        // account.
        for (const char *id : {"x", "y", "n"})
            f.secrets->setValue(AccountRepository::passwordKeyFor(id), "old");
        f.secrets->setValue("auth_token", "t");

        // The save replaces the unreadable list with account n only.
        runTask(AccountRepository::saveAll({account("n", "new", AccountOrigin::local, "pn")}));
        QCOMPARE(f.secrets->values(),
                 (QHash<QString, QString>{{AccountRepository::passwordKeyFor("n"), "pn"},
                                          {"auth_token", "t"}}));
        const QStringList aside = f.asideFiles();
        QCOMPARE(aside.size(), 1);
        QFile copy(f.preferences.folder() + '/' + aside.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The set-aside copy keeps the cut-off shape, with each password value, including the
        // unfinished one, replaced by null.
        QCOMPARE(QString::fromUtf8(copy.readAll()),
                 QStringLiteral(R"([{"id":"x","label":"X","password":null},{"id":"y","label":5},)"
                                R"({"id":"n","password":null)"));
    }

    void purgeKeepsLocalAccountsAndForgetsTheSyncBookkeeping_data()
    {
        // removed is the count purgeSyncedData returns; activeAfter is the expected active id,
        // where an empty value means none.
        QTest::addColumn<QString>("activeBefore");
        QTest::addColumn<bool>("withLocal");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("activeAfter"); // empty: none
        // l-b is saved before l-a, but l-a becomes active. It is also the first local account in
        // loadAll's order, as the check on left shows.
        QTest::newRow("active hub account moves to first local") << "h1" << true << 2 << "l-a";
        QTest::newRow("active local account stays") << "l-b" << true << 2 << "l-b";
        QTest::newRow("no local account left") << "o1" << false << 2 << "";
    }

    // Checks that a purge removes the hub and org accounts and every sync bookkeeping key, and
    // picks the next active id.
    void purgeKeepsLocalAccountsAndForgetsTheSyncBookkeeping()
    {
        QFETCH(QString, activeBefore);
        QFETCH(bool, withLocal);
        QFETCH(int, removed);
        QFETCH(QString, activeAfter);
        StoreFixture f;
        QList<SipAccount> accounts = {account("h1", "hub", AccountOrigin::hub, "ph"),
                                      account("o1", "org", AccountOrigin::org, "po")};
        if (withLocal)
            accounts << account("l-b", "b", AccountOrigin::local, "pb")
                     << account("l-a", "A", AccountOrigin::local, "pa");
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(activeBefore));
        AccountRepository::saveSyncEnabled(true);
        // The sync bookkeeping is set up here, including the unsuffixed etag key written straight
        // into the preferences.
        AccountRepository::saveLastSyncedAt(QDateTime::currentDateTimeUtc());
        AccountRepository::saveSyncedUserId(5);
        PreferencesStore::setString("sip_sync_etag_v1", "\"old\"");
        for (const SyncEtagKind kind :
             {SyncEtagKind::tamselExtension, SyncEtagKind::orgDistributed, SyncEtagKind::personal})
            AccountRepository::saveSyncEtagFor(kind, QStringLiteral("\"e\""));

        QCOMPARE(runTask(AccountRepository::purgeSyncedData()), removed);
        const QList<SipAccount> left = runTask(AccountRepository::loadAll());
        // Only the local accounts are left, in loadAll's order, with l-a before l-b.
        QCOMPARE(idsOf(left), withLocal ? (QStringList{"l-a", "l-b"}) : QStringList());
        QCOMPARE(AccountRepository::loadActiveId().value_or(QString()), activeAfter);
        QVERIFY(!f.secrets->contains(AccountRepository::passwordKeyFor("h1")));
        QVERIFY(!f.secrets->contains(AccountRepository::passwordKeyFor("o1")));
        const QStringList remaining = PreferencesStore::keys();
        // Every bookkeeping key is gone after the purge, including the one with no kind suffix.
        for (const char *gone :
             {"sip_sync_enabled_v1", "sip_sync_last_synced_at_v1", "sip_synced_user_id_v1",
              "sip_sync_etag_v1", "sip_sync_etag_tamsel_v1", "sip_sync_etag_org_v1",
              "sip_sync_etag_personal_v1"})
            QVERIFY2(!remaining.contains(gone), gone);
    }

    // A save or a purge that drops the active account makes the next line active: the first kept
    // account that can register under the login held now and whose password is known, or none.
    // Kept accounts, in list order: 本社 over TCP, 拒否 over UDP whose password read was refused,
    // 自宅 over UDP; the active one, a hub account, goes.
    void theNextLineCanRegisterAndHasItsPassword_data()
    {
        // Rows differ by login state, by how the active hub account goes, and by whether the home
        // account exists; next is the expected active id, where empty means none.
        QTest::addColumn<QString>("login"); // "in", "out", "unknown"
        QTest::addColumn<QString>("how");   // "delete", "purge"
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<QString>("next"); // empty: none
        QTest::newRow("logged in, deleted") << "in"
                                            << "delete" << true << "honsha";
        QTest::newRow("logged out, deleted") << "out"
                                             << "delete" << true << "home";
        QTest::newRow("login unknown, deleted") << "unknown"
                                                << "delete" << true << "home";
        QTest::newRow("logged out, purged") << "out"
                                            << "purge" << true << "home";
        QTest::newRow("logged out, purged, none usable") << "out"
                                                         << "purge" << false << "";
        QTest::newRow("logged out, deleted, none usable") << "out"
                                                          << "delete" << false << "";
    }

    // Checks which kept account becomes active when the active hub account goes, by delete or by
    // purge.
    void theNextLineCanRegisterAndHasItsPassword()
    {
        QFETCH(QString, login);
        QFETCH(QString, how);
        QFETCH(bool, withHome);
        QFETCH(QString, next);
        StoreFixture f;
        // Builds an account with the given transport and the password "pw-" plus its id, so home
        // gets "pw-home".
        const auto over = [](const QString &id, const QString &label, AccountOrigin origin,
                             const QString &transport) {
            SipAccount::Changes changes;
            changes.transport = transport;
            return account(id, label, origin, "pw-" + id).copyWith(changes);
        };
        QList<SipAccount> accounts{over("hub", "hub", AccountOrigin::hub, "UDP"),
                                   over("honsha", "本社", AccountOrigin::local, "TCP"),
                                   over("refused", "拒否", AccountOrigin::local, "UDP")};
        if (withHome)
            accounts << over("home", "自宅", AccountOrigin::local, "UDP");
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(QStringLiteral("hub")));
        f.restartWithAWorkingKeyStore();
        // The refused account's password cannot be read in this run, so it is not known.
        f.secrets->answer("read", AccountRepository::passwordKeyFor("refused"),
                          MemorySecureStore::Failure::refused);
        QList<SipAccount> loaded = runTask(AccountRepository::loadAll());
        QVERIFY(AccountRepository::passwordProblem("refused"));

        // The session is a singleton; its token stands for logged in, and loginUnknown marks a
        // login state that is not known.
        SessionToken &session = SessionToken::instance();
        // Resetting the session on exit keeps later tests logged out, with the login known.
        const auto restore = qScopeGuard([&session] {
            session.setValue(QString());
            session.loginUnknown().setValue(false);
        });
        session.setValue(login == "in" ? QStringLiteral("token") : QString());
        session.loginUnknown().setValue(login == "unknown");
        // A delete saves the loaded list without the hub account; a purge removes synced accounts
        // itself.
        if (how == "delete") {
            loaded.removeIf([](const SipAccount &a) { return a.id() == "hub"; });
            runTask(AccountRepository::saveAll(loaded));
        } else {
            runTask(AccountRepository::purgeSyncedData());
        }
        // The rows show honsha, over TCP, chosen only when logged in. Logged out or with the login
        // unknown, the choice passes over it and over refused to home; without home there is none.
        QCOMPARE(AccountRepository::loadActiveId().value_or(QString()), next);
        // The refused password is still not known: the account stays, not chosen.
        QVERIFY(AccountRepository::passwordProblem("refused"));
    }

    // Checks that a purge leaves an unreadable list as it is, removes nothing and still clears the
    // sync flag.
    void purgeLeavesAnUnreadableListAsItIs()
    {
        StoreFixture f;
        PreferencesStore::setString("sip_accounts_v2", "[{");
        AccountRepository::saveSyncEnabled(true);
        // Nothing can be removed from a list that cannot be read, so the count is 0.
        QCOMPARE(runTask(AccountRepository::purgeSyncedData()), 0);
        QCOMPARE(PreferencesStore::getString("sip_accounts_v2"), std::optional<QString>("[{"));
        // The sync flag is still cleared, even though the list is left as it is.
        QVERIFY(!AccountRepository::loadSyncEnabled());
        QVERIFY(f.log.contains("purgeSyncedData: アカウント一覧を読めないためそのまま残す"));
    }

    // Checks how the sync bookkeeping values and the active id are stored, removed and read back.
    void syncBookkeepingKeys()
    {
        StoreFixture f;
        AccountRepository::saveSyncEtagFor(SyncEtagKind::personal, QStringLiteral("\"p\""));
        QCOMPARE(PreferencesStore::getString("sip_sync_etag_personal_v1"),
                 std::optional<QString>("\"p\""));
        // Saving an empty etag removes its key instead of storing an empty text.
        AccountRepository::saveSyncEtagFor(SyncEtagKind::personal, QString());
        QVERIFY(!AccountRepository::loadSyncEtagFor(SyncEtagKind::personal));
        QVERIFY(!PreferencesStore::contains("sip_sync_etag_personal_v1"));

        // Saving false removes the key, and a missing key reads back as false.
        AccountRepository::saveSyncEnabled(false);
        QVERIFY(!PreferencesStore::contains("sip_sync_enabled_v1"));
        QVERIFY(!AccountRepository::loadSyncEnabled());

        // 09:00 at +09:00 is midnight UTC, so the stored text is "2025-01-02T00:00:00.000Z", and
        // it reads back equal to the original.
        const QDateTime local = QDateTime::fromString("2025-01-02T09:00:00+09:00", Qt::ISODate);
        AccountRepository::saveLastSyncedAt(local);
        QCOMPARE(PreferencesStore::getString("sip_sync_last_synced_at_v1"),
                 std::optional<QString>("2025-01-02T00:00:00.000Z"));
        // The read-back value compares equal to the +09:00 original, although the stored text is
        // in UTC.
        QCOMPARE(AccountRepository::loadLastSyncedAt(), std::optional<QDateTime>(local));
        // A text that is not a timestamp reads back as no value.
        PreferencesStore::setString("sip_sync_last_synced_at_v1", "garbage");
        QVERIFY(!AccountRepository::loadLastSyncedAt());

        // Saving no active id removes the key, and that counts as one revision.
        runTask(AccountRepository::saveActiveId(std::nullopt));
        QVERIFY(!PreferencesStore::contains("sip_active_account_id_v2"));
        QCOMPARE(f.revisions.count(), 1);
    }

    // An account's preferences (its upstream digest settings, its SIP instance id) go with it,
    // in the same write as the list, when it is deleted, revoked or purged at logout; an
    // account of the same user and domain that stays keeps them. Nothing in the preferences
    // names the account by its id afterwards (the keys named by user and domain, and any that
    // a later setting names by id).
    void theAccountsPreferencesGoWithIt_data()
    {
        // sibling adds an account with the same user and domain as the removed one, which should
        // keep the shared preferences.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("sibling"); // another stored account of the same user and domain
        QTest::newRow("deleted") << "delete" << false;
        QTest::newRow("purged at logout") << "purge" << false;
        QTest::newRow("deleted, its sibling stays") << "delete" << true;
    }

    // Checks that an account's own preferences go with it when it is deleted or purged, unless
    // another account of the same user and domain stays.
    void theAccountsPreferencesGoWithIt()
    {
        QFETCH(QString, operation);
        QFETCH(bool, sibling);
        StoreFixture f;
        // User 300 at pbx.example.jp, with a syncId and hub origin, so a purge removes it.
        const SipAccount gone(SipAccount::Fields{.id = "acct-gone-7",
                                                 .label = "出張用",
                                                 .server = "pbx.example.jp",
                                                 .sipUri = "sip:300@pbx.example.jp",
                                                 .password = "pw-x",
                                                 .syncId = "s-x",
                                                 .origin = AccountOrigin::hub});
        QList<SipAccount> accounts = {account("l", "自宅", AccountOrigin::local, "pw-l"), gone};
        if (sibling) {
            // The twin shares user 300 and the domain but is local and has no syncId, so a purge
            // keeps it.
            SipAccount::Fields twin = gone.fields();
            twin.id = "acct-twin-8";
            twin.origin = AccountOrigin::local;
            twin.syncId.reset();
            accounts.append(SipAccount(twin));
        }
        runTask(AccountRepository::saveAll(accounts));
        // The key is built from the account's user and domain, so the twin shares it.
        const QString key = UpstreamAuthPrefs::accountKey(gone);
        UpstreamAuthPrefs::save(key, "asterisk", true);
        UpstreamAuthPrefs::setActiveDigest(key, true);
        // Creates and stores an instance id for user 300, so there is something to check after the
        // removal.
        const std::optional<QString> instance = SipInstanceId::forAccount("300", "pbx.example.jp");
        QVERIFY(instance);
        // Account l's instance id must be the same after the removal.
        const std::optional<QString> kept = SipInstanceId::forAccount("l", "pbx.example.jp");

        // The delete drops index 1, the account being removed, and keeps the rest.
        if (operation == "delete") {
            QList<SipAccount> left = accounts;
            left.removeAt(1);
            runTask(AccountRepository::saveAll(left));
        } else {
            // Only the hub account is synced; the twin and l are local, so the count is 1.
            QCOMPARE(runTask(AccountRepository::purgeSyncedData()), 1);
        }
        const QStringList keys = PreferencesStore::keys();
        // Nothing names the account by its id any more, whatever stays for its user and domain.
        QVERIFY2(keys.filter(gone.id()).isEmpty(), qPrintable(keys.join(' ')));
        QVERIFY(!f.preferences.fileContent().contains(gone.id().toUtf8()));
        // Keys naming user 300 at the domain. With the twin kept, four of them remain, and the
        // instance id is the same.
        const QStringList naming = keys.filter("300@pbx.example.jp");
        if (sibling) {
            QCOMPARE(naming.size(), 4);
            QCOMPARE(SipInstanceId::forAccount("300", "pbx.example.jp"), instance);
        } else {
            QVERIFY2(naming.isEmpty(), qPrintable(naming.join(' ')));
            QVERIFY(!f.preferences.fileContent().contains("300@pbx.example.jp"));
        }
        // Account l's instance id is unaffected by either removal.
        QCOMPARE(SipInstanceId::forAccount("l", "pbx.example.jp"), kept);
    }

    // An instance id the preferences do not take is made once and kept for the run, so that
    // every registration of the run is the same device; it is stored once they take it.
    void anInstanceIdThatCannotBeStoredIsMadeOnce()
    {
        // Checks that an instance id the preferences cannot store is made once for the run and
        // stored once writes succeed.
        StoreFixture f;
        PreferencesStore::setWriteHook([](QSaveFile &, const QByteArray &) { return -1; });
        const auto restore = qScopeGuard([] { PreferencesStore::setWriteHook({}); });
        // An id is returned even though it cannot be stored.
        const std::optional<QString> first = SipInstanceId::forAccount("400", "pbx.example.jp");
        QVERIFY(first);
        QCOMPARE(SipInstanceId::forAccount("400", "pbx.example.jp"), first);
        // Two calls, but the failure to store is logged only once.
        QCOMPARE(f.log.count("SipInstanceId.forAccount: 端末 ID を保存できませんでした"), 1);
        QVERIFY(!PreferencesStore::contains(SipInstanceId::keyFor("400", "pbx.example.jp")));

        // With writes working again, the same id is returned and now stored under its key.
        PreferencesStore::setWriteHook({});
        QCOMPARE(SipInstanceId::forAccount("400", "pbx.example.jp"), first);
        QCOMPARE(PreferencesStore::getString(SipInstanceId::keyFor("400", "pbx.example.jp")),
                 first);
    }

    // Checks how the upstream digest key is derived from an account, and how its settings are
    // stored and read back.
    void upstreamDigestSettings()
    {
        StoreFixture f;
        const SipAccount portServer(SipAccount::Fields{.server = "pbx.example.jp:5070",
                                                       .sipUri = "sip:200@pbx.example.jp"});
        QCOMPARE(UpstreamAuthPrefs::accountKey(portServer), QStringLiteral("200@pbx.example.jp"));
        const SipAccount withDomain(SipAccount::Fields{
                .server = "10.0.0.1", .sipUri = "sip:201@x", .sipDomain = "tenant.example.jp"});
        QCOMPARE(UpstreamAuthPrefs::accountKey(withDomain),
                 QStringLiteral("201@tenant.example.jp"));

        const QString key = UpstreamAuthPrefs::accountKey(portServer);
        QVERIFY(!UpstreamAuthPrefs::useDigest(key));
        QCOMPARE(UpstreamAuthPrefs::realm(key), QString());
        // The realm is trimmed on save, ideographic space and newline alike, leaving "asterisk".
        UpstreamAuthPrefs::save(key, QStringLiteral("\u3000 asterisk \n"), true);
        UpstreamAuthPrefs::setActiveDigest(key, true);
        QVERIFY(UpstreamAuthPrefs::useDigest(key));
        QCOMPARE(UpstreamAuthPrefs::realm(key), QStringLiteral("asterisk"));
        QVERIFY(UpstreamAuthPrefs::activeDigest(key));
        // The flag is stored as a boolean under the prefix followed by the account key.
        QCOMPARE(PreferencesStore::getBool("upstream_use_digest:200@pbx.example.jp"),
                 std::optional<bool>(true));
        // A value of the wrong type reads as the default.
        PreferencesStore::setString("upstream_active_digest:" + key, "yes");
        // The text "yes" is not a boolean, so activeDigest falls back to false.
        QVERIFY(!UpstreamAuthPrefs::activeDigest(key));
    }
};

TAMSEL_TEST(AccountRepositoryTest)
#include "account_repository_test.moc"
