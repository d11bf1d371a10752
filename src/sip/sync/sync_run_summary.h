#pragma once

#include "sip/sync/sync_run_result.h"

#include <QString>

// What the user decided in the deletion dialog after a run.
struct SyncDeletionsDecided
{
    int deleted = 0;
    int optedOut = 0;
};

// What a sync run changed, in one line for the settings page: the personal stage's counts
// ("2 件追加", "1 件更新", "1 件を hub に登録", "1 件の登録に失敗: " and why the first failed),
// what the deletion dialog did ("1 件削除", "1 件を同期対象外に"), and the organisation's
// accounts by name ("組織配信「代表番号」を追加", "内線「300」を更新", "組織配信「旧窓口」を削除"),
// joined with "、". Empty when the run changed nothing.
QString syncRunSummary(const SyncRunResult &result, const SyncDeletionsDecided &decided = {});

// How many failed pushes, and why the first one did.
QString syncPushFailureText(const QList<SyncPushFailure> &failures);
