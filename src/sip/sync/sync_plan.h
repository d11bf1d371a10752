#pragma once

#include "sip/accounts/sip_account.h"

#include <QList>

// What one personal plan found: hub records that no local account matches (new local
// accounts with fresh ids), newer hub copies that replace their local account (keeping its
// id), local accounts that the hub no longer lists, and local accounts whose record is not
// newer. Additions and updates follow the hub's order, deletion candidates the local order.
struct SyncPlan
{
    QList<SipAccount> additions;
    QList<SipAccount> updates;
    QList<SipAccount> deletionCandidates;
    QList<SipAccount> unchanged;

    bool hasAdditionsOrUpdates() const { return !additions.isEmpty() || !updates.isEmpty(); }
    // Something for the caller to apply or to ask about.
    bool hasChanges() const { return hasAdditionsOrUpdates() || !deletionCandidates.isEmpty(); }
};
