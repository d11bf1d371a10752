/*
 * Builds the settings page's one-line Japanese summary of a sync run from a SyncRunResult and the
 * deletion dialog's counts. Parts are appended in a fixed order and joined with "、". The order is:
 * personal additions and updates, pushes, push failures, deletions, opt-outs, then organisation
 * changes with extensions before distributed accounts. Zero counts and kinds with no names are
 * left out, so a run with nothing to report gives an empty string.
 */
#include "sip/sync/sync_run_summary.h"

#include <QStringList>

namespace {

// Names shown before the rest is counted.
constexpr qsizetype namesShown = 3;

QString quotedLabel(const SipAccount &account)
{
    // An account with an empty label shows as "(名前なし)".
    const QString label =
            account.label().isEmpty() ? QStringLiteral("(名前なし)") : account.label();
    return QStringLiteral("「") + label + QStringLiteral("」");
}

// "組織配信「A」「B」を削除": the accounts of one kind, by name, and what happened to them.
void addNamed(QStringList &parts, const QList<SipAccount> &accounts, bool extensions,
              const QString &verb)
{
    QStringList names;
    for (const SipAccount &account : accounts) {
        // One call names only one kind: extensions when `extensions` is true, distributed accounts
        // otherwise.
        if (account.isPbxExtension() == extensions)
            names.append(quotedLabel(account));
    }
    if (names.isEmpty())
        return;
    QString text = (extensions ? QStringLiteral("内線") : QStringLiteral("組織配信"))
            + names.mid(0, namesShown).join(QString());
    // For example, five names show the first three followed by " ほか 2 件".
    if (names.size() > namesShown)
        text += QStringLiteral(" ほか %1 件").arg(names.size() - namesShown);
    parts.append(text + verb);
}

void addCount(QStringList &parts, qsizetype count, const QString &what)
{
    if (count > 0)
        parts.append(QString::number(count) + what);
}

} // namespace

QString syncPushFailureText(const QList<SyncPushFailure> &failures)
{
    // A push whose outcome is not known is not told as failed.
    QList<SyncPushFailure> failed;
    QList<SyncPushFailure> notKnown;
    for (const SyncPushFailure &failure : failures)
        (failure.outcomeKnown ? failed : notKnown).append(failure);
    QStringList parts;
    // Only the first failure's reason is shown. Three failures read "3 件の登録に失敗: " followed by the
    // first one's text.
    if (!failed.isEmpty())
        parts.append(QString::number(failed.size()) + QStringLiteral(" 件の登録に失敗: ")
                     + failed.first().text);
    if (!notKnown.isEmpty())
        parts.append(QString::number(notKnown.size()) + QStringLiteral(" 件は確認待ち: ")
                     + notKnown.first().text);
    return parts.join(QStringLiteral("、"));
}

QString syncRunSummary(const SyncRunResult &result, const SyncDeletionsDecided &decided)
{
    QStringList parts;
    // Without a plan there are no personal additions or updates to count.
    if (result.plan) {
        addCount(parts, result.plan->additions.size(), QStringLiteral(" 件追加"));
        addCount(parts, result.plan->updates.size(), QStringLiteral(" 件更新"));
    }
    addCount(parts, result.pushedCount, QStringLiteral(" 件を hub に登録"));
    if (!result.failures.isEmpty())
        parts.append(syncPushFailureText(result.failures));
    addCount(parts, decided.deleted, QStringLiteral(" 件削除"));
    addCount(parts, decided.optedOut, QStringLiteral(" 件を同期対象外に"));
    const SyncOrgChanges &org = result.orgChanges;
    // All three verbs are written for extensions first, then for distributed accounts.
    for (const bool extensions : {true, false}) {
        addNamed(parts, org.added, extensions, QStringLiteral("を追加"));
        addNamed(parts, org.changed, extensions, QStringLiteral("を更新"));
        addNamed(parts, org.removed, extensions, QStringLiteral("を削除"));
    }
    return parts.join(QStringLiteral("、"));
}
