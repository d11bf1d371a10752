/*
 * Implements the sync's merge rules as pure functions over account lists, with small
 * anonymous-namespace helpers that index accounts by id or sync id. computePlan sorts the hub's
 * personal records into additions, updates, unchanged accounts and deletion candidates.
 * applyAdditionsAndUpdates, applyDeletions and applyOptOuts then turn that plan and the user's
 * answers into a new list. reconcileOrg makes one organisation stage follow the hub, and
 * adoptUnconfirmed matches pushes of unknown outcome to hub records. rebaseOnto lays a run's
 * result onto the list stored when the run ends.
 */
#include "sip/sync/sip_account_sync_engine.h"

#include <QHash>

namespace {

// Local and org accounts never match a hub record here, and neither do opted-out ones;
// optedOutSyncIds keeps the latter's records from coming back as additions.
bool takesPartInPlan(const SipAccount &account)
{
    return account.origin() == AccountOrigin::hub && !account.syncOptOut() && account.syncId();
}

// Shared by applyDeletions and applyOptOuts, so that a local or org account carrying one of the
// listed sync ids is never touched.
bool isPersonalWithSyncIdIn(const SipAccount &account, const QStringList &syncIds)
{
    return account.origin() == AccountOrigin::hub && account.syncId()
            && syncIds.contains(*account.syncId());
}

// The hub's copy is newer when the local copy has no time, or an earlier one. A record
// without a time is never newer than a local copy that has one.
bool hubCopyIsNewer(const SipAccount &local, const RemoteSipAccount &record)
{
    // With no local time the hub copy wins even when the record has no time either. Equal times
    // are not newer, so that account lands in `unchanged`.
    if (!local.updatedAt())
        return true;
    return record.updatedAt() && *local.updatedAt() < *record.updatedAt();
}

// Sync ids of accounts taking part, in the order they first appear; the later account wins.
struct PlanIndex
{
    QStringList order;
    QHash<QString, SipAccount> bySyncId;
};

// Two accounts with sync id "s" give one entry in `order`, at the first one's position, while
// `bySyncId` holds the second.
PlanIndex planIndex(const QList<SipAccount> &local)
{
    PlanIndex index;
    for (const SipAccount &account : local) {
        if (!takesPartInPlan(account))
            continue;
        // Checked before the insert below, so `order` never holds a sync id twice.
        if (!index.bySyncId.contains(*account.syncId()))
            index.order.append(*account.syncId());
        index.bySyncId.insert(*account.syncId(), account);
    }
    return index;
}

// Takes opted-out accounts of any origin, since only the sync id matters for holding back
// additions.
QSet<QString> optedOutSyncIds(const QList<SipAccount> &local)
{
    QSet<QString> ids;
    for (const SipAccount &account : local) {
        if (account.syncOptOut() && account.syncId())
            ids.insert(*account.syncId());
    }
    return ids;
}

// On duplicate ids QHash::insert replaces, so the last account with an id wins.
QHash<QString, SipAccount> byId(const QList<SipAccount> &accounts)
{
    QHash<QString, SipAccount> index;
    for (const SipAccount &account : accounts)
        index.insert(account.id(), account);
    return index;
}

// The run registered this account on the hub: it was a local account without sync id and
// came out as a personal account with one.
bool pushedByRun(const SipAccount &before, const SipAccount &after)
{
    return before.origin() == AccountOrigin::local && !before.syncId()
            && after.origin() == AccountOrigin::hub && after.syncId();
}

// The sync bookkeeping of `pushed` on an account the user changed while it was being pushed.
SipAccount withPushBookkeeping(const SipAccount &edited, const SipAccount &pushed)
{
    // Only these three fields come from `pushed`; every other field keeps the user's edit.
    SipAccount::Changes changes;
    changes.origin = pushed.origin();
    changes.syncId = pushed.syncId();
    changes.updatedAt = pushed.updatedAt();
    return edited.copyWith(changes);
}

} // namespace

SyncPlan SipAccountSyncEngine::computePlan(const QSet<QString> &skip,
                                           const QList<SipAccount> &local,
                                           const QList<DecryptedRemoteAccount> &remote)
{
    const PlanIndex index = planIndex(local);
    const QSet<QString> optedOut = optedOutSyncIds(local);
    QSet<QString> seen;
    SyncPlan plan;
    for (const DecryptedRemoteAccount &record : remote) {
        // Every hub sync id is marked seen, matched or not, so no account the hub lists becomes a
        // deletion candidate.
        const QString &syncId = record.remote().syncId();
        seen.insert(syncId);
        const auto match = index.bySyncId.constFind(syncId);
        if (match == index.bySyncId.cend()) {
            if (!optedOut.contains(syncId))
                plan.additions.append(record.toLocalAccount(SipAccount::generateId()));
        } else if (hubCopyIsNewer(*match, record.remote())) {
            // Keeps the local id so applyAdditionsAndUpdates puts the replacement in the old
            // account's place.
            plan.updates.append(record.toLocalAccount(match->id(), match->syncOptOut()));
        } else {
            plan.unchanged.append(*match);
        }
    }
    // Walking `order` keeps candidates in local list order. Sync ids in `skip` (old-format
    // records) are not proposed.
    for (const QString &syncId : index.order) {
        if (!seen.contains(syncId) && !skip.contains(syncId))
            plan.deletionCandidates.append(index.bySyncId.value(syncId));
    }
    return plan;
}

QList<SipAccount> SipAccountSyncEngine::applyAdditionsAndUpdates(const QList<SipAccount> &local,
                                                                 const SyncPlan &plan)
{
    // Keyed by local id. For local [A, B], update B' and addition C, the result is [A, B', C].
    const QHash<QString, SipAccount> updates = byId(plan.updates);
    QList<SipAccount> merged;
    for (const SipAccount &account : local)
        merged.append(updates.value(account.id(), account));
    merged.append(plan.additions);
    return merged;
}

QList<SipAccount> SipAccountSyncEngine::applyDeletions(const QList<SipAccount> &accounts,
                                                       const QStringList &syncIds)
{
    QList<SipAccount> kept;
    for (const SipAccount &account : accounts) {
        if (!isPersonalWithSyncIdIn(account, syncIds))
            kept.append(account);
    }
    return kept;
}

QList<SipAccount> SipAccountSyncEngine::applyOptOuts(const QList<SipAccount> &accounts,
                                                     const QStringList &syncIds)
{
    SipAccount::Changes optOut;
    optOut.syncOptOut = true;
    QList<SipAccount> result;
    for (const SipAccount &account : accounts)
        result.append(isPersonalWithSyncIdIn(account, syncIds) ? account.copyWith(optOut)
                                                               : account);
    return result;
}

QList<SipAccount> SipAccountSyncEngine::reconcileOrg(const QSet<QString> &skip,
                                                     const QList<SipAccount> &local,
                                                     const QList<DecryptedRemoteAccount> &remote,
                                                     const StageTest &test)
{
    QHash<QString, DecryptedRemoteAccount> records;
    for (const DecryptedRemoteAccount &record : remote)
        records.insert(record.remote().syncId(), record);

    QSet<QString> presentLocally;
    QList<SipAccount> result;
    for (const SipAccount &account : local) {
        // Accounts outside this stage stay in place, unchanged.
        if (account.origin() != AccountOrigin::org || !test(account)) {
            result.append(account);
            continue;
        }
        // A stage account without a sync id cannot be matched, so it is dropped.
        if (!account.syncId())
            continue;
        const QString &syncId = *account.syncId();
        presentLocally.insert(syncId);
        const auto record = records.constFind(syncId);
        // A matched account is overwritten by the record but keeps its local id. An unmatched one
        // survives only when its record is in the old format (`skip`); otherwise it goes.
        if (record != records.cend())
            result.append(record->toLocalAccount(account.id()));
        else if (skip.contains(syncId))
            result.append(account);
    }
    // Records no stage account held, including ones whose account was dropped, are not appended
    // again; only ids never seen locally are added, each with a new id.
    for (const DecryptedRemoteAccount &record : remote) {
        if (!presentLocally.contains(record.remote().syncId()))
            result.append(record.toLocalAccount(SipAccount::generateId()));
    }
    return result;
}

QList<SipAccount> SipAccountSyncEngine::rebaseOnto(const QList<SipAccount> &start,
                                                   const QList<SipAccount> &result,
                                                   const QList<SipAccount> &stored)
{
    const QHash<QString, SipAccount> before = byId(start);
    const QHash<QString, SipAccount> after = byId(result);
    QList<SipAccount> rebased;
    QSet<QString> ids;
    for (const SipAccount &current : stored) {
        ids.insert(current.id());
        const auto loaded = before.constFind(current.id());
        const auto outcome = after.constFind(current.id());
        // Four cases by id. Not loaded: added meanwhile, kept. Edited meanwhile: the stored copy
        // is kept. Unchanged: the run's outcome is taken. Missing from the outcome: the run
        // removed it.
        if (loaded == before.cend()) {
            rebased.append(current); // added meanwhile
        } else if (!(current == *loaded)) {
            // An account the run registered but the user edited meanwhile keeps the edit and gets
            // the sync id. This applies only if it is still local without a sync id, so nothing
            // registered meanwhile is overwritten.
            const bool pushed = outcome != after.cend() && pushedByRun(*loaded, *outcome)
                    && current.origin() == AccountOrigin::local && !current.syncId();
            rebased.append(pushed ? withPushBookkeeping(current, *outcome) : current);
        } else if (outcome != after.cend()) {
            rebased.append(*outcome);
        }
        // Otherwise the run removed it.
    }
    // Run additions go at the end, unless the id was already laid down from `stored`. An account
    // deleted meanwhile that the run loaded is not brought back.
    for (const SipAccount &account : result) {
        if (!before.contains(account.id()) && !ids.contains(account.id()))
            rebased.append(account);
    }
    return rebased;
}

namespace {

// A record is "changed since the push went" when its time is after the push's, within this
// much of the two clocks' difference.
constexpr qint64 clockSkewSeconds = 10 * 60;

// Pairs each record with its identity, computed once rather than per push.
struct Candidate
{
    // Points into adoptUnconfirmed's `remote` argument, so it is valid only during that call.
    const DecryptedRemoteAccount *record;
    UnconfirmedPush::Sent identity;
};

// The record for a push sent as `sent`: by what identifies the account, else, with the
// account's `password`, the one record corrected since that still carries its label, user and
// password.
const DecryptedRemoteAccount *recordFor(const UnconfirmedPush::Sent &sent,
                                        const std::optional<QString> &password,
                                        const QList<Candidate> &candidates,
                                        const QSet<QString> &taken)
{
    // First pass: the first untaken record whose identity matches what was sent.
    for (const Candidate &candidate : candidates) {
        if (!taken.contains(candidate.record->remote().syncId())
            && UnconfirmedPush::sameHubAccount(sent, candidate.identity))
            return candidate.record;
    }
    // The second pass needs a password, so it never runs for a deleted account, whose caller
    // passes none.
    if (!password)
        return nullptr;
    const DecryptedRemoteAccount *corrected = nullptr;
    for (const Candidate &candidate : candidates) {
        const RemoteSipAccount &remote = candidate.record->remote();
        if (taken.contains(remote.syncId()) || candidate.identity.label != sent.label
            || candidate.identity.username != sent.username
            || candidate.record->secret().password != *password)
            continue;
        // For a push sent at 12:00, a record updated at 11:55 counts (within ten minutes of skew)
        // and one updated at 11:45 does not. An invalid send time never counts.
        const bool changedSince = sent.at.isValid() && remote.updatedAt()
                && *remote.updatedAt() >= sent.at.addSecs(-clockSkewSeconds);
        if (!changedSince)
            continue;
        if (corrected)
            return nullptr; // two of them: neither is known to be this push's
        corrected = candidate.record;
    }
    return corrected;
}

bool sameSent(const UnconfirmedPush::Sent &a, const UnconfirmedPush::Sent &b)
{
    return UnconfirmedPush::sameHubAccount(a, b) && a.label == b.label;
}

} // namespace

SipAccountSyncEngine::Adoption SipAccountSyncEngine::adoptUnconfirmed(
        const QList<SipAccount> &local, const QList<UnconfirmedPush> &pushes,
        const QList<DecryptedRemoteAccount> &remote, std::optional<qint64> hubUserId)
{
    // Sync ids already held locally are never adopted; each adopted record is added here, so no
    // record is given to two pushes.
    QSet<QString> taken;
    for (const SipAccount &account : local) {
        if (account.syncId())
            taken.insert(*account.syncId());
    }
    QList<Candidate> candidates;
    for (const DecryptedRemoteAccount &record : remote)
        candidates.append({&record, UnconfirmedPush::identityOf(record.toLocalAccount(QString()))});
    const QHash<QString, SipAccount> accounts = byId(local);

    Adoption adoption;
    adoption.accounts = local;
    for (const UnconfirmedPush &push : pushes) {
        const auto account = accounts.constFind(push.accountId());
        if (account == accounts.cend()) {
            // A deleted account's note matches only its own hub user's records, and only through
            // the identity pass.
            const bool forThisUser = push.sent() && push.sent()->hubUserId == hubUserId;
            const DecryptedRemoteAccount *record = forThisUser
                    ? recordFor(*push.sent(), std::nullopt, candidates, taken)
                    : nullptr;
            if (record) {
                taken.insert(record->remote().syncId());
                adoption.deletedHere.append({push.accountId(), record->remote().syncId()});
            } else {
                adoption.settled.append(push.accountId());
            }
            continue;
        }
        // Registered meanwhile: the note is settled without a search.
        if (account->syncId()) {
            adoption.settled.append(push.accountId());
            continue;
        }
        const UnconfirmedPush::Sent now = UnconfirmedPush::identityOf(*account);
        // A note without a sent identity uses the account as it is now. In that case `sent` equals
        // `now`, so only a password difference can count as changed here.
        UnconfirmedPush::Sent sent = push.sent().value_or(now);
        const DecryptedRemoteAccount *record =
                recordFor(sent, account->password(), candidates, taken);
        // Not found: the note is neither found nor settled, so the account is pushed again.
        if (!record)
            continue;
        taken.insert(record->remote().syncId());
        adoption.found.append(account->id());
        const bool changedHere =
                !sameSent(sent, now) || record->secret().password != account->password();
        // The bookkeeping-only form, which the opted-out and changed-here branches keep.
        SipAccount adopted = registered(*account, record->remote());
        if (account->syncOptOut()) {
            // Left out of the sync: it keeps its own settings, and the hub its record.
        } else if (changedHere) {
            adoption.changedHere.append(account->id());
        } else {
            adopted = record->toLocalAccount(account->id());
        }
        // Every entry with this id is replaced, duplicates included.
        for (SipAccount &entry : adoption.accounts) {
            if (entry.id() == account->id())
                entry = adopted;
        }
    }
    return adoption;
}

SipAccount SipAccountSyncEngine::registered(const SipAccount &account,
                                            const RemoteSipAccount &record)
{
    // Only the bookkeeping changes; every setting of `account` stays.
    SipAccount::Changes changes;
    changes.syncId = std::optional<QString>(record.syncId());
    changes.origin = AccountOrigin::hub;
    changes.updatedAt = record.updatedAt();
    return account.copyWith(changes);
}
