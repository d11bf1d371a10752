/*
 * Tests how `syncRunSummary` builds the settings page's line from a run result and the count of
 * deletions decided. Personal additions, updates, pushes, failures and deletions are counted in a
 * fixed order. Organisation changes are named, extensions first. A run with no changes gives an
 * empty line.
 */
#include "support/test_registry.h"

#include "sip/sync/sync_run_summary.h"

#include <QTest>

Q_DECLARE_METATYPE(SyncRunResult)

namespace {

// Every account built here has organisation origin and uses its label as id and sync id; the flag
// marks a PBX extension.
SipAccount named(const QString &label, bool extension = false)
{
    return SipAccount(SipAccount::Fields{.id = label,
                                         .label = label,
                                         .syncId = label,
                                         .origin = AccountOrigin::org,
                                         .isPbxExtension = extension});
}

} // namespace

// The settings page's line for a sync run: what changed, personal accounts counted, the
// organisation's named; nothing when nothing changed.
class SyncRunSummaryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected texts show the rules. The decided deletions come last among the personal
    // counts, and a failure carries its reason. A run whose status is not modified still lists its
    // organisation changes. An extension is listed before accounts added earlier, an empty label
    // reads "(名前なし)", and five removals name three and count the other 2.
    void namesWhatTheRunChanged_data()
    {
        QTest::addColumn<SyncRunResult>("result");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("summary");
        SyncRunResult nothing;
        nothing.plan = SyncPlan();
        QTest::newRow("nothing") << nothing << 0 << "";

        SyncRunResult personal = nothing;
        personal.plan->additions = {named("a"), named("b")};
        personal.plan->updates = {named("c")};
        personal.pushedCount = 1;
        personal.failures = {SyncPushFailure{"x", SipAccountSyncCreateStatus::error, "理由"}};
        QTest::newRow("personal counts in their order")
                << personal << 1
                << "2 件追加、1 件更新、1 件を hub に登録、1 件の登録に失敗: 理由、1 件削除";

        SyncRunResult removed;
        removed.status = SyncRunStatus::ok;
        removed.orgChanges.removed = {named("代表番号")};
        QTest::newRow("a distributed account removed")
                << removed << 0 << "組織配信「代表番号」を削除";

        SyncRunResult org;
        org.status = SyncRunStatus::notModified;
        org.orgChanges.added = {named("営業"), named("内線 201", true)};
        org.orgChanges.changed = {named("夜間"), named("")};
        QTest::newRow("the extension first, unnamed shown as such")
                << org << 0
                << "内線「内線 "
                   "201」を追加、組織配信「営業」を追加、組織配信「夜間」「(名前なし)」を更新";

        SyncRunResult many;
        many.orgChanges.removed = {named("1"), named("2"), named("3"), named("4"), named("5")};
        QTest::newRow("past three names, the rest counted")
                << many << 0 << "組織配信「1」「2」「3」 ほか 2 件を削除";
    }

    void namesWhatTheRunChanged()
    {
        QFETCH(SyncRunResult, result);
        QFETCH(int, deleted);
        QFETCH(QString, summary);
        // The deleted count comes from the decision, not from the run result.
        SyncDeletionsDecided decided;
        decided.deleted = deleted;
        QCOMPARE(syncRunSummary(result, decided), summary);
    }
};

TAMSEL_TEST(SyncRunSummaryTest)
#include "sync_run_summary_test.moc"
