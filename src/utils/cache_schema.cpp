#include "utils/cache_schema.h"

#include "utils/debug_logger.h"
#include "utils/preferences_store.h"

#include <QStringList>

void CacheSchema::migrate()
{
    const qint64 stored = PreferencesStore::getInt(QString::fromLatin1(versionKey)).value_or(1);
    if (stored >= currentVersion)
        return;
    static const QStringList droppedKeys = {
            QStringLiteral("caller_id_prefixes_etag_v1"), QStringLiteral("sip_sync_etag_v1"),
            QStringLiteral("sip_sync_etag_tamsel_v1"),    QStringLiteral("sip_sync_etag_org_v1"),
            QStringLiteral("sip_sync_etag_personal_v1"),  QStringLiteral("directory_etag_v1"),
            QStringLiteral("caller_id_prefixes_v1"),
    };
    for (const QString &key : droppedKeys)
        PreferencesStore::remove(key);
    PreferencesStore::setInt(QString::fromLatin1(versionKey), currentVersion);
    DebugLogger::instance().log(
            QStringLiteral("cache-schema: v%1 → v%2 へ移行（ETag "
                           "とプレフィックスのキャッシュを破棄して再取得させる）")
                    .arg(stored)
                    .arg(currentVersion));
}
