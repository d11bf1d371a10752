#pragma once

#include "sip/accounts/sip_account.h"

#include <QList>

// What one sync run changed among the organisation's accounts (the user's extension and the
// distributed ones), account by account: the ones the hub began to list, the ones it no longer
// lists, and the ones whose settings it changed (each as the run stores it; a removed one as it
// was stored).
struct SyncOrgChanges
{
    QList<SipAccount> added;
    QList<SipAccount> removed;
    QList<SipAccount> changed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }

    SyncOrgChanges &operator+=(const SyncOrgChanges &other)
    {
        added += other.added;
        removed += other.removed;
        changed += other.changed;
        return *this;
    }

    // From the accounts of one stage before and after it, matched by sync id. A new time of
    // the hub's copy alone changes nothing the user sees.
    static SyncOrgChanges between(const QList<SipAccount> &before, const QList<SipAccount> &after);
};
