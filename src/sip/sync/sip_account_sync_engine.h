#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/accounts/unconfirmed_push.h"
#include "sip/sync/decrypted_remote_account.h"
#include "sip/sync/sync_plan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The merge rules between the local SIP accounts and the hub's lists, as plain functions over
// values: no network, no store, and no argument is changed.
//
// Personal accounts merge by sync id and time: a newer hub copy (or one whose local copy has
// no time) replaces the local account, new records are added, and accounts the hub no longer
// lists are only proposed for deletion. Organisation accounts follow the hub: matched ones are
// overwritten, unmatched ones go, new ones are appended.
//
// `skip` holds the sync ids of records of the same list in the older encrypted format: their
// local accounts are neither proposed for deletion nor dropped.
class SipAccountSyncEngine
{
public:
    using StageTest = std::function<bool(const SipAccount &)>;

    // Only personal accounts (origin hub) with a sync id that are not opted out take part. The
    // record of an opted-out account is left alone: it is neither added beside that account
    // nor does it replace it.
    static SyncPlan computePlan(const QSet<QString> &skip, const QList<SipAccount> &local,
                                const QList<DecryptedRemoteAccount> &remote);
    // Updates in place of the accounts they replace, then the additions at the end.
    static QList<SipAccount> applyAdditionsAndUpdates(const QList<SipAccount> &local,
                                                      const SyncPlan &plan);
    // Removes the personal (origin hub) accounts of those sync ids; other origins stay.
    static QList<SipAccount> applyDeletions(const QList<SipAccount> &accounts,
                                            const QStringList &syncIds);
    // Opts the personal accounts of those sync ids out; they keep their sync id.
    static QList<SipAccount> applyOptOuts(const QList<SipAccount> &accounts,
                                          const QStringList &syncIds);
    // The accounts of one organisation stage (origin org and `test`) follow the hub's list.
    static QList<SipAccount> reconcileOrg(const QSet<QString> &skip, const QList<SipAccount> &local,
                                          const QList<DecryptedRemoteAccount> &remote,
                                          const StageTest &test);

    // What the hub's personal list tells of the pushes whose outcome was not known.
    struct Adoption
    {
        // The local list; an account found on the hub takes the record's sync id, time and
        // origin hub, as if its push had been answered.
        QList<SipAccount> accounts;
        // The accounts found on the hub, by id.
        QStringList found;
        // Of those, the ones changed here since their push went: the hub is to take them.
        QStringList changedHere;
        // The records of the pushes of accounts deleted here since: to be deleted on the hub,
        // their notes going once that is done.
        struct Deletion
        {
            QString accountId;
            QString syncId;
        };
        QList<Deletion> deletedHere;
        // The notes answered otherwise: a deleted account's push that never arrived (or was
        // sent for another hub user), or an account registered meanwhile.
        QStringList settled;
    };

    // The pushes whose outcome is not known (`pushes`), looked for among the hub's personal
    // records `remote` that no local account holds (a record is found for one push only, the
    // first):
    //  - by what identified the account as it went (user, domain, server host and port,
    //    transport), the account as it is now standing in for a note without it;
    //  - failing that, for an account still here, by its label, user and password, on the one
    //    record changed since the push went (corrected on the hub meanwhile, from another
    //    device or the web); two such records and neither is taken.
    // A found account unchanged here since takes the record as the hub holds it (its
    // corrections included); one changed here since (what identified it, its label or its
    // password) keeps its own settings, to be sent to the hub (`changedHere`); an opted-out one
    // takes the record's bookkeeping only. A deleted account's record goes in `deletedHere`
    // only for the hub user `hubUserId` it was sent for. The notes of accounts neither found
    // nor gone stay: those accounts go again.
    static Adoption adoptUnconfirmed(const QList<SipAccount> &local,
                                     const QList<UnconfirmedPush> &pushes,
                                     const QList<DecryptedRemoteAccount> &remote,
                                     std::optional<qint64> hubUserId);

    // The account as the hub took it: the record's sync id and time, and the hub its origin.
    static SipAccount registered(const SipAccount &account, const RemoteSipAccount &record);

    // A run's outcome laid onto the list that is stored when it ends. `start` is what the run
    // loaded, `result` what it made of it, `stored` what the store holds now. Accounts added,
    // edited or deleted meanwhile stay as they are stored, except that an account the run
    // registered on the hub keeps the sync id it got; the run's additions go at the end.
    // Without changes meanwhile the answer is `result`.
    static QList<SipAccount> rebaseOnto(const QList<SipAccount> &start,
                                        const QList<SipAccount> &result,
                                        const QList<SipAccount> &stored);
};
