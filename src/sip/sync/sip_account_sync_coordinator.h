#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/accounts/sync_etag_kind.h"
#include "sip/sync/sip_account_secret.h"
#include "sip/sync/sip_account_sync_fetch_result.h"
#include "sip/sync/sync_run_result.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

class OrderedJsonObject;

// One synchronisation of the SIP account store with the hub, in three stages on their own
// lists: the user's extension on the organisation's PBX and (phone flavour only) the accounts
// the organisation distributes follow the hub; the user's personal accounts (only while device
// sync is on) merge both ways, and accounts made on this device go up. A run never deletes a
// personal account and never asks the user: the caller decides what to show.
//
// Only what is known goes to the hub: an account whose password is not known is not pushed,
// and a push whose answer never came (or proved nothing) is looked for in the hub's full
// personal list, by user, domain and server, before it is sent again.
//
// Runs are kept apart: a run asked for while one is in flight waits for one more run after
// it. A run stores by laying its changes onto the list stored when it ends, so accounts added
// or changed meanwhile are kept. Without a session token nothing is asked, stored or shown.
class SipAccountSyncCoordinator
{
public:
    static QCoro::Task<SyncRunResult> runOnce();

    // The body of create and update for one account, keys in the hub's order.
    static OrderedJsonObject buildPushPayload(const SipAccount &account);
    // The plain credentials of a hub record (its user at its domain, or its server when it has
    // no domain, and its password), as the sync takes them in.
    static SipAccountSecret plainSecret(const RemoteSipAccount &record)
    {
        return _plainSecret(record);
    }

    // The label of the organisation stage in the sync status list.
    static QString orgStageLabel();

private:
    using Fetch = QCoro::Task<SipAccountSyncFetchResult> (*)(std::optional<QString>);
    using StageTest = bool (*)(const SipAccount &);

    struct _OrgStageResult
    {
        QList<SipAccount> accounts;
        SipAccountSyncStatus status = SipAccountSyncStatus::error;
        std::optional<QString> etag;
        bool saveEtag = false;
        bool changed = false;
        SyncOrgChanges changes;
        std::optional<QString> message;
        std::optional<QString> failureText;
    };

    struct _PushOutcome
    {
        QList<SipAccount> accounts;
        QList<SyncPushFailure> failures;
        int pushedCount = 0;
    };

    struct _PersonalStageResult
    {
        QList<SipAccount> accounts;
        SyncRunStatus status = SyncRunStatus::fetchError;
        std::optional<SyncPlan> plan;
        QList<SyncPushFailure> failures;
        int pushedCount = 0;
        std::optional<QString> etag;
        bool saveEtag = false;
        std::optional<QString> message;
        std::optional<QString> failureText;
        int fetchedCount = 0;
    };

    static QCoro::Task<SyncRunResult> _run();
    static QCoro::Task<_OrgStageResult> _runOrgStage(SyncEtagKind kind, Fetch fetch, StageTest test,
                                                     QList<SipAccount> accounts);
    static QCoro::Task<_OrgStageResult> _runOrgDistributedStage(QList<SipAccount> accounts);
    static QCoro::Task<_PersonalStageResult> _runPersonalStage(QList<SipAccount> accounts);
    // `unconfirmed`: accounts whose earlier push has no known outcome and that the hub's list
    // has not been read for: they are not sent.
    static QCoro::Task<_PushOutcome> _pushLocalOnly(QList<SipAccount> accounts,
                                                    QStringList unconfirmed);
    // A push the hub took, stored at once: the account takes its sync id in the store (unless
    // it was changed into something else meanwhile), and its note goes. An account deleted
    // meanwhile has its record deleted on the hub.
    static QCoro::Task<> _storeRegistered(SipAccount registered);
    // Deletes on the hub the record of an account deleted here; done, its note goes.
    static QCoro::Task<> _deleteOnHub(QString accountId, QString syncId);
    // An account found on the hub after a push of unknown outcome, changed here since: the hub
    // takes it (PUT), and it takes the hub's new time. A failure is answered.
    static QCoro::Task<std::optional<SyncPushFailure>> _sendChangedHere(SipAccount *account);
    static QCoro::Task<> _store(QList<SipAccount> start, QList<SipAccount> accounts,
                                _OrgStageResult e, std::optional<_OrgStageResult> o,
                                std::optional<_PersonalStageResult> p, bool succeeded);
    // No stage failed and every push went through.
    static bool _wholeSuccess(const _OrgStageResult &e, const std::optional<_OrgStageResult> &o,
                              const std::optional<_PersonalStageResult> &p);

    static bool _isTamselExtension(const SipAccount &account);
    static bool _isOrgDistributed(const SipAccount &account);
    static SipAccountSecret _plainSecret(const RemoteSipAccount &record);
    static _OrgStageResult _reconcileOrgStage(SyncEtagKind kind, StageTest test,
                                              const QList<SipAccount> &accounts,
                                              const SipAccountSyncFetchResult &fetched);
    static _PersonalStageResult _notModifiedPersonalStage(const SipAccountSyncFetchResult &fetched,
                                                          const std::optional<QString> &sentEtag,
                                                          _PushOutcome push);
    static SyncRunResult _aggregate(const _OrgStageResult &e,
                                    const std::optional<_OrgStageResult> &o,
                                    const std::optional<_PersonalStageResult> &p);
};
