#pragma once

#include "sip/sync/sip_account_sync_create_result.h"
#include "sip/sync/sync_org_changes.h"
#include "sip/sync/sync_plan.h"

#include <QList>
#include <QString>

#include <optional>

// ok: something changed or was attempted; notModified: nothing did.
enum class SyncRunStatus { ok, notModified, unauthenticated, forbidden, fetchError };

inline constexpr auto syncRunStatusNames = nameTable<SyncRunStatus>({
        {SyncRunStatus::ok, "ok"},
        {SyncRunStatus::notModified, "notModified"},
        {SyncRunStatus::unauthenticated, "unauthenticated"},
        {SyncRunStatus::forbidden, "forbidden"},
        {SyncRunStatus::fetchError, "fetchError"},
});

// A local account that could not be registered on the hub in this run; the next run tries
// again.
struct SyncPushFailure
{
    QString accountId;
    SipAccountSyncCreateStatus status = SipAccountSyncCreateStatus::error;
    QString text; // the user's text of why (SyncFailureText)
    // False when the hub may have taken it after all: not known yet, never told as failed.
    bool outcomeKnown = true;
};

// The outcome of one sync run. The plan is the personal stage's (never none with `ok`); the
// failures, pushed count and fetched count are the personal stage's too; `orgChanges` what the
// organisation stages changed (also when the status is `notModified`: a changed organisation
// account keeps its sync id, which the status does not count); `message` says why with
// `fetchError` (for the log), `failureText` for the user (none: the network was unusable).
struct SyncRunResult
{
    SyncRunStatus status = SyncRunStatus::notModified;
    std::optional<SyncPlan> plan;
    QList<SyncPushFailure> failures;
    int pushedCount = 0;
    std::optional<QString> etag;
    std::optional<QString> message;
    std::optional<QString> failureText;
    int fetchedCount = 0;
    SyncOrgChanges orgChanges;
};
