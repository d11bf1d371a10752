/*
 * Caches the organisation directory in preferences with its ETag and turns each fetch into a
 * DirectorySyncOutcome. refresh sends the stored ETag to DirectoryApi::fetch and acts on the
 * status. An ok answer is saved through _save and returned as fetched; forbidden clears the cache
 * and returns nothing. notModified, unauthenticated and error return what loadCached reads back.
 * The stored text is a JSON array of each entry's toJson form, built by arrayText.
 */
#include "sip/directory/directory_repository.h"

#include "sip/directory/directory_api.h"
#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(QStringLiteral("[directory] ") + message, error);
}

// Joins the entries' JSON texts into one array text by hand, keeping each entry's key order; an
// empty list gives "[]".
QByteArray arrayText(const QList<DirectoryEntry> &entries)
{
    QByteArrayList items;
    for (const DirectoryEntry &entry : entries)
        items.append(entry.toJson().toJson());
    return '[' + items.join(',') + ']';
}

DirectorySyncOutcome outcome(DirectorySyncStatus status, QList<DirectoryEntry> entries)
{
    DirectorySyncOutcome result;
    result.status = status;
    result.entries = std::move(entries);
    return result;
}

} // namespace

QList<DirectoryEntry> DirectoryRepository::loadCached()
{
    const QString text =
            PreferencesStore::getString(PreferenceKeys::directoryEntries).value_or(QString());
    // An unset or empty key is an empty directory and is not logged.
    if (text.isEmpty())
        return {};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        log(QStringLiteral("loadCached: キャッシュ連絡帳の解析に失敗（空リストを返す）"),
            parseError.errorString());
        return {};
    }
    QList<DirectoryEntry> entries;
    // A valid document that is not an array gives an empty array here, so it reads as an empty
    // directory.
    for (const QJsonValue &item : document.array()) {
        if (!item.isObject())
            continue;
        if (std::optional<DirectoryEntry> entry = DirectoryEntry::fromJson(item.toObject()))
            entries.append(std::move(*entry));
    }
    return entries;
}

QCoro::Task<DirectorySyncOutcome> DirectoryRepository::refresh()
{
    // Sent as stored, since DirectoryApi::fetch leaves out an absent or empty ETag. Without a
    // session, the fetch answers unauthenticated and the cache is returned.
    const std::optional<QString> storedEtag =
            PreferencesStore::getString(PreferenceKeys::directoryEtag);
    const DirectoryFetchResult fetched = co_await DirectoryApi::fetch(storedEtag);
    switch (fetched.status) {
    case DirectoryFetchStatus::ok:
        _save(fetched.entries, fetched.etag);
        log(QStringLiteral("refresh → ok entries=%1 (cache updated)").arg(fetched.entries.size()));
        // The entries come from the answer, not from a reread of preferences, so a failed save
        // still shows the fresh list.
        co_return outcome(DirectorySyncStatus::ok, fetched.entries);
    case DirectoryFetchStatus::notModified:
        log(QStringLiteral("refresh → notModified (cache kept)"));
        co_return outcome(DirectorySyncStatus::notModified, loadCached());
    case DirectoryFetchStatus::forbidden:
        log(QStringLiteral("refresh → forbidden (cache cleared)"));
        // Losing access removes both the entries and the ETag, so the next refresh asks without
        // If-None-Match.
        clear();
        co_return outcome(DirectorySyncStatus::forbidden, {});
    case DirectoryFetchStatus::unauthenticated:
        log(QStringLiteral("refresh → unauthenticated (cache kept)"));
        co_return outcome(DirectorySyncStatus::unauthenticated, loadCached());
    case DirectoryFetchStatus::error:
        break;
    }
    log(QStringLiteral("refresh → error (cache kept)"));
    co_return outcome(DirectorySyncStatus::error, loadCached());
}

void DirectoryRepository::clear()
{
    // Both removals share the try, so if removing the entries throws, the ETag stays stored.
    try {
        PreferencesStore::remove(PreferenceKeys::directoryEntries);
        PreferencesStore::remove(PreferenceKeys::directoryEtag);
    } catch (const PreferencesError &error) {
        log(QStringLiteral("clear: キャッシュを消せませんでした"), QString::fromUtf8(error.what()));
    }
}

void DirectoryRepository::_save(const QList<DirectoryEntry> &entries,
                                const std::optional<QString> &etag)
{
    try {
        PreferencesStore::setString(PreferenceKeys::directoryEntries,
                                    QString::fromUtf8(arrayText(entries)));
        // The ETag is removed when the answer had none, so a later refresh does not send a tag
        // that belongs to an older list.
        if (etag && !etag->isEmpty())
            PreferencesStore::setString(PreferenceKeys::directoryEtag, *etag);
        else
            PreferencesStore::remove(PreferenceKeys::directoryEtag);
    } catch (const PreferencesError &error) {
        // The fresh list is still shown; the next refresh asks again.
        log(QStringLiteral("refresh: キャッシュを保存できませんでした"),
            QString::fromUtf8(error.what()));
    }
}
