#pragma once

#include "sip/accounts/sync_etag_kind.h"
#include "sip/accounts/unconfirmed_push.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the hub sync keeps between runs, in the preferences: the device-sync switch, the time of
// the last whole sync, one ETag per stage, the hub user whose accounts were last synced, and the
// local accounts whose registration on the hub has no known outcome. A purge of the synced data
// forgets all of it in the same write as the list (purgedKeys), but the notes of the pushes of
// the accounts that stay (keepPushesOf). Writers throw PreferencesError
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

    // The pushes of local accounts that were sent and not answered in a way that tells whether
    // the hub stored them (a time-out, a cut connection, a 5xx, an unreadable success), in the
    // order noted; the notes of the older form (ids alone) come with them. Each is looked for in
    // the hub's list before its account is sent again, and its record is deleted on the hub when
    // the account was deleted here meanwhile. An unreadable entry is skipped.
    static QList<UnconfirmedPush> unconfirmedPushes();
    // Noted before the request goes, so that a quit in the middle leaves it noted too; it takes
    // the place of an earlier note of the same account.
    static void markPushUnconfirmed(const UnconfirmedPush &push);
    // The outcome is known now; a note that cannot be removed is only looked for again.
    static void settlePush(const QString &accountId);
    // At a purge: the notes of the accounts that stay stay with them (their pushes are still
    // not known to the hub user who signs in next), every other goes. A note that cannot be
    // removed is harmless: a deletion on the hub is done only for the hub user it was sent for.
    static void keepPushesOf(const QSet<QString> &accountIds);

    // Every key above but the pushes' notes, in the order a purge forgets them.
    static QStringList purgedKeys();
};
