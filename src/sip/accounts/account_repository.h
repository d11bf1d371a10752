#pragma once

#include "sip/accounts/password_problem.h"
#include "sip/accounts/sip_account.h"
#include "sip/accounts/sync_etag_kind.h"
#include "utils/revision_notifier.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The one store of the user's SIP accounts, of the active account and of the hub-sync
// bookkeeping. The list lives in preferences without passwords; each password lives in the
// secure key store under passwordKeyFor(account id). Nothing is held in memory but `revision`
// and, for this run, what is known of each account's password (passwordProblem).
//
// Every operation that may write the list or the active id (loadAll moves passwords out of
// the preferences) waits for its turn in one write queue, in call order, so that no write
// works from a list that another one has replaced meanwhile.
//
// A password leaves the preferences (the legacy single-account settings, or a "password" left
// in a stored entry) only once the key store has stored it lastingly; while the key store only
// holds it for this run, the preferences copy stays, a log line says so, and the move runs
// again at the next start. A password that only this run holds, with no copy to fall back on,
// raises UnsavedPasswordNotice.
//
// Failures of the preferences or the key store reach the caller; `revision` rises only after a
// successful write. A save that fails changes nothing stored: the list, the active id and the
// sync bookkeeping a save touches go in one preferences write; the passwords are written before
// it, and each entry a failed write had changed is put back as it was (a password an account
// had before, or no entry); entries of accounts that leave the list go only once the list
// without them is stored. A password whose entry the key store cannot read (it is not
// answering) is written only after the list, since what it would replace is not known. A stored
// list that cannot be read makes loadAll throw SipAccountFormatError, and is copied aside without
// its password values (and the copy logged) before a later saveAll replaces it; the key-store
// entries of the accounts it still names go.
//
// An account whose password is not known (its entry is missing, the key store refused or did not
// answer the read, or a save that changed the entry did not complete) loads with an empty
// password that is not its own: passwordProblem says why, it must not be registered with it, and
// a save leaves its entry alone until a new password is given, so that no empty entry replaces
// one that held a password. The preferences list the accounts whose entry a save is changing
// (sipPasswordEntriesInDoubt), in a write before the key store is touched: when the preferences
// cannot be written, a save changes nothing at all; an entry the key store did not take, or
// that a failed save could not put back, stays listed, so that the next start asks for that
// password again rather than registering with what the entry holds. A failed save whose
// put-back the key store refused throws SaveNotUndoneError. Entries of accounts that left the
// list are listed with it, and removed once the key store answers: at once, or at a later load.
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

    // Rises by one after each completed saveAll and saveActiveId.
    static RevisionNotifier &revision();

    // In display order, passwords filled in. Without a stored list, moves the legacy
    // single-account settings once (label "デフォルト", made active).
    static QCoro::Task<QList<SipAccount>> loadAll();
    // Replaces the whole list (in the given order) and the password entries, then raises
    // revision. When the active account is not in the list, the first account of the list
    // becomes active, or none when the list is empty (revision rises again).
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

    static bool loadSyncEnabled();
    // True stores true, false removes the key.
    static void saveSyncEnabled(bool enabled);
    static std::optional<QDateTime> loadLastSyncedAt();
    // Stored in UTC as ISO-8601; none removes the key.
    static void saveLastSyncedAt(const std::optional<QDateTime> &time);
    static QString syncEtagKeyFor(SyncEtagKind kind);
    static std::optional<QString> loadSyncEtagFor(SyncEtagKind kind);
    // None or an empty text removes the key.
    static void saveSyncEtagFor(SyncEtagKind kind, const std::optional<QString> &etag);
    // The legacy single ETag first, then the three stages in order.
    static void clearAllSyncEtags();
    static std::optional<qint64> loadSyncedUserId();
    static void saveSyncedUserId(std::optional<qint64> userId);

    // At logout and when a different hub user signs in: keeps only the accounts made on this
    // device, moves the active account to the first kept one when it went, forgets the sync
    // bookkeeping; answers how many accounts went. A stored list that cannot be read is left
    // as it is (nothing can be told apart) and counts as nothing removed.
    static QCoro::Task<int> purgeSyncedData();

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
