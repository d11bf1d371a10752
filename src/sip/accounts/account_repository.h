#pragma once

#include "sip/accounts/password_problem.h"
#include "sip/accounts/sip_account.h"
#include "sip/accounts/sync_etag_kind.h"
#include "sip/accounts/unconfirmed_push.h"
#include "utils/revision_notifier.h"
#include "utils/session_token.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The one store of the user's SIP accounts, of the active account and of the hub-sync
// bookkeeping, over the types that each keep one of its rules:
//  - AccountListStore: the list and the active id in the preferences (their stored form, the
//    one write, an unreadable list kept aside, the legacy single-account settings);
//  - PasswordChange: what one save does to the password entries, as one transaction with the
//    list (read before, write, commit the list, put back, write after);
//  - PasswordLedger: what this run knows of each password (passwordProblem) and the journal of
//    key-store entries whose outcome is pending;
//  - SyncBookkeeping: the switch, the last sync time, the ETags, the synced user, the pushes
//    whose outcome is not known;
//  - AccountPreferences: the preferences kept per account, which go with their account.
// Nothing is held in memory but `revision` and what the ledger knows for this run.
//
// Every operation that may write the list or the active id (loadAll moves passwords out of the
// preferences) waits for its turn in one write queue, in call order, so that no write works
// from a list that another one has replaced meanwhile; a save holds the quit (QuitHolds) from
// its call to its end, so that a quit in the middle waits for it.
//
// A password leaves the preferences (the legacy single-account settings, or a "password" left
// in a stored entry) only once the key store has stored it lastingly; while the key store only
// holds it for this run, the preferences copy stays, a log line says so, and the move runs
// again at the next start. A password that only this run holds, with no copy to fall back on,
// raises UnsavedPasswordNotice.
//
// Failures of the preferences reach the caller; `revision` rises only after a successful write.
// A save that fails changes nothing stored (PasswordChange). A stored list that cannot be read
// makes loadAll throw SipAccountFormatError, and is copied aside without its password values
// (and the copy logged) before a later saveAll replaces it; the key-store entries of the
// accounts it still names go.
//
// An account whose password is not known (its entry is missing, the key store refused or did
// not answer the read, or a save that changed the entry did not complete) loads with an empty
// password that is not its own: passwordProblem says why, it must not be registered with it,
// and a save leaves its entry alone until a new password is given. What the key store did not
// answer or carry out is asked again once it answers (retryPending, on
// SecureStore::answersAgain): the passwords not read are read again (revision rises), the
// entries no account names are removed, and the entries this run wrote without an answer are
// written again; at the latest at the next start.
//
// Ids are unique within the list, since each names one key-store entry. A stored list in which
// two entries share an id loads as it is stored, moving no password (logged); saveAll refuses a
// list that repeats an id with SipAccountFormatError and writes nothing.
class AccountRepository
{
public:
    // Where an account's password lives in the secure key store.
    static QString passwordKeyFor(const QString &accountId);
    // Why the account's password is not known in this run, or none when it is: loadAll gave it
    // an empty password that is not its own.
    static std::optional<PasswordProblem> passwordProblem(const QString &accountId);

    // The one rule for the line that takes the active account's place when it goes (deleted,
    // purged at a logout, let go when the login it needs is gone): the first account, in list
    // order, that can register under `login` and whose password is known (none when no account
    // can). An account that needs the login is not chosen while the login is not known: the line
    // chosen must register. The store applies it whenever a list it writes drops the active
    // account, and the active line keeper when the line it holds left the store.
    static std::optional<SipAccount> nextActiveAccount(const QList<SipAccount> &accounts,
                                                       LoginState login);

    // Rises by one after each completed saveAll and saveActiveId, and when passwords that could
    // not be read may be read now.
    static RevisionNotifier &revision();

    // In display order, passwords filled in. Without a stored list, moves the legacy
    // single-account settings once (label "デフォルト", made active).
    static QCoro::Task<QList<SipAccount>> loadAll();
    // The active account with its password, as soon as its own entry is read: what the line
    // registers without waiting for the other accounts' reads. It writes and notes nothing
    // (loadAll still reads and settles every account) and waits for no turn, so it answers only
    // where loadAll cannot find otherwise: none when no list is stored yet or its passwords are
    // still to move, ids are shared, no account is active, its password is not known (not read,
    // not answered, noted unknown in this run, its entry listed in the journal), or a save
    // completed during the read.
    static QCoro::Task<std::optional<SipAccount>> loadActive();
    // Replaces the whole list (in the given order) and the password entries, then raises
    // revision. When the active account is not in the list, the first account of the list
    // becomes active, or none when the list is empty (revision rises again). The preferences of
    // accounts that leave the list go with them.
    static QCoro::Task<> saveAll(QList<SipAccount> accounts);
    // Replaces the list and the active id in one write (kiosk provisioning, an added account
    // made active): a failure leaves both as they were. Revision rises as after saveAll and
    // saveActiveId.
    static QCoro::Task<> saveAllWithActiveId(QList<SipAccount> accounts,
                                             std::optional<QString> activeId);

    // Whether any account is stored (the list, or legacy settings still to move), read from the
    // preferences alone; an unreadable list counts as stored. Tells the start whether the SIP
    // engine will be needed before the user adds an account.
    static bool hasStoredAccounts();

    static std::optional<QString> loadActiveId();
    // None removes the key; then raises revision.
    static QCoro::Task<> saveActiveId(std::optional<QString> id);

    // The sync bookkeeping (SyncBookkeeping).
    static bool loadSyncEnabled();
    static void saveSyncEnabled(bool enabled);
    static std::optional<QDateTime> loadLastSyncedAt();
    static void saveLastSyncedAt(const std::optional<QDateTime> &time);
    static QString syncEtagKeyFor(SyncEtagKind kind);
    static std::optional<QString> loadSyncEtagFor(SyncEtagKind kind);
    static void saveSyncEtagFor(SyncEtagKind kind, const std::optional<QString> &etag);
    static void clearAllSyncEtags();
    static std::optional<qint64> loadSyncedUserId();
    static void saveSyncedUserId(std::optional<qint64> userId);
    // The pushes whose outcome is not known (SyncBookkeeping): kept across a purge while their
    // account stays.
    static QList<UnconfirmedPush> unconfirmedPushes();
    static void markPushUnconfirmed(const UnconfirmedPush &push);
    static void settlePush(const QString &accountId);

    // At logout and when a different hub user signs in: keeps only the accounts made on this
    // device, moves the active account to the first kept one when it went, forgets the sync
    // bookkeeping (but the notes of the unknown pushes of the kept accounts) and the preferences
    // of the accounts that went; answers how many accounts went. A stored list that cannot be read
    // is left as it is (nothing can be told apart) and counts as nothing removed.
    static QCoro::Task<int> purgeSyncedData();

    // What the key store did not answer or carry out, asked again (see above). The application
    // runs it whenever SecureStore::answersAgain rises.
    static QCoro::Task<> retryPending();

private:
    // These run in a turn their caller holds.
    static QCoro::Task<QList<SipAccount>> _loadAllInTurn();
    // What goes into the preferences in the same write as the list.
    struct _WithTheList
    {
        std::optional<QString> activeId; // stored; none removes the key
        QStringList removedKeys;
        // The legacy move: the legacy password goes too, unless a password stays in the list.
        bool legacyMove = false;
    };
    // `preferencesCopies`: passwords (by account id) whose one lasting copy is in the
    // preferences. Answers the ids whose password stays in the stored list because the key
    // store did not take it lastingly.
    static QCoro::Task<QSet<QString>> _saveAllInTurn(QList<SipAccount> accounts,
                                                     QHash<QString, QString> preferencesCopies,
                                                     _WithTheList with);
    static QCoro::Task<QList<SipAccount>> _moveLegacyAccount();
};
