#pragma once

#include "sip/accounts/password_ledger.h"
#include "sip/accounts/sip_account.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

class SecureStore;

// What one save of the account list does to the password entries, as one transaction with the
// list:
//  1. read before: what each entry to change holds, so that a failure can put it back; an entry
//     whose read the key store refuses or does not answer is written only once the list stands,
//     since what it would replace is not known;
//  2. the entries about to change are listed in the journal before the key store is touched
//     (storeJournal; preferences that cannot be written fail the save here, with nothing
//     changed);
//  3. write: each changed entry; one the key store does not take is held for this run and stays
//     in the journal as owed its new password (no longer either: the old one is not the
//     account's any more);
//  4. commit: the caller writes the list, with the journal as it stands once the list does;
//  5. put back: when the commit fails, each entry the writes changed holds again what it held,
//     newest first; an entry the key store does not let put back is named in SaveNotUndoneError
//     and is not used until its password is given again, unless it holds the new password of
//     the same registration (one of the account's own: it stays in use);
//  6. write after: once the list stands, the entries of accounts that left it go, and the
//     entries whose content was not known are written (a new account's entry holds nothing
//     that counts, so it is written before the list like any other).
// An account whose password is not known (PasswordLedger::problem) and that comes with its empty
// password keeps its entry as it is. A quit between any two steps leaves each account with its
// old password or its new one: the journal tells the next start which entries may hold either.
class PasswordChange
{
public:
    struct Outcome
    {
        // Passwords that stay in the stored list: their one lasting copy is in the preferences.
        QSet<QString> passwordsKept;
        // A password given in this save lives in this run only: the key store took none of it.
        bool heldForThisRunOnly = false;
    };

    // `accounts`: the list to save; `previous`: the stored list it replaces; `preferencesCopies`:
    // passwords (by account id) whose one lasting copy is in the preferences; `goneIds`: the
    // accounts that leave the list; `journal`: the journal before the save.
    PasswordChange(SecureStore &secrets, QList<SipAccount> accounts, QList<SipAccount> previous,
                   QHash<QString, QString> preferencesCopies, QStringList goneIds,
                   PasswordLedger::Journal journal);

    // Runs the steps. `storeJournal` writes the journal alone; `commit` writes the list (with the
    // passwords to keep in it) and the journal given. A failure of `commit` is rethrown after
    // the put-back, or replaced by SaveNotUndoneError when the key store refused some of it.
    QCoro::Task<Outcome>
    run(std::function<void(const PasswordLedger::Journal &)> storeJournal,
        std::function<void(const QSet<QString> &, const PasswordLedger::Journal &)> commit);

private:
    // What a password entry held before the save wrote it.
    struct EntryBefore
    {
        QString accountId;
        QString key;
        std::optional<QString> value; // none: the key held nothing
        bool lasting = false;         // the key store took the save's write
    };

    QCoro::Task<> _readBefore();
    QCoro::Task<> _write();
    QCoro::Task<QStringList> _putBack();
    QCoro::Task<> _writeAfter(PasswordLedger::Journal journal);
    bool _keptInPreferences(const SipAccount &account) const;
    // The account is in the list the save replaces.
    bool _isStored(const QString &accountId) const;
    bool _passwordIsForTheSame(const SipAccount &account) const;

    SecureStore &_secrets;
    QList<SipAccount> _accounts;
    QList<SipAccount> _previous;
    QHash<QString, QString> _preferencesCopies;
    QStringList _goneIds;
    PasswordLedger::Journal _before;

    QList<SipAccount> _toWrite;                // entries the save changes
    QList<std::optional<QString>> _heldBefore; // what each of them held
    QList<SipAccount> _writtenAfterList;       // entries whose content is not known
    QStringList _underWay;                     // of the changed ones, those for the same account
    QStringList _underWayAfterList;            // of those written after the list, the same
    QStringList _passwordsSet;                 // known again once the save stands
    QList<EntryBefore> _written;
    QStringList _settled;  // entries that hold what the list says, lastingly
    QStringList _notTaken; // entries whose write the key store refused or did not answer
    Outcome _outcome;
};
