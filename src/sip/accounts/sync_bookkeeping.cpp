#include "sip/accounts/sync_bookkeeping.h"

#include "utils/debug_logger.h"
#include "utils/iso_time.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

namespace {

constexpr SyncEtagKind stageKinds[] = {SyncEtagKind::tamselExtension, SyncEtagKind::orgDistributed,
                                       SyncEtagKind::personal};

} // namespace

bool SyncBookkeeping::loadEnabled()
{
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

QStringList SyncBookkeeping::unconfirmedPushes()
{
    return PreferencesStore::getStringList(PreferenceKeys::sipSyncUnconfirmedPushes)
            .value_or(QStringList());
}

void SyncBookkeeping::markPushUnconfirmed(const QString &accountId)
{
    QStringList ids = unconfirmedPushes();
    if (ids.contains(accountId))
        return;
    ids.append(accountId);
    PreferencesStore::setStringList(PreferenceKeys::sipSyncUnconfirmedPushes, ids);
}

void SyncBookkeeping::settlePush(const QString &accountId)
{
    QStringList ids = unconfirmedPushes();
    if (!ids.removeAll(accountId))
        return;
    try {
        if (ids.isEmpty())
            PreferencesStore::remove(PreferenceKeys::sipSyncUnconfirmedPushes);
        else
            PreferencesStore::setStringList(PreferenceKeys::sipSyncUnconfirmedPushes, ids);
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QStringLiteral("[sip-sync] 登録結果の確認待ちを解除できない（次回の同期で hub "
                               "の一覧と照合） id=")
                        + accountId,
                QString::fromUtf8(error.what()));
    }
}

QStringList SyncBookkeeping::purgedKeys()
{
    QStringList keys;
    keys.append(PreferenceKeys::legacySipSyncEtag);
    for (const SyncEtagKind kind : stageKinds)
        keys.append(etagKeyFor(kind));
    keys.append(PreferenceKeys::sipSyncLastSyncedAt);
    keys.append(PreferenceKeys::sipSyncEnabled);
    keys.append(PreferenceKeys::sipSyncedUserId);
    keys.append(PreferenceKeys::sipSyncUnconfirmedPushes);
    return keys;
}
