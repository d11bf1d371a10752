/*
 * Drives SipAccountSyncCoordinator::runOnce end to end against a FakeHub that answers scripted
 * requests per method and path. A KeyStoreFixture supplies preferences, secrets and the log for
 * each test. Each test seeds accounts through AccountRepository and queues or sets hub answers for
 * the three GET stages and the POST create path. It then runs one or more syncs and checks the
 * request sequence, the stored accounts (flattened by describe), the preference keys, the sync log
 * lines and every text the SyncStatusBar showed. init builds a fresh fixture, hub, token and bar
 * before each test, and cleanup tears them down and resets the global settings a test may have
 * changed.
 */
#include "support/advanced_settings_sample.h"
#include "support/fake_hub.h"
#include "support/key_store_fixture.h"
#include "support/pushed_account_record.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "kiosk/kiosk_credentials.h"
#include "sip/accounts/account_repository.h"
#include "sip/screens/sync_status_bar.h"
#include "sip/sync/sip_account_sync_api.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "sip/sync/sync_status_center.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/session_token.h"
#include "variant/app_variant.h"
#include "widgets/elided_label.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

// Registering FakeHub::Response as a metatype is what lets the data-driven tests use it as a QTest
// column and read it back with QFETCH.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

// One GET endpoint per stage; a full phone run asks them in this order (extension, org, personal),
// as the sequence checks show.
const QString extensionPath = QStringLiteral("/api/me/sip-accounts/tamsel-extension");
const QString orgPath = QStringLiteral("/api/me/sip-accounts/org-distributed");
const QString personalPath = QStringLiteral("/api/me/sip-accounts/personal");
// New personal accounts are created by POST to the collection itself, not to the personal list
// path.
const QString createPath = QStringLiteral("/api/me/sip-accounts");

// Preference keys the tests read or write directly to see what the coordinator persisted; they
// must match the coordinator's keys, or the pref checks would pass on absent values.
const QString accountsKey = QStringLiteral("sip_accounts_v2");
// Each stage keeps its own ETag key, so one stage can answer 304 while another returns a list.
const QString extensionEtagKey = QStringLiteral("sip_sync_etag_tamsel_v1");
const QString orgEtagKey = QStringLiteral("sip_sync_etag_org_v1");
const QString personalEtagKey = QStringLiteral("sip_sync_etag_personal_v1");
// Set whenever a run ends with no failed stage; the stageFailures rows check it through the
// "synced" column.
const QString lastSyncedKey = QStringLiteral("sip_sync_last_synced_at_v1");

// One shared time for hub records and seeded accounts, so a seeded account and its hub record
// carry equal times and no update is planned from a time difference.
const QString time1 = QStringLiteral("2026-03-01T09:00:00Z");

QJsonObject credentials(const QString &user)
{
    // The password is derived from the user name, e.g. credentials("201") gives username "201" and
    // password "pw-201".
    return QJsonObject{{"username", user}, {"password", "pw-" + user}};
}

QJsonObject extensionRecord()
{
    // A PBX extension of org origin; once stored it reads "内線 201|org|ext-1" in stored().
    return QJsonObject{{"sync_id", "ext-1"},     {"label", "内線 201"},
                       {"server", "pbx.org.jp"}, {"port", 5060},
                       {"origin", "org"},        {"is_pbx_extension", true},
                       {"updated_at", time1},    {"credentials", credentials("201")}};
}

// The server parameter lets a test change only the server under the same sync id, as
// organisationChangesFollowTheHub does with "new.org.jp".
QJsonObject distributedRecord(const QString &syncId = "org-1", const QString &server = "sip.org.jp")
{
    return QJsonObject{{"sync_id", syncId},
                       {"label", "代表番号"},
                       {"server", server},
                       {"sip_domain", "org.jp"},
                       {"origin", "org"},
                       {"updated_at", time1},
                       {"credentials", credentials("050")}};
}

QJsonObject personalRecord(const QString &syncId, const QString &label,
                           const QString &updatedAt = time1)
{
    // The credentials username equals the sync id, e.g. personalRecord("p-1", ...) carries
    // username "p-1" and password "pw-p-1".
    return QJsonObject{{"sync_id", syncId},          {"label", label},
                       {"server", "sip.example.jp"}, {"transport", "tcp"},
                       {"updated_at", updatedAt},    {"credentials", credentials(syncId)}};
}

QJsonObject legacyRecord(const QString &syncId)
{
    // A record with secret_ciphertext and no credentials; the coordinator logs a SKIP line for it
    // and does not store it, though it still counts in fetched.
    return QJsonObject{{"sync_id", syncId}, {"label", "旧形式"}, {"secret_ciphertext", "AAAA"}};
}

FakeHub::Response list(const QJsonArray &records, const QByteArray &etag = QByteArray())
{
    // Every list answer wraps the records in a "sip_accounts" object with status 200.
    FakeHub::Response response =
            FakeHub::Response::json(200, QJsonObject{{"sip_accounts", records}});
    // An empty etag means no ETag header at all, so list(records) gives the coordinator nothing to
    // store for that stage.
    return etag.isEmpty() ? response : response.withHeader("ETag", etag);
}

FakeHub::Response notModified(const QByteArray &etag = QByteArray())
{
    // A 304 with an empty body, optionally echoing an ETag.
    FakeHub::Response response = FakeHub::Response::empty(304);
    return etag.isEmpty() ? response : response.withHeader("ETag", etag);
}

FakeHub::Response created(const QString &syncId)
{
    // The hub copy's label is "hub copy", yet stored() shows the local label after a push, so only
    // the sync id is taken from this answer as far as these tests show.
    return FakeHub::Response::json(
            201, QJsonObject{{"sip_account", personalRecord(syncId, "hub copy", time1)}});
}

// Notes pushes whose outcome is unknown; only the unconfirmed-push test checks it, and it must be
// gone once a later run has matched the push.
const QString unconfirmedKey = QStringLiteral("sip_sync_unconfirmed_pushes_v1");

// A device-only account with no sync id; describe shows it as "label|local|-" as seeded, and
// optOut sets syncOptOut so the run never pushes it.
SipAccount localAccount(const QString &id, const QString &label, bool optOut = false)
{
    SipAccount::Fields f;
    f.id = id;
    f.label = label;
    // The server carries an explicit port, and it reaches the POST body unchanged as
    // "sip.home.jp:5070".
    f.server = QStringLiteral("sip.home.jp:5070");
    f.sipUri = QStringLiteral("sip:") + id + QStringLiteral("@home.jp");
    f.sipDomain = QStringLiteral("home.jp");
    // Password "pw-" + id, e.g. "pw-L2", is what the push must send as credentials_password.
    f.password = QStringLiteral("pw-") + id;
    f.syncOptOut = optOut;
    return SipAccount(f);
}

SipAccount synced(const QString &id, AccountOrigin origin, const QString &syncId, bool pbx = false)
{
    // Starts from a local account's fields, so synced("H", hub, "p-1") has label "同期 H" and
    // describes as "同期 H|hub|p-1".
    SipAccount::Fields f = localAccount(id, QStringLiteral("同期 ") + id).fields();
    f.origin = origin;
    f.syncId = syncId;
    f.isPbxExtension = pbx;
    // Same time as the hub records, so a matching record counts as unchanged rather than updated.
    f.updatedAt = QDateTime::fromString(time1, Qt::ISODate);
    return SipAccount(f);
}

QString describe(const SipAccount &a)
{
    // Label, origin name and sync id (or "-" when there is none) joined by "|", so whole stored
    // lists compare as plain strings.
    return a.label() + QLatin1Char('|') + accountOriginName(a.origin()) + QLatin1Char('|')
            + a.syncId().value_or("-");
}

} // namespace

// Whole sync runs against a local hub: the requests per flavour, what is stored, what is
// logged and what the status bar shows, for good and bad answers, and two runs at once.
class SipAccountSyncCoordinatorTest : public QObject
{
    Q_OBJECT

private:
    // Owns preferences, secrets and the log; reset last in cleanup, after everything that may
    // still write to it.
    std::unique_ptr<KeyStoreFixture> _store;
    std::unique_ptr<FakeHub> _hub;
    // The status bar under test; recordBar snapshots its labels on every status change.
    std::unique_ptr<SyncStatusBar> _bar;
    // One entry per SyncStatusCenter change, in order; an empty string means the bar showed
    // nothing.
    QStringList _barTexts;

    void seed(const QList<SipAccount> &accounts)
    {
        // Saving in display order matches the order the repository keeps, and runTask blocks until
        // the save has finished.
        runTask(AccountRepository::saveAll(sortAccountsForDisplay(accounts)));
    }

    QStringList stored() const
    {
        QStringList accounts;
        // Reads back through the repository, so the result reflects what a restart would load,
        // including secret-store reads.
        for (const SipAccount &a : runTask(AccountRepository::loadAll()))
            accounts.append(describe(a));
        return accounts;
    }

    static std::optional<QString> pref(const QString &key)
    {
        // nullopt when the key is absent, which the tests compare against to prove a key was or
        // was not written.
        return PreferencesStore::getString(key);
    }

    // Blocks until the coordinator's task completes; an exception from the task reaches the
    // caller, as aStoreThatCannotBeReadReachesTheCaller relies on.
    SyncRunResult run() { return runTask(SipAccountSyncCoordinator::runOnce()); }

    // Each request as "METHOD path", with its "If-None-Match" when it had one.
    QStringList sequence() const
    {
        QStringList seen;
        for (const FakeHub::Request &r : _hub->requests()) {
            QString line = QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
            // Only the conditional header is shown, because it is what tells a conditional request
            // from a full-list request.
            if (r.hasHeader("If-None-Match"))
                line += QStringLiteral(" If-None-Match=")
                        + QString::fromLatin1(r.header("If-None-Match"));
            seen.append(line);
        }
        return seen;
    }

    QStringList logged() const
    {
        QStringList lines;
        for (const QString &m : _store->log.messages()) {
            // The trailing space keeps the API logger's lines out; those are read separately under
            // "sip-sync-api".
            if (m.startsWith("[sip-sync] ") || m.startsWith("sip-sync "))
                lines.append(m);
        }
        return lines;
    }

    void recordBar()
    {
        QStringList texts;
        // fullText rather than the shown text, so elision at the bar's width cannot change what is
        // compared.
        for (const ElidedLabel *line : _bar->findChildren<ElidedLabel *>())
            texts.append(line->fullText());
        // Labels joined with " / " into one entry, so the count of entries equals the count of
        // status changes.
        _barTexts.append(texts.join(" / "));
    }

private Q_SLOTS:
    void init()
    {
        _store = std::make_unique<KeyStoreFixture>();
        _hub = std::make_unique<FakeHub>();
        // The hub must be listening before its base URL is handed to HubHttp.
        QVERIFY(_hub->start());
        HubHttp::setBaseUrl(_hub->baseUrl());
        // Requests must carry "Bearer tok-7", which the first test checks on every request.
        SessionToken::instance().setValue("tok-7");
        AppVariant::setCurrent(AppVariant::sip);
        // Personal sync on by default; tests that want only the org stages turn it off.
        AccountRepository::saveSyncEnabled(true);
        _bar = std::make_unique<SyncStatusBar>();
        _barTexts.clear();
        // The bar is the connection's context object, so resetting the bar in cleanup also drops
        // this connection.
        connect(&SyncStatusCenter::statuses(), &SyncStatusCenter::changed, _bar.get(),
                [this] { recordBar(); });
    }

    void cleanup()
    {
        // The bar goes first so no status change during teardown records into a bar being
        // destroyed.
        _bar.reset();
        // SyncStatusCenter outlives each test, so the org stage's status is removed here or the
        // next test would start with it showing.
        SyncStatusCenter::remove(SipAccountSyncCoordinator::orgStageLabel());
        SessionToken::instance().setValue(QString());
        AppVariant::setCurrent(AppVariant::sip);
        // The unconfirmed-push test shortens the transfer timeout; restoring it keeps later tests
        // on the default.
        SipAccountSyncApi::setTransferTimeoutForTest(HubHttp::defaultTransferTimeout);
        // The hub goes before the store, which still owns the log and preferences the hub's
        // clients may touch.
        _hub.reset();
        _store.reset();
    }

    void phoneFlavourRunsThreeStagesThenPushesLocalAccounts()
    {
        // L3 opts out, so only L1 and L2 can be pushed.
        seed({localAccount("L1", "自宅"), localAccount("L2", "実家"),
              localAccount("L3", "非同期", true)});
        _hub->enqueue("GET", extensionPath, list({extensionRecord()}, "\"e1\""));
        _hub->enqueue("GET", orgPath, list({distributedRecord()}, "\"o1\""));
        // Three records: one valid personal record, one legacy record that is skipped, and an
        // org-origin record under the personal list that is not stored either.
        _hub->enqueue("GET", personalPath,
                      list({personalRecord("p-1", "出張用"), legacyRecord("p-old"),
                            distributedRecord("org-9")},
                           "\"p1\""));
        _hub->enqueue("POST", createPath, created("new-1"));
        _hub->enqueue("POST", createPath, created("new-2"));

        // Additions are 1 (p-1 alone), pushes are 2 (L1 and L2 but not opted-out L3), and fetched
        // counts all 3 personal records, the skipped ones included.
        const SyncRunResult result = run();
        QCOMPARE(result.status, SyncRunStatus::ok);
        QCOMPARE(result.plan->additions.size(), 1);
        QCOMPARE(result.pushedCount, 2);
        QCOMPARE(result.fetchedCount, 3);
        QVERIFY(result.failures.isEmpty());

        QCOMPARE(sequence(),
                 QStringList({"GET " + extensionPath, "GET " + orgPath, "GET " + personalPath,
                              "POST " + createPath, "POST " + createPath}));
        for (const FakeHub::Request &r : _hub->requests()) {
            QCOMPARE(r.header("Accept"), "application/json");
            QCOMPARE(r.header("Authorization"), "Bearer tok-7");
            // Content-Type only on the POSTs, the only requests with a body.
            QCOMPARE(r.hasHeader("Content-Type"), r.method == "POST");
        }
        // Local accounts in display order: 自宅 (L1) and 実家 (L2) sort by label.
        const QList<FakeHub::Request> posts = _hub->requestsTo("POST", createPath);
        // The exact body fixes key order and fields: transport defaults to "udp", display_name is
        // empty, and the advanced settings are spliced in in their hub form.
        QCOMPARE(
                posts.at(0).body,
                R"({"label":"実家","display_name":"","server":"sip.home.jp:5070",)"
                R"("sip_domain":"home.jp","transport":"udp",)"
                        + settingsJson(localAccount("L2", "実家").advanced(), SettingsJsonForm::hub)
                        + R"(,"credentials_username":"L2","credentials_password":"pw-L2"})");
        // The second push is the other local account, so pushes follow display order, not seeding
        // order.
        QCOMPARE(posts.at(1).json().value("label").toString(), "自宅");

        // Both org stages and the personal record are stored, the pushed accounts keep their
        // labels with hub origin and the new sync ids, and the opted-out account stays local.
        QCOMPARE(stored(),
                 QStringList({"代表番号|org|org-1", "内線 201|org|ext-1", "出張用|hub|p-1",
                              "実家|hub|new-1", "自宅|hub|new-2", "非同期|local|-"}));
        QCOMPARE(pref(extensionEtagKey), std::optional<QString>("\"e1\""));
        QCOMPARE(pref(orgEtagKey), std::optional<QString>("\"o1\""));
        QVERIFY(!PreferencesStore::contains(personalEtagKey)); // something was pushed
        // Only its presence is checked; the value is whatever time the run ended.
        QVERIFY(pref(lastSyncedKey));

        const QString arrow = QString::fromUtf8(" \u2192 ");
        // Per-stage counts come first, then the personal gate, fetch, skip of the legacy record,
        // plan and push summary, in that order.
        QCOMPARE(logged(),
                 QStringList({"sip-sync org-stage=SyncEtagKind.tamselExtension fetched=1 plain=1",
                              "sip-sync org-stage=SyncEtagKind.orgDistributed fetched=1 plain=1",
                              "[sip-sync] personal-stage gate: personalEnabled=true",
                              "sip-sync personal fetched=3",
                              "sip-sync personal SKIP legacy secret_* sync_id=p-old (#2367 "
                              "合言葉撤去。次回 push で credentials に移行)",
                              "[sip-sync] personal plan: add=1 upd=0 del=0",
                              "[sip-sync] personal push: pushed=2 failures=0"}));
        // The API logger's first line records the extension fetch and its HTTP status after an
        // arrow.
        QCOMPARE(_store->log.messages("sip-sync-api").first(),
                 "fetch " + extensionPath + arrow + "http=200");
        // Two snapshots only: the org stage shown as running, then as finished.
        QCOMPARE(_barTexts,
                 QStringList({"組織配信SIPアカウント同期...",
                              "組織配信SIPアカウント同期.........完了しました"}));
    }

    void laterRunsAskWithTheStoredEtags()
    {
        // One account of each stage's kind, so every stage has a reason to send its stored ETag.
        seed({synced("X", AccountOrigin::org, "ext-1", true),
              synced("O", AccountOrigin::org, "org-1"), synced("H", AccountOrigin::hub, "p-1")});
        PreferencesStore::setString(extensionEtagKey, "\"e1\"");
        PreferencesStore::setString(orgEtagKey, "\"o1\"");
        PreferencesStore::setString(personalEtagKey, "\"p1\"");
        // The extension 304 echoes its ETag while the others send none; each stored ETag must
        // survive either way.
        _hub->enqueue("GET", extensionPath, notModified("\"e1\""));
        _hub->enqueue("GET", orgPath, notModified());
        _hub->enqueue("GET", personalPath, notModified());

        const SyncRunResult result = run();
        // Every stage answered 304, so the run has no plan and its etag is the personal one it
        // already held.
        QCOMPARE(result.status, SyncRunStatus::notModified);
        QVERIFY(!result.plan);
        QCOMPARE(result.etag, std::optional<QString>("\"p1\""));
        QCOMPARE(sequence(),
                 QStringList({"GET " + extensionPath + " If-None-Match=\"e1\"",
                              "GET " + orgPath + " If-None-Match=\"o1\"",
                              "GET " + personalPath + " If-None-Match=\"p1\""}));
        QCOMPARE(pref(extensionEtagKey), std::optional<QString>("\"e1\""));
        QCOMPARE(pref(orgEtagKey), std::optional<QString>("\"o1\""));
        QCOMPARE(pref(personalEtagKey), std::optional<QString>("\"p1\""));
        // A run that only got 304s still counts as synced.
        QVERIFY(pref(lastSyncedKey));
        // Nothing was removed on 304: all three seeded accounts remain.
        QCOMPARE(stored().size(), 3);
    }

    // Without an account of a stage's kind the stage asks for the full list.
    void anEtagWithoutStageAccountsIsNotSent()
    {
        // Only an opted-out local account, so no stage has an account of its own kind.
        seed({localAccount("L1", "自宅", true)});
        PreferencesStore::setString(extensionEtagKey, "\"e1\"");
        PreferencesStore::setString(orgEtagKey, "\"o1\"");
        PreferencesStore::setString(personalEtagKey, "\"p1\"");
        // setDefault answers every matching request, not just the next one.
        _hub->setDefault("GET", extensionPath, list({}, "\"e2\""));
        _hub->setDefault("GET", orgPath, list({}, "\"o2\""));
        _hub->setDefault("GET", personalPath, list({}, "\"p2\""));
        // Empty lists with nothing to push change nothing, hence notModified although all three
        // stages returned 200.
        QCOMPARE(run().status, SyncRunStatus::notModified);
        QCOMPARE(sequence(),
                 QStringList({"GET " + extensionPath, "GET " + orgPath, "GET " + personalPath}));
        // The personal stage stores its new ETag because nothing was pushed in this run.
        QCOMPARE(pref(personalEtagKey), std::optional<QString>("\"p2\""));
    }

    void chatFlavourSkipsTheOrganisationStage()
    {
        // In the chat flavour the org-distributed stage is skipped but the extension stage still
        // runs.
        AppVariant::setCurrent(AppVariant::chat);
        seed({localAccount("L1", "自宅")});
        _hub->enqueue("GET", extensionPath, list({extensionRecord()}, "\"e1\""));
        _hub->enqueue("GET", personalPath, list({}, "\"p1\""));
        _hub->enqueue("POST", createPath, created("new-1"));
        QCOMPARE(run().status, SyncRunStatus::ok);
        QCOMPARE(
                sequence(),
                QStringList({"GET " + extensionPath, "GET " + personalPath, "POST " + createPath}));
        // The org stage logs its skip in place of a fetch line, and the rest of the run is
        // unchanged.
        QCOMPARE(logged(),
                 QStringList({"sip-sync org-stage=SyncEtagKind.tamselExtension fetched=1 plain=1",
                              "[sip-sync] org-stage SKIPPED (not sip flavor)",
                              "[sip-sync] personal-stage gate: personalEnabled=true",
                              "sip-sync personal fetched=0",
                              "[sip-sync] personal plan: add=0 upd=0 del=0",
                              "[sip-sync] personal push: pushed=1 failures=0"}));
        // The bar never changes here, so its status belongs to the org-distributed stage alone.
        QVERIFY(_barTexts.isEmpty());
        // The skipped stage never writes its ETag key.
        QVERIFY(!PreferencesStore::contains(orgEtagKey));
        QCOMPARE(stored(), QStringList({"内線 201|org|ext-1", "自宅|hub|new-1"}));
    }

    void loggedOutNothingIsAskedStoredOrShown()
    {
        seed({localAccount("L1", "自宅")});
        // The raw preferences file is captured so that any write at all, even an unchanged value,
        // would show.
        const QByteArray before = _store->preferences.fileContent();
        SessionToken::instance().setValue(QString());
        const SyncRunResult result = run();
        QCOMPARE(result.status, SyncRunStatus::unauthenticated);
        QVERIFY(!result.plan);
        QVERIFY(_hub->requests().isEmpty());
        QCOMPARE(_store->preferences.fileContent(), before);
        QVERIFY(_barTexts.isEmpty());
        // No status is left in the center, so the bar had nothing to show.
        QVERIFY(SyncStatusCenter::statuses().value().isEmpty());
    }

    // The reception phone's account, as provisioning stores it, after kiosk mode was left and
    // a user logged in with device sync on: the run pushes her own account only, and her
    // logout keeps the kiosk account, also one that an earlier version had pushed.
    void theKioskAccountStaysWithTheDevice()
    {
        // Built as provisioning builds it, with host, port and credentials as strings, and
        // labelled "受付".
        const SipAccount kiosk =
                sipAccountFromKioskCredentials(QJsonObject{{"host", "pbx.example.jp"},
                                                           {"port", "5060"},
                                                           {"username", "kiosk01"},
                                                           {"password", "pw-kiosk"}},
                                               QStringLiteral("受付"));
        seed({kiosk, localAccount("L1", "自宅")});
        // The kiosk account is the active one during the run.
        runTask(AccountRepository::saveActiveId(kiosk.id()));
        // Both org stages are forbidden, so only the personal stage and the push decide the
        // result.
        _hub->enqueue("GET", extensionPath, FakeHub::Response::json(403, QJsonObject()));
        _hub->enqueue("GET", orgPath, FakeHub::Response::json(403, QJsonObject()));
        _hub->enqueue("GET", personalPath, list({}, "\"p1\""));
        _hub->enqueue("POST", createPath, created("new-1"));
        _hub->enqueue("POST", createPath, created("new-2"));

        const SyncRunResult result = run();
        QCOMPARE(result.pushedCount, 1);
        const QList<FakeHub::Request> posts = _hub->requestsTo("POST", createPath);
        // Only L1 is pushed: the kiosk account is never sent, though it is a local account without
        // opt-out.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().json().value("credentials_username").toString(), "L1");
        // Neither the kiosk user name nor its password appears in any request body.
        for (const FakeHub::Request &r : _hub->requests())
            QVERIFY2(!r.body.contains("kiosk01") && !r.body.contains("pw-kiosk"),
                     r.body.constData());
        QCOMPARE(stored(), QStringList({"受付|local|-", "自宅|hub|new-1"}));

        // Purging removes the one synced account (new-1) and returns that count.
        QCOMPARE(runTask(AccountRepository::purgeSyncedData()), 1);
        QCOMPARE(stored(), QStringList({"受付|local|-"}));
        // The active id and the kiosk password in the secret store survive the purge.
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(kiosk.id()));
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(), "pw-kiosk");

        // Pushed by an earlier version: kept, and the device's own again.
        SipAccount::Changes pushed;
        // A kiosk account that carries a hub origin, a sync id and a time, as if it had been
        // pushed.
        pushed.origin = AccountOrigin::hub;
        pushed.syncId = std::optional<QString>("k-1");
        pushed.updatedAt = std::optional<QDateTime>(QDateTime::fromString(time1, Qt::ISODate));
        seed({kiosk.copyWith(pushed), synced("H1", AccountOrigin::hub, "h-1")});
        // Only H1 is purged; the kiosk account is kept even with a hub sync id.
        QCOMPARE(runTask(AccountRepository::purgeSyncedData()), 1);
        const QList<SipAccount> kept = runTask(AccountRepository::loadAll());
        QCOMPARE(kept.size(), 1);
        // The kept account equals the provisioned one, so the purge also cleared the hub origin,
        // sync id and time.
        QCOMPARE(kept.first(), kiosk);
    }

    // Only what is known goes to the hub: an account whose password could not be read is not
    // pushed (its empty password would reach every other device) until it is known again.
    void anAccountWhosePasswordIsNotKnownIsNotPushed()
    {
        seed({localAccount("L1", "自宅"), localAccount("L2", "実家")});
        // The next start's key store refuses the read of 実家's password.
        auto restarted = std::make_unique<MemorySecureStore>();
        // The new store copies every current secret, so only the refused read differs.
        const QHash<QString, QString> lasting = _store->secrets->values();
        for (auto it = lasting.cbegin(); it != lasting.cend(); ++it)
            restarted->setValue(it.key(), it.value());
        // Only reads of L2's password fail, with a refusal.
        restarted->answer("read", AccountRepository::passwordKeyFor("L2"),
                          MemorySecureStore::Failure::refused);
        // The fixture's pointer is taken before ownership moves, since after the move restarted no
        // longer holds the store.
        _store->secrets = restarted.get();
        SecureStore::setInstance(std::move(restarted));
        _hub->setDefault("GET", extensionPath, list({}));
        _hub->setDefault("GET", orgPath, list({}));
        _hub->setDefault("GET", personalPath, list({}));
        _hub->setDefault("POST", createPath, created("new-1"));

        // With every GET empty, both local accounts would be pushed if their passwords were known.
        run();
        QList<FakeHub::Request> posts = _hub->requestsTo("POST", createPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().json().value("credentials_username").toString(), "L1");
        for (const FakeHub::Request &r : _hub->requests())
            QVERIFY(!r.body.contains(R"("credentials_password":"")"));
        QVERIFY(logged().contains(
                "[sip-sync] personal push: SKIPPED (password not known) label=\"実家\""));
        // The skipped account stays local, with no sync id.
        QVERIFY(stored().contains("実家|local|-"));

        // Known again: it goes, with its password.
        _store->secrets->answerNormally();
        _hub->clearRequests();
        _hub->setDefault("POST", createPath, created("new-2"));
        run();
        posts = _hub->requestsTo("POST", createPath);
        QCOMPARE(posts.size(), 1);
        // L1 now has a hub record through new-1 and is not sent again, so the single POST is L2
        // with its real password.
        QCOMPARE(posts.first().json().value("credentials_password").toString(), "pw-L2");
    }

    // A push whose answer tells nothing of what the hub did is noted before it goes, stays
    // noted, and is matched against the hub's whole list (no ETag) at the next run: found
    // there, it is the account's record and is not pushed again; not found, it goes once more.
    // A refusal proves nothing was stored, and the account goes again as any other.
    void aPushWithoutAKnownOutcomeIsLookedForBeforeItGoesAgain_data()
    {
        // The answer to the first push only; every later push is stored by the hub and answered
        // with 201.
        QTest::addColumn<FakeHub::Response>("answer");
        // Whether the hub keeps the first push at all.
        QTest::addColumn<bool>("hubStores");
        // Whether the unconfirmed-push note exists after the first run.
        QTest::addColumn<bool>("noted");
        // Text the single failure of the first run must contain; empty means no failure.
        QTest::addColumn<QString>("afterFirst");
        // POSTs the second run sends: 0 when the first push is found in the hub list, 1 when it
        // must go again.
        QTest::addColumn<int>("pushedAgain");

        const QString unknown = "hub に登録できたか確認できませんでした。次回の同期で hub "
                                "の一覧と照合します。";
        // Delayed 1500 ms, well past the 500 ms transfer timeout the test sets, yet the row
        // expects it to count as a success.
        const FakeHub::Response late = created("ignored").withDelay(1500);
        // A plain 201 with the record: no note, no failure, nothing pushed again.
        QTest::newRow("answered") << created("s-1") << true << false << QString() << 0;
        // A 422 proves nothing was stored, so no note is kept and the account is pushed again next
        // run.
        QTest::newRow("refused (422)")
                << FakeHub::Response::json(422, QJsonObject{{"message", "bad"}}) << false << false
                << "入力内容を hub が受け付けませんでした。" << 1;
        // A 500 leaves the outcome unknown: noted, and found in the next full list, so not pushed
        // again.
        QTest::newRow("500, stored")
                << FakeHub::Response::json(500, QJsonObject()) << true << true << unknown << 0;
        // Same 500, but the hub kept nothing, so the next run pushes once more.
        QTest::newRow("500, not stored")
                << FakeHub::Response::json(500, QJsonObject()) << false << true << unknown << 1;
        // A push is not cut while the hub handles it: its late answer is its outcome.
        QTest::newRow("answered late, stored") << late << true << false << QString() << 0;
        // The connection is reset after 200 ms with the record already kept by the hub: noted,
        // then found.
        QTest::newRow("connection cut, stored")
                << FakeHub::Response::cutWith(FakeHub::Response::Cut::reset).withDelay(200) << true
                << true << unknown << 0;
    }

    void aPushWithoutAKnownOutcomeIsLookedForBeforeItGoesAgain()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(bool, hubStores);
        QFETCH(bool, noted);
        QFETCH(QString, afterFirst);
        QFETCH(int, pushedAgain);

        // 500 ms, shorter than the late answer's 1500 ms delay, so that row tests a push outliving
        // the transfer timeout.
        SipAccountSyncApi::setTransferTimeoutForTest(std::chrono::milliseconds(500));
        seed({localAccount("L1", "自宅")});
        // Captured by reference by both responders: the personal list always shows the hub's
        // current records.
        QJsonArray records;
        _hub->setDefault("GET", extensionPath, list({}));
        _hub->setDefault("GET", orgPath, list({}));
        _hub->setResponder("GET", personalPath,
                           [&](const FakeHub::Request &) { return list(records, "\"p\""); });
        // Only the first POST is answered with the row's answer.
        bool first = true;
        _hub->setResponder("POST", createPath, [&](const FakeHub::Request &push) {
            // Sync ids count from the list, so the first record kept is always "s-1".
            const QString syncId = "s-" + QString::number(records.size() + 1);
            // Later pushes are always kept; the first only when the row says the hub stores it.
            if (!first || hubStores)
                records.append(pushedAccountRecord(push, syncId));
            if (!first)
                return FakeHub::Response::json(201, QJsonObject{{"sip_account", records.last()}});
            first = false;
            // A success carries the record made, when it comes.
            return answer.status == 201
                    ? FakeHub::Response::json(201, QJsonObject{{"sip_account", records.last()}})
                              .withDelay(answer.delayMs)
                    : answer;
        });

        const SyncRunResult result = run();
        // The first run sends exactly one POST whatever the answer.
        QCOMPARE(_hub->requestsTo("POST", createPath).size(), 1);
        QCOMPARE(PreferencesStore::contains(unconfirmedKey), noted);
        if (afterFirst.isEmpty())
            QVERIFY(result.failures.isEmpty());
        else
            QVERIFY2(result.failures.size() == 1
                             && result.failures.first().text.contains(afterFirst),
                     qPrintable(result.failures.value(0).text));

        // The next run, once the hub has answered whatever it was going to.
        QTest::qWait(answer.delayMs);
        _hub->clearRequests();
        // The second run starts after the first push's late answer, if any, has arrived.
        run();
        // Found in the list means no POST; refused or not stored means exactly one.
        QCOMPARE(_hub->requestsTo("POST", createPath).size(), pushedAgain);
        // The personal list is asked without If-None-Match, so it is matched against the whole
        // list.
        QVERIFY(!_hub->requestsTo("GET", personalPath).first().hasHeader("If-None-Match"));
        // In every row the hub ends with one record: a found push is never duplicated.
        QCOMPARE(records.size(), 1);
        // The local account ends linked to "s-1", the first record kept, whichever push made it.
        QCOMPARE(stored(), QStringList({"自宅|hub|s-1"}));
        // The note is gone after the second run in every row, also where it was never set.
        QVERIFY(!PreferencesStore::contains(unconfirmedKey));
    }

    void switchOffSkipsThePersonalStage()
    {
        // Personal sync off: no personal GET and no push.
        AccountRepository::saveSyncEnabled(false);
        seed({localAccount("L1", "自宅")});
        _hub->enqueue("GET", extensionPath, list({}, "\"e1\""));
        _hub->enqueue("GET", orgPath, list({distributedRecord()}, "\"o1\""));
        const SyncRunResult result = run();
        QCOMPARE(result.status, SyncRunStatus::ok); // the distributed account is new
        // Only the two org stages are asked.
        QCOMPARE(sequence(), QStringList({"GET " + extensionPath, "GET " + orgPath}));
        QVERIFY(logged().contains("[sip-sync] personal-stage gate: personalEnabled=false"));
        // The local account stays local even though it could be pushed.
        QCOMPARE(stored(), QStringList({"代表番号|org|org-1", "自宅|local|-"}));
    }

    void stageFailures_data()
    {
        // Answers for the three GET stages and the push, then the expected status name, message,
        // last bar text, stored accounts, failure count and whether the last sync time is set.
        QTest::addColumn<FakeHub::Response>("extension");
        QTest::addColumn<FakeHub::Response>("distributed");
        QTest::addColumn<FakeHub::Response>("personal");
        QTest::addColumn<FakeHub::Response>("push");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("synced"); // the last sync time moves: nothing failed
        const auto forbidden = FakeHub::Response::json(403, QJsonObject{});
        // A raw body that is not JSON; rows expect it back as the run's message.
        const auto serverError = FakeHub::Response::raw(500, "upstream down");
        // A 401 while the token is still set, which rows expect as a fetch error rather than
        // unauthenticated.
        const auto unauthorised = FakeHub::Response::raw(401, R"({"message":"Unauthenticated."})");
        const auto validation = FakeHub::Response::raw(422, R"({"message":"server is invalid"})");
        // The org stage's finished text; its failed text below differs only in its ending.
        const QString done = "組織配信SIPアカウント同期.........完了しました";
        const QString failed = "組織配信SIPアカウント同期.........失敗しました";
        // Two 403s and a personal 304: the run is notModified with no message, the bar shows
        // failed, and the last sync time is still set.
        QTest::newRow("no organisation: 403, 403, personal 304")
                << forbidden << forbidden << notModified("\"p1\"") << created("unused")
                << "notModified"
                << "" << failed << QStringList{"同期 H|hub|p-1"} << 0 << true;
        // The extension stage fails with its raw body as message, while the org list is still
        // stored and the bar shows done.
        QTest::newRow("extension 401 with a token: fetch error, the rest stored")
                << unauthorised << list({distributedRecord()}, "\"o1\"") << notModified()
                << created("unused") << "fetchError"
                << R"({"message":"Unauthenticated."})" << done
                << QStringList{"代表番号|org|org-1", "同期 H|hub|p-1"} << 0 << false;
        QTest::newRow("extension 500: its message, the rest stored")
                << serverError << list({distributedRecord()}, "\"o1\"") << notModified()
                << created("unused") << "fetchError"
                << "upstream down" << done << QStringList{"代表番号|org|org-1", "同期 H|hub|p-1"}
                << 0 << false;
        // A personal 403 gives status forbidden with no message, over the extension's fetch error.
        QTest::newRow("personal 403 beats a failed extension stage")
                << serverError << notModified() << forbidden << created("unused") << "forbidden"
                << "" << done << QStringList{"同期 H|hub|p-1"} << 0 << false;
        // The org-distributed stage's 500 is the one that turns the bar to failed.
        QTest::newRow("organisation 500 shows as failed")
                << notModified() << serverError << notModified() << created("unused")
                << "fetchError"
                << "upstream down" << failed << QStringList{"同期 H|hub|p-1"} << 0 << false;
        // The hub's list matches the seeded account; the new local account's push is refused, so
        // it stays local and counts as one failure while the status is ok.
        QTest::newRow("push answered 422: stays local, one failure")
                << notModified() << notModified()
                << list({personalRecord("p-1", "同期 H")}, "\"p2\"") << validation << "ok"
                << "" << done << QStringList{"同期 H|hub|p-1", "新規|local|-"} << 1 << false;
    }

    void stageFailures()
    {
        QFETCH(FakeHub::Response, extension);
        QFETCH(FakeHub::Response, distributed);
        QFETCH(FakeHub::Response, personal);
        QFETCH(FakeHub::Response, push);
        QFETCH(QString, message);
        QFETCH(QString, bar);
        QFETCH(int, failures);
        QFETCH(QString, status);
        SipAccount hubAccount = synced("H", AccountOrigin::hub, "p-1");
        QList<SipAccount> seeded{hubAccount};
        // Only the ok row has a local account to push; in every other row the queued push answer
        // is never asked for.
        if (status == "ok")
            seeded.append(localAccount("N", "新規"));
        seed(seeded);
        _hub->enqueue("GET", extensionPath, extension);
        _hub->enqueue("GET", orgPath, distributed);
        _hub->enqueue("GET", personalPath, personal);
        _hub->enqueue("POST", createPath, push);

        const SyncRunResult result = run();
        // Compared by name, so the data rows can state the status as text.
        QCOMPARE(syncRunStatusNames.nameOf(result.status), status);
        QCOMPARE(result.message.value_or(QString()), message);
        QCOMPARE(int(result.failures.size()), failures);
        // Only the last snapshot matters: the bar's final state after the run.
        QCOMPARE(_barTexts.last(), bar);
        QTEST(stored(), "accounts"); // some stage answered in every row: its accounts are stored
        // True only in the row where no stage failed.
        QTEST(pref(lastSyncedKey).has_value(), "synced");
    }

    void theTokenGoingBetweenStagesEndsAsUnauthenticated()
    {
        seed({synced("H", AccountOrigin::hub, "p-1")});
        _hub->enqueue("GET", extensionPath, list({extensionRecord()}, "\"e1\""));
        // The token is cleared as soon as the hub sees the first request, so the run loses it
        // after the extension stage has begun.
        connect(_hub.get(), &FakeHub::requestSeen, this,
                [] { SessionToken::instance().setValue(QString()); });
        const SyncRunResult result = run();
        QCOMPARE(result.status, SyncRunStatus::unauthenticated);
        // No stage after the extension one is asked.
        QCOMPARE(sequence(), QStringList({"GET " + extensionPath}));
        // The org stage's status was removed, so the last bar snapshot is empty.
        QVERIFY(SyncStatusCenter::statuses().value().isEmpty());
        QCOMPARE(_barTexts.last(), ""); // begun, then removed
        // What the extension stage fetched is still stored, along with its ETag.
        QCOMPARE(stored(), QStringList({"内線 201|org|ext-1", "同期 H|hub|p-1"}));
        QCOMPARE(pref(extensionEtagKey), std::optional<QString>("\"e1\""));
    }

    void organisationChangesFollowTheHub()
    {
        // Two org accounts with their own local ids "O" and "O2".
        seed({synced("O", AccountOrigin::org, "org-1"), synced("O2", AccountOrigin::org, "org-2")});
        AccountRepository::saveSyncEnabled(false);
        _hub->enqueue("GET", extensionPath, notModified());
        _hub->enqueue("GET", orgPath,
                      list({distributedRecord("org-1", "new.org.jp"), distributedRecord("org-2")}));
        // Same set of sync ids, so the run counts no change even though a server moved.
        QCOMPARE(run().status, SyncRunStatus::notModified); // same sync ids: no change
        const QList<SipAccount> after = runTask(AccountRepository::loadAll());
        QCOMPARE(after.at(0).server(), "new.org.jp");
        // The update keeps the local id: the account is changed in place, not replaced.
        QCOMPARE(after.at(0).id(), "O");

        _hub->enqueue("GET", extensionPath, notModified());
        _hub->enqueue("GET", orgPath, list({distributedRecord("org-1", "new.org.jp")}));
        // Dropping org-2 from the list removes it locally, and that counts as a change.
        QCOMPARE(run().status, SyncRunStatus::ok); // org-2 is no longer distributed
        QCOMPARE(stored(), QStringList({"代表番号|org|org-1"}));
    }

    // What the organisation stages changed is told by account, also when the run counts no
    // change (a changed account keeps its sync id); the same lists again change nothing.
    void aRunNamesTheOrganisationAccountsItChanged()
    {
        // Only the org stages run, so the results describe them alone.
        AccountRepository::saveSyncEnabled(false);
        const auto labels = [](const QList<SipAccount> &accounts) {
            QStringList names;
            for (const SipAccount &account : accounts)
                names.append(account.label());
            return names;
        };
        QJsonObject second = distributedRecord("org-2");
        second.insert("label", "夜間窓口");
        // Queues one answer for each org stage without ETags, so every run fetches both lists in
        // full.
        const auto answer = [this](const QJsonArray &extension, const QJsonArray &distributed) {
            _hub->enqueue("GET", extensionPath, list(extension));
            _hub->enqueue("GET", orgPath, list(distributed));
        };

        answer({extensionRecord()}, {distributedRecord(), second});
        SyncRunResult result = run();
        // A first run reports all three as added, extension first.
        QCOMPARE(labels(result.orgChanges.added),
                 QStringList({"内線 201", "代表番号", "夜間窓口"}));
        QVERIFY(result.orgChanges.removed.isEmpty() && result.orgChanges.changed.isEmpty());

        answer({extensionRecord()}, {distributedRecord(), second});
        // The same lists again report nothing in any of the three lists.
        QVERIFY(run().orgChanges.isEmpty());

        QJsonObject moved = extensionRecord();
        // A changed keep-alive interval is a change; org-2 left out of the list is a removal.
        moved.insert("keep_alive_interval", 45);
        moved.insert("updated_at", "2026-04-01T09:00:00Z");
        answer({moved}, {distributedRecord()});
        result = run();
        QCOMPARE(result.status, SyncRunStatus::ok);
        QVERIFY(result.orgChanges.added.isEmpty());
        QCOMPARE(labels(result.orgChanges.changed), QStringList({"内線 201"}));
        // The changed entry carries the new value, not the old one.
        QCOMPARE(result.orgChanges.changed.first().keepAliveInterval(), 45);
        QCOMPARE(labels(result.orgChanges.removed), QStringList({"夜間窓口"}));

        // A new time alone is no change.
        QJsonObject later = moved;
        later.insert("updated_at", "2026-05-01T09:00:00Z");
        answer({later}, {distributedRecord()});
        // Only the time differs from the previous run, so nothing is reported.
        QVERIFY(run().orgChanges.isEmpty());
    }

    // A hub copy that carries no time is added once and then left alone while it stays the same.
    void anUndatedHubCopyIsUpdatedNoMoreThanOnce()
    {
        QJsonObject undated = personalRecord("p-1", "出張用");
        // Without updated_at the record has no time to compare.
        undated.remove("updated_at");
        _hub->setDefault("GET", extensionPath, list({}));
        _hub->setDefault("GET", orgPath, list({}));
        _hub->setDefault("GET", personalPath, list({undated}));
        // No seeded accounts: the undated record is the only one, and its first sighting is an
        // addition.
        SyncRunResult first = run();
        QCOMPARE(first.status, SyncRunStatus::ok);
        QCOMPARE(first.plan->additions.size(), 1);
        // Two more runs over the same list: each plans it as unchanged and none as an update.
        for (int again = 0; again < 2; ++again) {
            const SyncRunResult later = run();
            QCOMPARE(later.status, SyncRunStatus::notModified);
            QVERIFY(later.plan->updates.isEmpty());
            // A plan is still made, since the list came back as 200 without an ETag.
            QCOMPARE(later.plan->unchanged.size(), 1);
        }
        QCOMPARE(stored(), QStringList({"出張用|hub|p-1"}));
    }

    void badListsFailTheRunAndKeepTheAccounts_data()
    {
        // The stage whose answer is bad; the other two answer 304.
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<QString>("message");
        // A "sip_accounts" value that is an object, not an array.
        QTest::newRow("personal list is an object")
                << personalPath
                << FakeHub::Response::json(200, QJsonObject{{"sip_accounts", QJsonObject{}}})
                << "unexpected body shape";
        QTest::newRow("extension body is a list")
                << extensionPath << FakeHub::Response::json(200, QJsonArray{extensionRecord()})
                << "unexpected body shape";
        // The message names the missing field.
        QTest::newRow("record without sync_id")
                << personalPath << list({QJsonObject{{"label", "x"}}})
                << R"(parse failed: type error: "sync_id" is missing)";
        QTest::newRow("port as a string")
                << orgPath
                << list({QJsonObject{{"sync_id", "org-1"}, {"origin", "org"}, {"port", "5060"}}})
                << R"(parse failed: type error: "port" is not a number)";
        // The JSON parse error text varies, so only the prefix is compared.
        QTest::newRow("invalid JSON")
                << personalPath << FakeHub::Response::raw(200, R"({"sip_accounts":[{)")
                << "parse failed: FormatException: ";
    }

    void badListsFailTheRunAndKeepTheAccounts()
    {
        QFETCH(QString, path);
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, message);
        // One account for each of the org and personal stages plus an opted-out local one.
        seed({synced("O", AccountOrigin::org, "org-1"), synced("H", AccountOrigin::hub, "p-1"),
              localAccount("L", "自宅", true)});
        // The raw stored list, so any rewrite at all would show.
        const std::optional<QString> listBefore = pref(accountsKey);
        // The bad answer goes to one stage and 304s to the others.
        for (const QString &stage : {extensionPath, orgPath, personalPath})
            _hub->enqueue("GET", stage, stage == path ? answer : notModified());
        const SyncRunResult result = run();
        QCOMPARE(result.status, SyncRunStatus::fetchError);
        QVERIFY2(result.message.value_or(QString()).startsWith(message),
                 qPrintable(result.message.value_or("(none)")));
        // A failed parse leaves the stored list byte for byte as it was.
        QCOMPARE(pref(accountsKey), listBefore);
        // All three stages are still asked: one bad list does not stop the later stages.
        QCOMPARE(_hub->requests().size(), 3);
    }

    // The shell's run at login and a manual run started while the hub is slow, with an account
    // added on this device in between.
    void twoRunsAtOnceRunOneAfterTheOther()
    {
        seed({localAccount("L1", "自宅")});
        // The first run's extension answer waits 300 ms, keeping it in flight while the second run
        // is asked for.
        _hub->enqueue("GET", extensionPath, list({}).withDelay(300));
        _hub->enqueue("GET", extensionPath, list({}));
        _hub->setDefault("GET", orgPath, list({}));
        // The first run sees an empty personal list, the second sees the record the first run's
        // push made.
        _hub->enqueue("GET", personalPath, list({}));
        _hub->enqueue("GET", personalPath, list({personalRecord("new-1", "自宅")}));
        // The first push is slow too, widening the window in which the two runs could overlap.
        _hub->enqueue("POST", createPath, created("new-1").withDelay(200));
        _hub->enqueue("POST", createPath, created("new-2"));

        std::optional<SyncRunResult> loginRun, manualRun;
        TaskRunnerDetail::Outcome loginDone, manualDone;
        // Starts the run without waiting; its result and outcome land in loginRun and loginDone.
        auto first = TaskRunnerDetail::collect(SipAccountSyncCoordinator::runOnce(), &loginDone,
                                               &loginRun);
        // Waits until the first run has reached the hub; requests already seen also count.
        QVERIFY(Settle::nextRequest(*_hub, "GET", extensionPath) || !_hub->requests().isEmpty());
        // The settings screen stores a new account while the first run waits for the hub.
        QList<SipAccount> accounts = runTask(AccountRepository::loadAll());
        accounts.append(localAccount("L2", "会社"));
        // The new account is saved while the first run still waits for the hub.
        runTask(AccountRepository::saveAll(accounts));
        auto second = TaskRunnerDetail::collect(SipAccountSyncCoordinator::runOnce(), &manualDone,
                                                &manualRun);
        // Waits up to 10000 ms for each run.
        TaskRunnerDetail::wait(loginDone, 10000);
        TaskRunnerDetail::wait(manualDone, 10000);

        const QList<FakeHub::Request> posts = _hub->requestsTo("POST", createPath);
        // Exactly two POSTs: the second run found the first push in its list and did not send it
        // again.
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(0).json().value("label").toString(), "自宅");
        QCOMPARE(posts.at(1).json().value("label").toString(), "会社");
        // Two extension fetches, one per run, so the second run started only after the first had
        // finished.
        QCOMPARE(_hub->requestsTo("GET", extensionPath).size(), 2);
        QCOMPARE(loginRun->pushedCount, 1);
        QCOMPARE(manualRun->pushedCount, 1);
        // Each account is linked to its own hub record.
        QCOMPARE(stored(), QStringList({"会社|hub|new-2", "自宅|hub|new-1"}));
        QVERIFY(logged().contains("[sip-sync] run requested: queued after the one in flight"));
    }

    void aThirdRunJoinsTheQueuedOne()
    {
        seed({});
        // Only the first extension answer is slow; later runs get the defaults.
        _hub->enqueue("GET", extensionPath, list({}).withDelay(200));
        _hub->setDefault("GET", extensionPath, list({}));
        _hub->setDefault("GET", orgPath, list({}));
        _hub->setDefault("GET", personalPath, list({}));
        std::optional<SyncRunResult> a, b, c;
        TaskRunnerDetail::Outcome aDone, bDone, cDone;
        auto first = TaskRunnerDetail::collect(SipAccountSyncCoordinator::runOnce(), &aDone, &a);
        auto second = TaskRunnerDetail::collect(SipAccountSyncCoordinator::runOnce(), &bDone, &b);
        // Three calls while the first is in flight: the second queues and the third joins it.
        auto third = TaskRunnerDetail::collect(SipAccountSyncCoordinator::runOnce(), &cDone, &c);
        TaskRunnerDetail::wait(aDone, 10000);
        TaskRunnerDetail::wait(bDone, 10000);
        TaskRunnerDetail::wait(cDone, 10000);
        // Two fetches mean only two runs were carried out for the three calls.
        QCOMPARE(_hub->requestsTo("GET", extensionPath).size(), 2);
        QVERIFY(logged().contains("[sip-sync] run requested: joins the queued run"));
    }

    void aStoreThatCannotBeReadReachesTheCaller()
    {
        // A stored account list that cannot be parsed.
        PreferencesStore::setString(accountsKey, "{broken");
        bool threw = false;
        try {
            run();
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        // The run fails before any request is sent.
        QVERIFY(_hub->requests().isEmpty());
        // The queue is free again: the next run goes ahead.
        seed({});
        _hub->setDefault("GET", extensionPath, list({}));
        _hub->setDefault("GET", orgPath, list({}));
        _hub->setDefault("GET", personalPath, list({}));
        // With nothing stored and empty lists, the run ends notModified.
        QCOMPARE(run().status, SyncRunStatus::notModified);
    }
};

TAMSEL_TEST(SipAccountSyncCoordinatorTest)
#include "sip_account_sync_coordinator_test.moc"
