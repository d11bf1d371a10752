#pragma once

#include "sip/accounts/password_ledger.h"
#include "sip/accounts/sip_account.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The stored account list and the active id in the preferences: the list's stored form
// ("sip_accounts_v2", each account's JSON without "password"), its reading, the one write that
// replaces it together with the active id, the key-store journal and whatever else goes with
// it, and the legacy single-account settings it was made from. No key store here.
class AccountListStore
{
public:
    // One element of the stored list. `inlinePassword` is set when the element still carries a
    // "password" text from before passwords moved to the key store (or one the key store could
    // not take yet); `carriesPasswordKey` also covers a null "password", which only needs
    // dropping.
    struct StoredEntry
    {
        SipAccount account;
        std::optional<QString> inlinePassword;
        bool carriesPasswordKey = false;
    };

    // What a save is about to replace: its accounts, the passwords its entries still carry, or
    // the fact that it cannot be read (and the ids it still names).
    struct Previous
    {
        QList<SipAccount> accounts;
        QStringList ids;
        QHash<QString, QString> inlinePasswords;
        bool unreadable = false;
        QString reason;
    };

    // None when no list is stored; throws SipAccountFormatError when it cannot be read.
    static std::optional<QList<StoredEntry>> readEntries();
    static Previous previous();
    // Keeps an unreadable list in a file beside the preferences before anything replaces it,
    // with its password values taken out, readable by the user alone. Throws
    // SipAccountFormatError when no copy can be made.
    static void keepUnreadableListAside(const QString &reason);
    // Whether any account is stored (the list, or legacy settings still to move); an unreadable
    // list counts as stored.
    static bool hasStoredAccounts();

    // The stored form: each account's JSON in its fixed key order, without "password" except
    // for the accounts in `passwordsKept`.
    static QString listText(const QList<SipAccount> &accounts, const QSet<QString> &passwordsKept);
    // The stored form of entries as they are: each keeps the password it carries, and only that.
    static QString entryListText(const QList<StoredEntry> &entries);
    static QList<SipAccount> accountsOf(const QList<StoredEntry> &entries);
    // The ids that more than one of the accounts carries, each once, in the order they repeat.
    static QStringList sharedIds(const QList<SipAccount> &accounts);

    static std::optional<QString> loadActiveId();
    static void writeActiveId(const std::optional<QString> &id);
    // The list text, the active id, the journal and the removed keys in one preferences write.
    static void write(const QString &listText, const std::optional<QString> &activeId,
                      QStringList removedKeys, const PasswordLedger::Journal &journal);
    // After a load that moved passwords to the key store, in one write: the list without them,
    // and the legacy password once no entry carries one. A write that fails changes nothing.
    static void tidyAfterLoad(const std::optional<QString> &rewrittenList, bool dropLegacyPassword);
    // Once no stored entry carries a password any more, the legacy password goes.
    static void dropMovedLegacyPassword();

    // The account the legacy single-account settings describe (label "デフォルト"), or none when
    // they describe none (a password left without one is removed).
    static std::optional<SipAccount> legacyAccount();
};
