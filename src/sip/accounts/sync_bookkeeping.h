#pragma once

#include "sip/accounts/sync_etag_kind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What the hub sync keeps between runs, in the preferences: the device-sync switch, the time of
// the last whole sync, one ETag per stage, the hub user whose accounts were last synced, and the
// local accounts whose registration on the hub has no known outcome. A purge of the synced data
// forgets all of it in the same write as the list (purgedKeys). Writers throw PreferencesError
// when the preferences cannot be written.
class SyncBookkeeping
{
public:
    static bool loadEnabled();
    // True stores true, false removes the key.
    static void saveEnabled(bool enabled);
    static std::optional<QDateTime> loadLastSyncedAt();
    // Stored in UTC as ISO-8601; none removes the key.
    static void saveLastSyncedAt(const std::optional<QDateTime> &time);
    static QString etagKeyFor(SyncEtagKind kind);
    static std::optional<QString> loadEtagFor(SyncEtagKind kind);
    // None or an empty text removes the key.
    static void saveEtagFor(SyncEtagKind kind, const std::optional<QString> &etag);
    // The legacy single ETag first, then the three stages in order.
    static void clearAllEtags();
    static std::optional<qint64> loadSyncedUserId();
    static void saveSyncedUserId(std::optional<qint64> userId);

    // The local accounts whose registration on the hub was sent and not answered in a way that
    // tells whether the hub stored it (a time-out, a cut connection, a 5xx, an unreadable
    // success). Each is looked for in the hub's list before it is sent again.
    static QStringList unconfirmedPushes();
    // Noted before the request goes, so that a quit in the middle leaves it noted too.
    static void markPushUnconfirmed(const QString &accountId);
    // The outcome is known now; a note that cannot be removed is only looked for again.
    static void settlePush(const QString &accountId);

    // Every key above, in the order a purge forgets them.
    static QStringList purgedKeys();
};
