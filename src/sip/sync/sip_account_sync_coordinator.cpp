/*
 * Runs one sync of the device's SIP accounts against the hub in up to three stages, each handing
 * its account list to the next. The PBX-extension stage always runs, the organisation-distributed
 * stage runs only in the sip app variant, and the personal stage runs only while sync is enabled.
 * Each stage fetches conditionally with a stored ETag. The personal stage first settles pushes
 * whose answer never came, deletes hub records of accounts deleted here, sends local edits, merges
 * the hub's list and then creates local-only accounts. The run's result is rebased onto whatever
 * was stored meanwhile and saved, and `_aggregate` folds the stage results into one SyncRunResult;
 * `runOnce` lets only one run go at a time.
 */
#include "sip/sync/sip_account_sync_coordinator.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/kiosk_account.h"
#include "sip/sync/sip_account_sync_api.h"
#include "sip/sync/sip_account_sync_engine.h"
#include "sip/sync/sync_failure_text.h"
#include "sip/sync/sync_status_center.h"
#include "utils/debug_logger.h"
#include "utils/hub_refusal.h"
#include "utils/joined_runs.h"
#include "utils/name_table.h"
#include "utils/ordered_json_object.h"
#include "utils/preferences_store.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"

#include <algorithm>

namespace {

// Lines with the tag; the stage summaries below are written without one.
void logTagged(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[sip-sync] ") + message);
}

void logPlain(const QString &message)
{
    DebugLogger::instance().log(message);
}

// The stage's name in the stage summaries.
constexpr auto kindNames = nameTable<SyncEtagKind>({
        {SyncEtagKind::tamselExtension, "SyncEtagKind.tamselExtension"},
        {SyncEtagKind::orgDistributed, "SyncEtagKind.orgDistributed"},
        {SyncEtagKind::personal, "SyncEtagKind.personal"},
});

QString kindText(SyncEtagKind kind)
{
    return kindNames.nameOf(kind);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Logged for a personal record that has no plain credentials; its sync id is put in the skip set,
// so the plan neither adds nor updates it.
void logLegacyPersonalRecord(const QString &syncId)
{
    logPlain(QStringLiteral("sip-sync personal SKIP legacy secret_* sync_id=") + syncId
             + QStringLiteral(" (#2367 合言葉撤去。次回 push で credentials に移行)"));
}

// Keeps the accounts that pass `test`, in their order; used to take one stage's accounts before
// and after reconciling.
QList<SipAccount> passing(const QList<SipAccount> &accounts, bool (*test)(const SipAccount &))
{
    QList<SipAccount> kept;
    std::copy_if(accounts.cbegin(), accounts.cend(), std::back_inserter(kept), test);
    return kept;
}

// Accounts without a sync id are left out, so comparing two such sets shows hub records that
// appeared or went away, but not a changed field of a record kept on both sides.
QSet<QString> syncIdsPassing(const QList<SipAccount> &accounts, bool (*test)(const SipAccount &))
{
    QSet<QString> ids;
    for (const SipAccount &account : accounts) {
        if (account.syncId() && test(account))
            ids.insert(*account.syncId());
    }
    return ids;
}

// The personal stage's test for whether a stored ETag may be sent: an account that came from, or
// was registered on, the hub.
bool hasSyncedPersonalAccount(const SipAccount &account)
{
    return account.origin() == AccountOrigin::hub && account.syncId().has_value();
}

// The accounts `_pushLocalOnly` creates on the hub: local, not opted out, never registered (no
// sync id) and not a kiosk account.
bool awaitsPush(const SipAccount &account)
{
    return account.origin() == AccountOrigin::local && !account.syncOptOut() && !account.syncId()
            && !isKioskAccount(account);
}

// The stored ETag of a stage, but only while an account of the stage's kind with a sync id is
// stored: without one the full list is needed.
std::optional<QString> etagToSend(SyncEtagKind kind, const QList<SipAccount> &accounts,
                                  bool (*holdsStageAccount)(const SipAccount &))
{
    const bool any = std::any_of(accounts.cbegin(), accounts.cend(),
                                 [holdsStageAccount](const SipAccount &account) {
                                     return account.syncId() && holdsStageAccount(account);
                                 });
    // Example: a stored ETag with no extension account left holding a sync id sends none, so a hub
    // that would answer 304 sends the full list instead and the account comes back.
    return any ? AccountRepository::loadSyncEtagFor(kind) : std::nullopt;
}

// Only the status is set; every other field keeps its default.
SyncRunResult unauthenticatedRun()
{
    SyncRunResult result;
    result.status = SyncRunStatus::unauthenticated;
    return result;
}

// A 304 counts as an answer: the hub confirmed that the stored list is current.
bool fetchAnswered(SipAccountSyncStatus status)
{
    return status == SipAccountSyncStatus::ok || status == SipAccountSyncStatus::notModified;
}

// Every account with the replacement's id is replaced; the list is not resized.
void replaceById(QList<SipAccount> &accounts, const SipAccount &replacement)
{
    for (SipAccount &account : accounts) {
        if (account.id() == replacement.id())
            account = replacement;
    }
}

void logPersonalPlan(const SyncPlan &plan)
{
    logTagged(QStringLiteral("personal plan: add=") + QString::number(plan.additions.size())
              + QStringLiteral(" upd=") + QString::number(plan.updates.size())
              + QStringLiteral(" del=") + QString::number(plan.deletionCandidates.size()));
}

// The accounts waiting for their push whose earlier push has no known outcome.
QStringList unconfirmedAmong(const QList<SipAccount> &accounts,
                             const QList<UnconfirmedPush> &pushes)
{
    // Account ids of all noted pushes, including those of accounts since deleted here.
    QSet<QString> noted;
    for (const UnconfirmedPush &push : pushes)
        noted.insert(push.accountId());
    QStringList ids;
    for (const SipAccount &account : accounts) {
        if (awaitsPush(account) && noted.contains(account.id()))
            ids.append(account.id());
    }
    return ids;
}

// Whether a push of an account deleted here since waits to be looked for in the hub's list of
// `hubUserId`, to be deleted there.
bool deletionAwaited(const QList<SipAccount> &accounts, const QList<UnconfirmedPush> &pushes,
                     std::optional<qint64> hubUserId)
{
    // A push counts only if its account is gone here, it recorded what it sent, and it was sent
    // for the same hub user; two unset user ids compare equal.
    return std::any_of(pushes.cbegin(), pushes.cend(), [&](const UnconfirmedPush &push) {
        const bool gone = std::none_of(
                accounts.cbegin(), accounts.cend(),
                [&push](const SipAccount &account) { return account.id() == push.accountId(); });
        return gone && push.sent() && push.sent()->hubUserId == hubUserId;
    });
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The user-facing text of a push whose outcome is unknown, telling that the next sync compares it
// with the hub's list.
QString unconfirmedPushText()
{
    return unknownOutcomeText(QStringLiteral("アカウントの登録"))
            + QStringLiteral("次回の同期で hub の一覧と照合します。");
}

// The pointer points into `accounts` and stays valid only while that list is not resized or
// reassigned.
SipAccount *accountWithId(QList<SipAccount> &accounts, const QString &id)
{
    for (SipAccount &account : accounts) {
        if (account.id() == id)
            return &account;
    }
    return nullptr;
}

void logPersonalPush(int pushed, qsizetype failures)
{
    logTagged(QStringLiteral("personal push: pushed=") + QString::number(pushed)
              + QStringLiteral(" failures=") + QString::number(failures));
}

} // namespace

// The one label under which SyncStatusCenter tracks the organisation-distributed stage; begin, end
// and remove must all use it.
QString SipAccountSyncCoordinator::orgStageLabel()
{
    return QStringLiteral("組織配信SIPアカウント");
}

QCoro::Task<SyncRunResult> SipAccountSyncCoordinator::runOnce()
{
    // One run at a time: a sync asked for meanwhile runs once after it, for every caller.
    static auto *queue = new JoinedRuns<SyncRunResult>(
            [](NoRequest) { return SipAccountSyncCoordinator::_run(); });
    // Only logs which way the request will go; `queue->run()` itself joins the queued run or
    // queues a new one. The queue is created once and never freed.
    if (queue->isRunning())
        logTagged(queue->hasQueuedRun() ? QStringLiteral("run requested: joins the queued run")
                                        : QStringLiteral("run requested: queued after the one "
                                                         "in flight"));
    return queue->run();
}

// Keys go out in this order through OrderedJsonObject. The transport is lowercased, so "UDP" is
// sent as "udp". The advanced settings write their own keys between the address fields and the
// credentials, and the password is sent as it is stored.
OrderedJsonObject SipAccountSyncCoordinator::buildPushPayload(const SipAccount &account)
{
    OrderedJsonObject payload;
    payload.insert(QStringLiteral("label"), account.label())
            .insert(QStringLiteral("display_name"), account.displayName())
            .insert(QStringLiteral("server"), account.server())
            .insert(QStringLiteral("sip_domain"), account.sipDomain())
            .insert(QStringLiteral("transport"), account.transport().toLower());
    account.advanced().writeHubJson(payload);
    payload.insert(QStringLiteral("credentials_username"), account.authUsername())
            .insert(QStringLiteral("credentials_password"), account.password());
    return payload;
}

// Together with `_isOrgDistributed`, splits the org accounts by the PBX-extension flag, so no
// account belongs to both organisation stages.
bool SipAccountSyncCoordinator::_isTamselExtension(const SipAccount &account)
{
    return account.origin() == AccountOrigin::org && account.isPbxExtension();
}

bool SipAccountSyncCoordinator::_isOrgDistributed(const SipAccount &account)
{
    return account.origin() == AccountOrigin::org && !account.isPbxExtension();
}

// The host is the SIP domain, or the server when the domain is empty. Example: username "1001",
// empty domain and server "pbx" give "sip:1001@pbx"; a missing username gives "sip:@pbx" and a
// missing password an empty one.
SipAccountSecret SipAccountSyncCoordinator::_plainSecret(const RemoteSipAccount &record)
{
    const QString host = record.sipDomain().isEmpty() ? record.server() : record.sipDomain();
    SipAccountSecret secret;
    secret.sipUri = QStringLiteral("sip:") + record.credentialsUsername().value_or(QString())
            + QLatin1Char('@') + host;
    secret.password = record.credentialsPassword().value_or(QString());
    return secret;
}

QCoro::Task<SyncRunResult> SipAccountSyncCoordinator::_run()
{
    // The flag and the starting list are read once; `_store` later rebases the run's result from
    // this `start` onto the accounts stored by then.
    const bool personalEnabled = AccountRepository::loadSyncEnabled();
    const QList<SipAccount> start = co_await AccountRepository::loadAll();

    const _OrgStageResult e = co_await _runOrgStage(SyncEtagKind::tamselExtension,
                                                    &SipAccountSyncApi::fetchTamselExtension,
                                                    &_isTamselExtension, start);
    // Without a session at the first stage no other stage runs and nothing is stored. A later
    // stage's unauthenticated status shows only through `_aggregate`.
    if (e.status == SipAccountSyncStatus::unauthenticated)
        co_return unauthenticatedRun();
    QList<SipAccount> accounts = e.accounts;

    std::optional<_OrgStageResult> o;
    if (AppVariant::current() == AppVariant::sip) {
        o = co_await _runOrgDistributedStage(accounts);
        accounts = o->accounts;
    } else {
        logTagged(QStringLiteral("org-stage SKIPPED (not sip flavor)"));
    }

    logTagged(QStringLiteral("personal-stage gate: personalEnabled=") + flagText(personalEnabled));
    std::optional<_PersonalStageResult> p;
    if (personalEnabled) {
        p = co_await _runPersonalStage(accounts);
        accounts = p->accounts;
    }

    // Stores when at least one stage's fetch was answered. Example: extension stage error and org
    // stage 304 still stores, but `_store` saves only the ETags whose stage set `saveEtag`.
    const bool stores = fetchAnswered(e.status) || (o && fetchAnswered(o->status))
            || (p && (p->status == SyncRunStatus::ok || p->status == SyncRunStatus::notModified));
    if (stores)
        co_await _store(start, accounts, e, o, p, _wholeSuccess(e, o, p));
    co_return _aggregate(e, o, p);
}

// The accounts are rebased onto the current list before the ETags are saved, so a saved ETag never
// describes accounts that were not written.
QCoro::Task<> SipAccountSyncCoordinator::_store(QList<SipAccount> start, QList<SipAccount> accounts,
                                                _OrgStageResult e, std::optional<_OrgStageResult> o,
                                                std::optional<_PersonalStageResult> p,
                                                bool succeeded)
{
    // The user may have added or changed accounts while the hub was asked.
    const QList<SipAccount> stored = co_await AccountRepository::loadAll();
    const QList<SipAccount> merged = SipAccountSyncEngine::rebaseOnto(start, accounts, stored);
    co_await AccountRepository::saveAll(merged);
    if (e.saveEtag)
        AccountRepository::saveSyncEtagFor(SyncEtagKind::tamselExtension, e.etag);
    if (o && o->saveEtag)
        AccountRepository::saveSyncEtagFor(SyncEtagKind::orgDistributed, o->etag);
    // A personal stage that pushed sets `saveEtag` without an ETag, so the stored one is replaced
    // by none and the next run asks for the full list.
    if (p && p->saveEtag)
        AccountRepository::saveSyncEtagFor(SyncEtagKind::personal, p->etag);
    // The time of the last sync is that of the last run in which nothing failed.
    if (succeeded)
        AccountRepository::saveLastSyncedAt(QDateTime::currentDateTimeUtc());
}

// Organisation stages fail only on error or unauthenticated; a 304 or a 403 counts as done. The
// personal stage also needs every push to have gone. Example: personal ok with one failed push
// gives false, so the accounts are stored but the last-synced time is not.
bool SipAccountSyncCoordinator::_wholeSuccess(const _OrgStageResult &e,
                                              const std::optional<_OrgStageResult> &o,
                                              const std::optional<_PersonalStageResult> &p)
{
    // A 403 of an organisation stage is a user without organisation, not a failure.
    const auto orgDone = [](SipAccountSyncStatus status) {
        return status != SipAccountSyncStatus::error
                && status != SipAccountSyncStatus::unauthenticated;
    };
    if (!orgDone(e.status) || (o && !orgDone(o->status)))
        return false;
    return !p
            || ((p->status == SyncRunStatus::ok || p->status == SyncRunStatus::notModified)
                && p->failures.isEmpty());
}

// Wraps the organisation-distributed stage in the status center. Unauthenticated removes its entry
// instead of ending it; otherwise it ends as succeeded for ok and 304, and as not succeeded for
// error and forbidden.
QCoro::Task<SipAccountSyncCoordinator::_OrgStageResult>
SipAccountSyncCoordinator::_runOrgDistributedStage(QList<SipAccount> accounts)
{
    const QString label = orgStageLabel();
    SyncStatusCenter::begin(label);
    const _OrgStageResult o = co_await _runOrgStage(SyncEtagKind::orgDistributed,
                                                    &SipAccountSyncApi::fetchOrgDistributed,
                                                    &_isOrgDistributed, accounts);
    if (o.status == SipAccountSyncStatus::unauthenticated)
        SyncStatusCenter::remove(label);
    else
        SyncStatusCenter::end(label, fetchAnswered(o.status));
    co_return o;
}

QCoro::Task<SipAccountSyncCoordinator::_OrgStageResult>
SipAccountSyncCoordinator::_runOrgStage(SyncEtagKind kind, Fetch fetch, StageTest test,
                                        QList<SipAccount> accounts)
{
    // A stage with no synced account of its kind sends no ETag.
    const std::optional<QString> etag = etagToSend(kind, accounts, test);
    const SipAccountSyncFetchResult fetched = co_await fetch(etag);
    // Any status other than ok returns the accounts unchanged with no ETag to save; only an error
    // also carries failure text.
    if (fetched.status == SipAccountSyncStatus::ok)
        co_return _reconcileOrgStage(kind, test, accounts, fetched);
    _OrgStageResult unchanged;
    unchanged.accounts = accounts;
    unchanged.status = fetched.status;
    unchanged.message = fetched.message;
    if (fetched.status == SipAccountSyncStatus::error)
        unchanged.failureText = SyncFailureText::ofFetch(fetched);
    co_return unchanged;
}

SipAccountSyncCoordinator::_OrgStageResult
SipAccountSyncCoordinator::_reconcileOrgStage(SyncEtagKind kind, StageTest test,
                                              const QList<SipAccount> &accounts,
                                              const SipAccountSyncFetchResult &fetched)
{
    QList<DecryptedRemoteAccount> plain;
    QSet<QString> skip;
    // Each fetched record goes to exactly one place: non-org records are ignored, records with
    // plain credentials are merged, and the sync ids of the rest are skipped.
    for (const RemoteSipAccount &record : fetched.accounts) {
        if (!record.isOrg())
            continue;
        if (record.hasPlainCredentials())
            plain.append(DecryptedRemoteAccount(record, _plainSecret(record)));
        else
            skip.insert(record.syncId());
    }
    logPlain(QStringLiteral("sip-sync org-stage=") + kindText(kind) + QStringLiteral(" fetched=")
             + QString::number(fetched.accounts.size()) + QStringLiteral(" plain=")
             + QString::number(plain.size()));

    // Taken before reconciling so that `changed` below compares the stage's sync ids before and
    // after.
    const QSet<QString> before = syncIdsPassing(accounts, test);
    _OrgStageResult result;
    result.accounts = SipAccountSyncEngine::reconcileOrg(skip, accounts, plain, test);
    result.status = SipAccountSyncStatus::ok;
    result.etag = fetched.etag;
    // A 200 is always followed by saving its ETag, even when the hub sent none.
    result.saveEtag = true;
    // Example: before {a, b}, after {a, b} with b's server changed gives false; after {a} gives
    // true.
    result.changed = syncIdsPassing(result.accounts, test) != before;
    result.changes =
            SyncOrgChanges::between(passing(accounts, test), passing(result.accounts, test));
    return result;
}

QCoro::Task<SipAccountSyncCoordinator::_PersonalStageResult>
SipAccountSyncCoordinator::_runPersonalStage(QList<SipAccount> accounts)
{
    // A push without a known outcome is looked for in the whole list before it goes again, or
    // before its record is deleted on the hub when its account was deleted here.
    const QList<UnconfirmedPush> pushes = AccountRepository::unconfirmedPushes();
    const std::optional<qint64> hubUser = AccountRepository::loadSyncedUserId();
    const QStringList unconfirmed = unconfirmedAmong(accounts, pushes);
    // No ETag is sent while a push is unconfirmed or a deletion is awaited: a 304 would not show
    // what the hub stored, and adoption needs the full list.
    const std::optional<QString> etag =
            unconfirmed.isEmpty() && !deletionAwaited(accounts, pushes, hubUser)
            ? etagToSend(SyncEtagKind::personal, accounts, &hasSyncedPersonalAccount)
            : std::nullopt;
    const SipAccountSyncFetchResult fetched = co_await SipAccountSyncApi::fetchPersonal(etag);

    _PersonalStageResult result;
    result.accounts = accounts;
    // Error, unauthenticated and forbidden return the accounts untouched and push nothing. A 304
    // still pushes local-only accounts, but not the unconfirmed ones, since the list was not read.
    switch (fetched.status) {
    case SipAccountSyncStatus::error:
        result.status = SyncRunStatus::fetchError;
        result.message = fetched.message;
        result.failureText = SyncFailureText::ofFetch(fetched);
        co_return result;
    case SipAccountSyncStatus::unauthenticated:
        result.status = SyncRunStatus::unauthenticated;
        co_return result;
    case SipAccountSyncStatus::forbidden:
        result.status = SyncRunStatus::forbidden;
        co_return result;
    case SipAccountSyncStatus::notModified: {
        _PushOutcome push = co_await _pushLocalOnly(accounts, unconfirmed);
        co_return _notModifiedPersonalStage(fetched, etag, std::move(push));
    }
    case SipAccountSyncStatus::ok:
        break;
    }

    logPlain(QStringLiteral("sip-sync personal fetched=")
             + QString::number(fetched.accounts.size()));
    QList<DecryptedRemoteAccount> plain;
    QSet<QString> skip;
    // The personal list's org records belong to the organisation stages and are skipped here.
    for (const RemoteSipAccount &record : fetched.accounts) {
        if (record.isOrg())
            continue;
        if (record.hasPlainCredentials()) {
            plain.append(DecryptedRemoteAccount(record, _plainSecret(record)));
        } else {
            skip.insert(record.syncId());
            logLegacyPersonalRecord(record.syncId());
        }
    }
    // What the hub stored of a push whose answer never came is this device's account: it takes
    // the record, and the rest goes again.
    const SipAccountSyncEngine::Adoption adoption =
            SipAccountSyncEngine::adoptUnconfirmed(accounts, pushes, plain, hubUser);
    // `found` are pushes the hub did store: they are settled and counted as registered. `settled`
    // are settled with no log line.
    QList<SipAccount> adopted = adoption.accounts;
    for (const QString &id : adoption.found) {
        logTagged(QStringLiteral("personal push: found on the hub, not sent again id=") + id);
        AccountRepository::settlePush(id);
    }
    for (const QString &id : adoption.settled)
        AccountRepository::settlePush(id);
    // The record of an account deleted here goes on the hub, and is not taken in again.
    for (const SipAccountSyncEngine::Adoption::Deletion &deletion : adoption.deletedHere) {
        // Skipping the sync id and removing it from `plain` keeps the plan from adding the record
        // back while its deletion is sent; each deletion is awaited in turn.
        skip.insert(deletion.syncId);
        plain.removeIf([&deletion](const DecryptedRemoteAccount &record) {
            return record.remote().syncId() == deletion.syncId;
        });
        co_await _deleteOnHub(deletion.accountId, deletion.syncId);
    }
    QList<SyncPushFailure> failures;
    // Accounts edited here after their push was adopted are sent as updates. `accountWithId`
    // points into `adopted`, which is updated in place; nothing resizes it during the loop.
    for (const QString &id : adoption.changedHere) {
        if (SipAccount *account = accountWithId(adopted, id)) {
            if (std::optional<SyncPushFailure> failure = co_await _sendChangedHere(account))
                failures.append(*failure);
        }
    }
    // The plan is computed after adoption and deletion, so it sees the adopted accounts and only
    // the hub records still kept. Only its additions and updates are applied here; its deletion
    // candidates are only logged and returned in the plan.
    const SyncPlan plan = SipAccountSyncEngine::computePlan(skip, adopted, plain);
    logPersonalPlan(plan);
    QList<SipAccount> merged = adopted;
    if (plan.hasAdditionsOrUpdates())
        merged = SipAccountSyncEngine::applyAdditionsAndUpdates(adopted, plan);

    // No unconfirmed ids are passed: the full list has been read and adoption has settled every
    // push it could match.
    const _PushOutcome push = co_await _pushLocalOnly(merged, QStringList());
    logPersonalPush(push.pushedCount, push.failures.size());
    result.accounts = push.accounts;
    result.status = SyncRunStatus::ok;
    result.plan = plan;
    result.failures = failures + push.failures;
    // A push whose outcome is known now counts as registered in this run.
    result.pushedCount = push.pushedCount + int(adoption.found.size());
    result.fetchedCount = int(fetched.accounts.size());
    result.saveEtag = true;
    // The fetched ETag is kept only when nothing was pushed. After a push it does not cover the
    // new records, so `saveEtag` with no ETag makes the next run fetch the full list.
    if (push.pushedCount == 0)
        result.etag = fetched.etag;
    co_return result;
}

// A 304 leaves the stored accounts as they were, apart from what the local-only push registered.
// An empty plan is set only when something was pushed or failed, so a 304 with nothing done
// carries no plan.
SipAccountSyncCoordinator::_PersonalStageResult
SipAccountSyncCoordinator::_notModifiedPersonalStage(const SipAccountSyncFetchResult &fetched,
                                                     const std::optional<QString> &sentEtag,
                                                     _PushOutcome push)
{
    _PersonalStageResult result;
    result.accounts = std::move(push.accounts);
    result.status = SyncRunStatus::notModified;
    if (push.pushedCount > 0 || !push.failures.isEmpty())
        result.plan = SyncPlan();
    result.failures = std::move(push.failures);
    result.pushedCount = push.pushedCount;
    if (push.pushedCount > 0) {
        // The hub's list now holds the new records: the next run asks for all of it.
        result.saveEtag = true;
    } else {
        // Without pushes `saveEtag` stays unset, so nothing is stored for this stage; the ETag
        // goes only into the run's result. Example: "X" sent and a 304 without an ETag gives "X".
        result.etag = fetched.etag ? fetched.etag : sentEtag;
    }
    return result;
}

// Pushes each waiting account in list order, one request at a time. Each push is noted as
// unconfirmed before it goes, stored at once on success, settled on a failure known to have stored
// nothing, and left noted when the outcome is unknown.
QCoro::Task<SipAccountSyncCoordinator::_PushOutcome>
SipAccountSyncCoordinator::_pushLocalOnly(QList<SipAccount> accounts, QStringList unconfirmed)
{
    QList<SipAccount> chosen;
    std::copy_if(accounts.cbegin(), accounts.cend(), std::back_inserter(chosen), &awaitsPush);
    _PushOutcome outcome;
    outcome.accounts = accounts;
    for (const SipAccount &account : chosen) {
        // Only what is known goes to the hub: not an account whose password is not known (its
        // empty password would reach every other device), nor again a push whose outcome is not
        // known before the hub's list has told.
        if (AccountRepository::passwordProblem(account.id())) {
            logTagged(QStringLiteral("personal push: SKIPPED (password not known) label=")
                      + quoted(account.label()));
            continue;
        }
        if (unconfirmed.contains(account.id())) {
            logTagged(QStringLiteral("personal push: SKIPPED (earlier push unconfirmed, list not "
                                     "read) label=")
                      + quoted(account.label()));
            continue;
        }
        SyncPushFailure failure;
        failure.accountId = account.id();
        // Noted before it goes, with what identifies it, so that a quit in the middle leaves
        // it noted too.
        const UnconfirmedPush note = UnconfirmedPush::of(account, QDateTime::currentDateTimeUtc(),
                                                         AccountRepository::loadSyncedUserId());
        // An account whose note cannot be written is not sent: a push with no note could not be
        // matched again if its answer were lost.
        try {
            AccountRepository::markPushUnconfirmed(note);
        } catch (const PreferencesError &error) {
            failure.text = userFacingError(error);
            outcome.failures.append(failure);
            continue;
        }
        const SipAccountSyncCreateResult created =
                co_await SipAccountSyncApi::create(buildPushPayload(account));
        // An ok answer must carry the hub's record; otherwise it is handled as a failure below
        // with status ok.
        if (created.status == SipAccountSyncCreateStatus::ok && created.sipAccount) {
            const SipAccount registered =
                    SipAccountSyncEngine::registered(account, *created.sipAccount);
            replaceById(outcome.accounts, registered);
            // Stored at once: a run that does not end as it should (a quit, a later push
            // cut) must not push it again.
            co_await _storeRegistered(registered);
            ++outcome.pushedCount;
            continue;
        }
        failure.status = created.status;
        failure.text = SyncFailureText::ofSend(created);
        // Example: the answer timed out after the request went out. The note stays, the account
        // keeps no sync id, and the next run reads the full list and adopts the record instead of
        // pushing it again. On a known failure the note is settled and the account goes again next
        // run.
        if (created.mayHaveBeenStored()) {
            logTagged(QStringLiteral("personal push: outcome unknown, matched against the hub's "
                                     "list next time label=")
                      + quoted(account.label()));
            failure.text = unconfirmedPushText();
            failure.outcomeKnown = false;
        } else {
            AccountRepository::settlePush(account.id());
        }
        outcome.failures.append(failure);
    }
    co_return outcome;
}

// Works on a fresh load, not on the run's list, so edits made during the request are kept. An
// account already given a sync id or no longer local is not written again, but its note is still
// settled.
QCoro::Task<> SipAccountSyncCoordinator::_storeRegistered(SipAccount registered)
{
    QList<SipAccount> stored = co_await AccountRepository::loadAll();
    SipAccount *current = accountWithId(stored, registered.id());
    if (!current) {
        // Deleted here while it went: its record goes too; a deletion not done leaves the note,
        // and the next run looks for the record again to delete it.
        co_await _deleteOnHub(registered.id(), *registered.syncId());
        co_return;
    }
    // Only the link to the hub record is written: sync id, hub origin and the hub's update time;
    // the user's other fields stay as stored.
    if (current->origin() == AccountOrigin::local && !current->syncId()) {
        SipAccount::Changes changes;
        changes.syncId = registered.syncId();
        changes.origin = AccountOrigin::hub;
        changes.updatedAt = registered.updatedAt();
        *current = current->copyWith(changes);
        co_await AccountRepository::saveAll(stored);
    }
    AccountRepository::settlePush(registered.id());
}

// `deleteAccount` also counts a 404 as deleted. On success the push note is settled; otherwise the
// note stays, so `deletionAwaited` forces the full list next run and adoption finds the record
// again.
QCoro::Task<> SipAccountSyncCoordinator::_deleteOnHub(QString accountId, QString syncId)
{
    const SipAccountSyncDeleteResult deleted = co_await SipAccountSyncApi::deleteAccount(syncId);
    if (deleted.ok) {
        logTagged(QStringLiteral("personal push: record of an account deleted here deleted on "
                                 "the hub sync_id=")
                  + syncId);
        AccountRepository::settlePush(accountId);
        co_return;
    }
    // Looked for again by the next run, which deletes it then.
    logTagged(QStringLiteral("personal push: record of an account deleted here not deleted yet "
                             "sync_id=")
              + syncId);
}

// The account is copied before the request is awaited. On success only the hub's update time is
// taken from its answer; every other field stays as edited here.
QCoro::Task<std::optional<SyncPushFailure>>
SipAccountSyncCoordinator::_sendChangedHere(SipAccount *account)
{
    const QString syncId = *account->syncId();
    const SipAccount changed = *account;
    const SipAccountSyncCreateResult updated =
            co_await SipAccountSyncApi::update(syncId, buildPushPayload(changed));
    if (updated.status == SipAccountSyncCreateStatus::ok) {
        logTagged(QStringLiteral("personal push: changed here since its push, sent to the hub "
                                 "sync_id=")
                  + syncId);
        if (updated.sipAccount) {
            SipAccount::Changes stamped;
            stamped.updatedAt = updated.sipAccount->updatedAt();
            *account = changed.copyWith(stamped);
        }
        co_return std::nullopt;
    }
    // It keeps the record's time: the hub's older copy does not replace it, and the next change
    // sent from here carries it.
    SyncPushFailure failure;
    failure.accountId = changed.id();
    failure.status = updated.status;
    // Only a failure known to have stored nothing is marked as having a known outcome.
    failure.text = updated.mayHaveBeenStored()
            ? unknownOutcomeText(QStringLiteral("アカウントの変更"))
            : SyncFailureText::ofSend(updated);
    failure.outcomeKnown = !updated.mayHaveBeenStored();
    co_return failure;
}

// Status precedence: unauthenticated in any stage, then a personal 403, then an error in the first
// failing stage (extension, organisation, personal), and otherwise ok or notModified by whether
// anything changed. A 403 of an organisation stage does not appear in the status.
SyncRunResult SipAccountSyncCoordinator::_aggregate(const _OrgStageResult &e,
                                                    const std::optional<_OrgStageResult> &o,
                                                    const std::optional<_PersonalStageResult> &p)
{
    SyncRunResult result;
    result.orgChanges = e.changes;
    if (o)
        result.orgChanges += o->changes;
    std::optional<SyncPlan> plan;
    if (p) {
        plan = p->plan;
        result.failures = p->failures;
        result.pushedCount = p->pushedCount;
        result.etag = p->etag;
        result.fetchedCount = p->fetchedCount;
    }
    // Any push, even a failed one, counts as a personal change, so such a run ends ok rather than
    // notModified.
    const bool personalChanged =
            (plan && plan->hasChanges()) || result.pushedCount > 0 || !result.failures.isEmpty();
    const bool changed = personalChanged || e.changed || (o && o->changed);

    const auto failed = [](const std::optional<_OrgStageResult> &stage) {
        return stage && stage->status == SipAccountSyncStatus::error;
    };
    if (e.status == SipAccountSyncStatus::unauthenticated
        || (o && o->status == SipAccountSyncStatus::unauthenticated)
        || (p && p->status == SyncRunStatus::unauthenticated)) {
        result.status = SyncRunStatus::unauthenticated;
    } else if (p && p->status == SyncRunStatus::forbidden) {
        result.status = SyncRunStatus::forbidden;
    } else if (failed(e) || failed(o) || (p && p->status == SyncRunStatus::fetchError)) {
        result.status = SyncRunStatus::fetchError;
        // Example: extension ok, organisation error and personal fetchError report the
        // organisation stage's message and failure text.
        result.message = failed(e) ? e.message : failed(o) ? o->message : p->message;
        result.failureText = failed(e) ? e.failureText
                : failed(o)            ? o->failureText
                                       : p->failureText;
    } else {
        result.status = changed ? SyncRunStatus::ok : SyncRunStatus::notModified;
    }
    result.plan = plan;
    // An ok run always carries a plan, an empty one when the personal stage did not run or set
    // none.
    if (result.status == SyncRunStatus::ok && !result.plan)
        result.plan = SyncPlan();
    return result;
}
