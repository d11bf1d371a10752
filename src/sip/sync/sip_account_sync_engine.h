#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/sync/decrypted_remote_account.h"
#include "sip/sync/sync_plan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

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

    // The local accounts whose registration on the hub has no known outcome (`unconfirmed`, by
    // id), looked for among the hub's personal records by what identifies the account: its
    // user, its domain and its server (host and port). A found account takes the record's sync
    // id and time and origin hub, as if its push had been answered; a record already held by a
    // local account, or found for an earlier one, is found for no other. Answers the accounts
    // and, in `found`, the ids that were found.
    static QList<SipAccount> adoptUnconfirmed(const QList<SipAccount> &local,
                                              const QStringList &unconfirmed,
                                              const QList<DecryptedRemoteAccount> &remote,
                                              QStringList *found);

    // A run's outcome laid onto the list that is stored when it ends. `start` is what the run
    // loaded, `result` what it made of it, `stored` what the store holds now. Accounts added,
    // edited or deleted meanwhile stay as they are stored, except that an account the run
    // registered on the hub keeps the sync id it got; the run's additions go at the end.
    // Without changes meanwhile the answer is `result`.
    static QList<SipAccount> rebaseOnto(const QList<SipAccount> &start,
                                        const QList<SipAccount> &result,
                                        const QList<SipAccount> &stored);
};
