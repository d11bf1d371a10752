#pragma once

#include "sip/accounts/sip_account.h"

#include <QList>
#include <QStringList>

// The preferences kept per account beside the list: its upstream digest settings and its SIP
// instance id. They go with the account: a save that leaves an account out (a deletion, a
// revocation by the hub, the purge at logout) removes, in the same write as the list, every key
// that no account still stored names. Two accounts of one user and domain share these keys.
class AccountPreferences
{
public:
    // The keys that name the account.
    static QStringList keysOf(const SipAccount &account);
    // The keys of accounts in `before` that no account in `after` names.
    static QStringList leftBehind(const QList<SipAccount> &before, const QList<SipAccount> &after);
    // What this run holds in memory for those keys goes too (after the write).
    static void forgetInMemory(const QStringList &keys);
};
