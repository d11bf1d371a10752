#pragma once

#include "sip/accounts/password_problem.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

class SecureStore;

// What is known of the accounts' passwords: for this run, why an account's password is not
// known (passwordProblem) and which entries this run wrote or could not put back; and the
// password entries of the key-store journal (KeyStoreJournal), whose outcome is pending.
//
// The journal lists the accounts whose entry may not hold what the list says (a save changing
// it did not complete, the key store did not take it) or is to be removed (no account names it
// any more). Of those, `underWay` are the entries a save was changing without changing what the
// password is for, and whose write has not failed: a quit or a crash in the middle leaves them
// with the old password or the new one, and either is the account's own. A write the key store
// refused or did not answer is no longer under way: the entry holds the old password, which is
// no longer the account's, until this run writes it again once the key store answers. The other
// entries in doubt are not used until the user gives the password again. A new key store (the
// next start; in tests, a store put in place of the old one) starts a new run.
class PasswordLedger
{
public:
    struct Journal
    {
        QStringList inDoubt;
        QStringList underWay; // a subset of inDoubt

        bool operator==(const Journal &) const = default;
        bool lists(const QString &id) const { return inDoubt.contains(id); }
        // With the ids added (in doubt; also under way when `underWay`).
        Journal with(const QStringList &ids, bool underWay = false) const;
        Journal without(const QStringList &ids) const;
        Journal withoutUnderWay() const;
    };

    static std::optional<PasswordProblem> problem(const QString &accountId);
    // Notes (and logs, once per change) why the password is not known; none: it is known.
    static void setProblem(const QString &accountId, std::optional<PasswordProblem> problem,
                           const QString &why = QString());
    // Some password could not be read because the key store refused or did not answer.
    static bool hasUnreadPasswords();

    static bool wrote(const QString &accountId);
    static void noteWritten(const QString &accountId);
    static bool notUndone(const QString &accountId);
    static void setNotUndone(const QString &accountId, bool notUndone);
    // Removal of the entry was asked for in this run (so that a silent key store is waited for
    // once); cleared when the key store answers again.
    static bool removalTried(const QString &accountId);
    static void noteRemovalTried(const QString &accountId);
    static void forgetRemovalsTried();
    // Logs a removal of the entry of an account no longer listed that the key store did not
    // carry out (it is asked again once the key store answers).
    static void logRemovalNotDone(const QString &accountId, const QString &why);

    static Journal journal();
    // The journal as values of one preferences write (an empty list removes its key).
    static void putInto(QJsonObject &values, QStringList &removedKeys, const Journal &journal);
    // A write of the journal alone that may fail: what it would clear stays listed, and is only
    // asked about again (a removal tried once more, a password asked for).
    static void storeIfChanged(const Journal &before, const Journal &after,
                               const QString &operation);

    // The account's password from the key store: empty, with the problem noted, when it is not
    // known.
    static QCoro::Task<QString> read(SecureStore &secrets, QString accountId, Journal journal);

    // Where an account's password lives in the secure key store.
    static QString keyFor(const QString &accountId);
};
