/*
 * Compares two snapshots of accounts matched by sync id, ignoring accounts without one on both
 * sides. Additions and changes come out in the after list's order, removals in the before list's.
 */
#include "sip/sync/sync_org_changes.h"

#include <QHash>

namespace {

QHash<QString, SipAccount> bySyncId(const QList<SipAccount> &accounts)
{
    QHash<QString, SipAccount> found;
    for (const SipAccount &account : accounts) {
        // With a repeated sync id, the later account replaces the earlier, as QHash::insert does.
        if (account.syncId())
            found.insert(*account.syncId(), account);
    }
    return found;
}

bool sameButTime(const SipAccount &a, const SipAccount &b)
{
    SipAccount::Fields left = a.fields();
    // Copying b's time into a's fields makes the comparison ignore updatedAt. Two accounts with
    // the same settings but a newer time count as unchanged.
    left.updatedAt = b.updatedAt();
    return left == b.fields();
}

} // namespace

SyncOrgChanges SyncOrgChanges::between(const QList<SipAccount> &before,
                                       const QList<SipAccount> &after)
{
    const QHash<QString, SipAccount> was = bySyncId(before);
    const QHash<QString, SipAccount> is = bySyncId(after);
    SyncOrgChanges changes;
    for (const SipAccount &account : after) {
        if (!account.syncId())
            continue;
        const auto old = was.constFind(*account.syncId());
        if (old == was.cend())
            changes.added.append(account);
        else if (!sameButTime(*old, account))
            changes.changed.append(account);
    }
    for (const SipAccount &account : before) {
        if (account.syncId() && !is.contains(*account.syncId()))
            changes.removed.append(account);
    }
    return changes;
}
