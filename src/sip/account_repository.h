#pragma once

#include "utils/revision_notifier.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

// The store of the user's SIP accounts and of the hub-sync bookkeeping, in preferences.
// This is the part the hub login needs: who synced last, and removing what the sync brought.
class AccountRepository
{
public:
    static constexpr const char *accountsKey = "sip_accounts_v2";
    static constexpr const char *activeIdKey = "sip_active_account_id_v2";
    static constexpr const char *syncEnabledKey = "sip_sync_enabled_v1";
    static constexpr const char *lastSyncedAtKey = "sip_sync_last_synced_at_v1";
    static constexpr const char *legacySyncEtagKey = "sip_sync_etag_v1";
    static constexpr const char *syncedUserIdKey = "sip_synced_user_id_v1";

    // Rises at every write of the account list or of the active account.
    static RevisionNotifier &revision();

    static std::optional<qint64> loadSyncedUserId();
    static void saveSyncedUserId(std::optional<qint64> userId);
    static std::optional<QString> loadActiveId();
    static void saveActiveId(const std::optional<QString> &id);
    static void clearAllSyncEtags();
    static void saveSyncEnabled(bool enabled);
    static void clearLastSyncedAt();

    // Keeps only the accounts made on this device, fixes the active account, forgets the sync
    // bookkeeping; answers how many accounts went.
    static QCoro::Task<int> purgeSyncedData();
};
