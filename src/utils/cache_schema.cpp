/*
 * Brings a preferences store up to the current cache version: a store written by an older version
 * loses its cached list ETags and caller-ID prefixes, gets the current version stamped, and the
 * step is logged, while a store with no version yet is stamped by stampNewStore instead.
 */
#include "utils/cache_schema.h"

#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <QStringList>

void CacheSchema::migrate()
{
    if (PreferencesStore::keys().isEmpty())
        return;
    // A store with keys but no version counts as version 1; a stored 1 or 2 drops the keys below
    // and writes 3, while 3 or more leaves everything as it is.
    const qint64 stored = PreferencesStore::getInt(PreferenceKeys::cacheSchemaVersion).value_or(1);
    if (stored >= currentVersion)
        return;
    static const QStringList droppedKeys = {
            PreferenceKeys::callerIdPrefixesEtag, PreferenceKeys::legacySipSyncEtag,
            PreferenceKeys::sipSyncEtagTamsel,    PreferenceKeys::sipSyncEtagOrg,
            PreferenceKeys::sipSyncEtagPersonal,  PreferenceKeys::directoryEtag,
            PreferenceKeys::callerIdPrefixes,
    };
    for (const QString &key : droppedKeys)
        PreferencesStore::remove(key);
    PreferencesStore::setInt(PreferenceKeys::cacheSchemaVersion, currentVersion);
    DebugLogger::instance().log(
            QStringLiteral("cache-schema: v%1 → v%2 へ移行（ETag "
                           "とプレフィックスのキャッシュを破棄して再取得させる）")
                    .arg(stored)
                    .arg(currentVersion));
}

void CacheSchema::stampNewStore()
{
    if (!PreferencesStore::contains(PreferenceKeys::cacheSchemaVersion))
        PreferencesStore::setInt(PreferenceKeys::cacheSchemaVersion, currentVersion);
}
