/*
 * Reads and writes SIP account settings in PreferencesStore. Writes that change the stored account
 * list or the active id bump a shared RevisionNotifier, so watchers can reload. purgeSyncedData
 * removes from the stored JSON list each account whose origin is hub or org, moves the active id
 * when its account is gone, and resets all sync bookkeeping.
 */
#include "sip/account_repository.h"

#include "utils/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString key(const char *name) { return QString::fromLatin1(name); }

const char *const perKindEtagKeys[] = {"sip_sync_etag_tamsel_v1", "sip_sync_etag_org_v1",
                                      "sip_sync_etag_personal_v1"};

// Any origin other than exactly hub or org, including a missing one, counts as local and is kept.
bool isLocalOrigin(const QJsonObject &account)
{
    const QString origin = account.value(QStringLiteral("origin")).toString();
    return origin != QLatin1String("hub") && origin != QLatin1String("org");
}
} // namespace

RevisionNotifier &AccountRepository::revision()
{
    // Allocated once and never deleted, so it stays usable during static destruction.
    static RevisionNotifier *notifier = new RevisionNotifier;
    return *notifier;
}

std::optional<qint64> AccountRepository::loadSyncedUserId()
{
    return PreferencesStore::getInt(key(syncedUserIdKey));
}

void AccountRepository::saveSyncedUserId(std::optional<qint64> userId)
{
    if (userId)
        PreferencesStore::setInt(key(syncedUserIdKey), *userId);
    else
        PreferencesStore::remove(key(syncedUserIdKey));
}

std::optional<QString> AccountRepository::loadActiveId()
{
    return PreferencesStore::getString(key(activeIdKey));
}

void AccountRepository::saveActiveId(const std::optional<QString> &id)
{
    if (id)
        PreferencesStore::setString(key(activeIdKey), *id);
    else
        PreferencesStore::remove(key(activeIdKey));
    // The revision is bumped on each save, also when the id is removed.
    revision().bump();
}

void AccountRepository::clearAllSyncEtags()
{
    PreferencesStore::remove(key(legacySyncEtagKey));
    for (const char *etagKey : perKindEtagKeys)
        PreferencesStore::remove(key(etagKey));
}

void AccountRepository::saveSyncEnabled(bool enabled)
{
    // Disabling removes the key rather than storing false.
    if (enabled)
        PreferencesStore::setBool(key(syncEnabledKey), true);
    else
        PreferencesStore::remove(key(syncEnabledKey));
}

void AccountRepository::clearLastSyncedAt() { PreferencesStore::remove(key(lastSyncedAtKey)); }

QCoro::Task<int> AccountRepository::purgeSyncedData()
{
    int removed = 0;
    if (const auto stored = PreferencesStore::getString(key(accountsKey))) {
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
        // An unreadable list is left as it is: nothing is dropped that cannot be told apart.
        if (document.isArray()) {
            QJsonArray kept;
            for (const QJsonValue &value : document.array()) {
                // Entries that are not objects are dropped too and count as removed; example: one
                // local and two org accounts keep 1 and return 2.
                if (value.isObject() && isLocalOrigin(value.toObject()))
                    kept.append(value);
            }
            removed = int(document.array().size() - kept.size());
            PreferencesStore::setString(key(accountsKey),
                                        QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
            revision().bump();
            // If the active account was removed, the first kept account becomes active, or the id
            // is cleared when none is left; saveActiveId then bumps the revision a second time.
            const auto active = loadActiveId();
            const bool activeKept = active && std::any_of(kept.begin(), kept.end(), [&](const QJsonValue &v) {
                                        return v.toObject().value(QStringLiteral("id")).toString() == *active;
                                    });
            if (active && !activeKept) {
                saveActiveId(kept.isEmpty() ? std::nullopt
                                            : std::optional<QString>(kept.first().toObject().value(QStringLiteral("id")).toString()));
            }
        }
    }
    // This reset runs even when no list is stored or the list is unreadable.
    clearAllSyncEtags();
    clearLastSyncedAt();
    saveSyncEnabled(false);
    saveSyncedUserId(std::nullopt);
    co_return removed;
}
