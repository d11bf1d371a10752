/*
 * Stores the hub sync's between-run state under fixed preference keys through PreferencesStore. It
 * holds the enabled flag, the last sync time, one ETag per stage, the synced user id and the notes
 * of unconfirmed pushes. One table of stage kinds drives both clearAllEtags and purgedKeys, so
 * they cover the same ETag keys in the same order. Push notes are read from the present JSON array
 * and from an older id-only list and merged without duplicates. Each write through storePushes
 * rewrites the whole list in the present form and drops the older key in the same setValues call;
 * settlePush and keepPushesOf log a failed write instead of throwing it.
 */
#include "sip/accounts/sync_bookkeeping.h"

#include "utils/debug_logger.h"
#include "utils/iso_time.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Stage order for clearAllEtags and purgedKeys; a SyncEtagKind missing here would be neither
// cleared nor purged.
constexpr SyncEtagKind stageKinds[] = {SyncEtagKind::tamselExtension, SyncEtagKind::orgDistributed,
                                       SyncEtagKind::personal};

} // namespace

bool SyncBookkeeping::loadEnabled()
{
    // A missing key reads as disabled, matching saveEnabled(false), which removes the key.
    return PreferencesStore::getBool(PreferenceKeys::sipSyncEnabled).value_or(false);
}

void SyncBookkeeping::saveEnabled(bool enabled)
{
    PreferencesStore::setOrRemoveBool(PreferenceKeys::sipSyncEnabled,
                                      enabled ? std::optional<bool>(true) : std::nullopt);
}

std::optional<QDateTime> SyncBookkeeping::loadLastSyncedAt()
{
    return storableIsoTime(
            PreferencesStore::getString(PreferenceKeys::sipSyncLastSyncedAt).value_or(QString()));
}

void SyncBookkeeping::saveLastSyncedAt(const std::optional<QDateTime> &time)
{
    // A time that has no ISO-8601 text is no time: the key goes rather than hold "".
    const QString text = time ? isoUtcText(*time) : QString();
    PreferencesStore::setOrRemoveString(PreferenceKeys::sipSyncLastSyncedAt,
                                        text.isEmpty() ? std::nullopt : std::optional(text));
}

QString SyncBookkeeping::etagKeyFor(SyncEtagKind kind)
{
    switch (kind) {
    case SyncEtagKind::tamselExtension:
        return PreferenceKeys::sipSyncEtagTamsel;
    case SyncEtagKind::orgDistributed:
        return PreferenceKeys::sipSyncEtagOrg;
    case SyncEtagKind::personal:
        return PreferenceKeys::sipSyncEtagPersonal;
    }
    // Reached only for a value outside the three enumerators.
    return PreferenceKeys::sipSyncEtagPersonal;
}

std::optional<QString> SyncBookkeeping::loadEtagFor(SyncEtagKind kind)
{
    return PreferencesStore::getString(etagKeyFor(kind));
}

void SyncBookkeeping::saveEtagFor(SyncEtagKind kind, const std::optional<QString> &etag)
{
    PreferencesStore::setOrRemoveString(etagKeyFor(kind),
                                        etag && !etag->isEmpty() ? etag : std::nullopt);
}

void SyncBookkeeping::clearAllEtags()
{
    // The legacy single-ETag key is removed along with the per-stage ones, so no ETag under either
    // layout survives.
    PreferencesStore::remove(PreferenceKeys::legacySipSyncEtag);
    for (const SyncEtagKind kind : stageKinds)
        PreferencesStore::remove(etagKeyFor(kind));
}

std::optional<qint64> SyncBookkeeping::loadSyncedUserId()
{
    return PreferencesStore::getInt(PreferenceKeys::sipSyncedUserId);
}

void SyncBookkeeping::saveSyncedUserId(std::optional<qint64> userId)
{
    PreferencesStore::setOrRemoveInt(PreferenceKeys::sipSyncedUserId, userId);
}

QList<UnconfirmedPush> SyncBookkeeping::unconfirmedPushes()
{
    QList<UnconfirmedPush> pushes;
    // Ids already taken: the first note of an account wins, so a later duplicate in the array or
    // in the older list is dropped.
    QSet<QString> ids;
    for (const QJsonValue &entry :
         PreferencesStore::value(PreferenceKeys::sipSyncUnconfirmedPushes).toArray()) {
        // An entry that fromJson rejects is skipped instead of failing the whole read.
        const std::optional<UnconfirmedPush> push = UnconfirmedPush::fromJson(entry.toObject());
        if (push && !ids.contains(push->accountId())) {
            ids.insert(push->accountId());
            pushes.append(*push);
        }
    }
    const QStringList legacy =
            PreferencesStore::getStringList(PreferenceKeys::legacySipSyncUnconfirmedPushes)
                    .value_or(QStringList());
    // Example: array [A], older list [A, B, ""] gives A with its details, then B as an id-only
    // note; the empty id is skipped.
    for (const QString &id : legacy) {
        if (!id.isEmpty() && !ids.contains(id)) {
            ids.insert(id);
            pushes.append(UnconfirmedPush(id));
        }
    }
    return pushes;
}

namespace {

// The notes in one write, in the present form: the older key goes with it.
void storePushes(const QList<UnconfirmedPush> &pushes)
{
    QJsonObject values;
    QStringList removed{PreferenceKeys::legacySipSyncUnconfirmedPushes};
    // With no notes left, the present key is removed too, so an empty list is not kept stored as
    // [].
    if (pushes.isEmpty()) {
        removed.append(PreferenceKeys::sipSyncUnconfirmedPushes);
    } else {
        QJsonArray entries;
        for (const UnconfirmedPush &push : pushes)
            entries.append(push.toJson());
        values.insert(PreferenceKeys::sipSyncUnconfirmedPushes, entries);
    }
    // The array write and the key removals go in a single setValues call.
    PreferencesStore::setValues(values, removed);
}

void logNotSettled(const QString &accountId, const PreferencesError &error)
{
    DebugLogger::instance().log(
            QStringLiteral("[sip-sync] 登録結果の確認待ちを解除できない（次回の同期で hub "
                           "の一覧と照合） id=")
                    + accountId,
            QString::fromUtf8(error.what()));
}

} // namespace

void SyncBookkeeping::markPushUnconfirmed(const UnconfirmedPush &push)
{
    QList<UnconfirmedPush> pushes = unconfirmedPushes();
    // The earlier note of the same account is removed before appending, which keeps one note per
    // account and moves it to the end of the order.
    pushes.removeIf([&push](const UnconfirmedPush &noted) {
        return noted.accountId() == push.accountId();
    });
    pushes.append(push);
    storePushes(pushes);
}

void SyncBookkeeping::settlePush(const QString &accountId)
{
    QList<UnconfirmedPush> pushes = unconfirmedPushes();
    // removeIf returns how many it removed; zero means nothing was noted for this id, so no write
    // is made.
    if (!pushes.removeIf([&accountId](const UnconfirmedPush &noted) {
            return noted.accountId() == accountId;
        }))
        return;
    try {
        // A failed write is only logged: the note stays and is matched against the hub's list on a
        // later sync.
        storePushes(pushes);
    } catch (const PreferencesError &error) {
        logNotSettled(accountId, error);
    }
}

void SyncBookkeeping::keepPushesOf(const QSet<QString> &accountIds)
{
    QList<UnconfirmedPush> pushes = unconfirmedPushes();
    // Writes when a note was dropped, or when the older key still exists, so a purge also moves
    // notes still in the older form into the present one. Example: notes A and B with accountIds
    // {A} store [A].
    if (!pushes.removeIf([&accountIds](const UnconfirmedPush &noted) {
            return !accountIds.contains(noted.accountId());
        })
        && !PreferencesStore::contains(PreferenceKeys::legacySipSyncUnconfirmedPushes))
        return;
    try {
        storePushes(pushes);
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QStringLiteral("[sip-sync] 残らないアカウントの登録結果の確認待ちを消せない"),
                QString::fromUtf8(error.what()));
    }
}

// Built from the same key getters as the writers above, so a purge removes exactly the keys they
// use; the push notes are left to keepPushesOf.
QStringList SyncBookkeeping::purgedKeys()
{
    QStringList keys;
    keys.append(PreferenceKeys::legacySipSyncEtag);
    for (const SyncEtagKind kind : stageKinds)
        keys.append(etagKeyFor(kind));
    keys.append(PreferenceKeys::sipSyncLastSyncedAt);
    keys.append(PreferenceKeys::sipSyncEnabled);
    keys.append(PreferenceKeys::sipSyncedUserId);
    return keys;
}
