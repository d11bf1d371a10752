/*
 * Keeps the organisation's caller-ID prefixes in preferences and refreshes them from the hub.
 * Without a login, refresh skips the hub. Otherwise it picks an ETag with etagToSend, brackets the
 * fetch with the sync status center, and lets afterFetch decide the answer. An ok result is
 * sorted, stored with its ETag and returned; any other status returns the cache as loadCachedNow
 * reads it. readCache is the only reader of the stored list, used both for answers and to decide
 * whether the ETag may be sent.
 */
#include "sip/caller_id_prefix/caller_id_prefix_repository.h"

#include "sip/caller_id_prefix/caller_id_prefix_api.h"
#include "sip/sync/sync_status_center.h"
#include "utils/debug_logger.h"
#include "utils/json_fields.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(QStringLiteral("[caller-id-prefix] ") + message, error);
}

QString prefixSyncLabel()
{
    return QString::fromUtf8(CallerIdPrefixRepository::syncLabel);
}

QList<CallerIdPrefix> sorted(QList<CallerIdPrefix> prefixes)
{
    // stable_sort keeps the hub's order among prefixes with equal sort order: sort orders 2, 1, 1
    // for A, B, C give B, C, A.
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const CallerIdPrefix &a, const CallerIdPrefix &b) {
                         return a.sortOrder() < b.sortOrder();
                     });
    return prefixes;
}

// The cache as stored: the sorted list, or the reason it cannot be read. No cache at all, or a
// stored value that is no list, reads as an empty list.
struct CachedList
{
    QList<CallerIdPrefix> prefixes;
    QString parseError; // set when the stored text is not JSON
};

CachedList readCache()
{
    CachedList cached;
    const std::optional<QString> text =
            PreferencesStore::getString(PreferenceKeys::callerIdPrefixes);
    // An unset key or empty text is no cache and gives an empty list without a parse error.
    if (!text || text->isEmpty())
        return cached;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        cached.parseError = QStringLiteral("FormatException: ") + error.errorString();
        return cached;
    }
    // A valid JSON document that is not an array gives an empty array here, so it reads as an
    // empty list. The stored list is sorted again on every read.
    cached.prefixes = sorted(JsonFields::records<CallerIdPrefix>(document.array()));
    return cached;
}

QList<CallerIdPrefix> loadCachedNow()
{
    const CachedList cached = readCache();
    if (!cached.parseError.isEmpty()) {
        log(QStringLiteral("loadCached: キャッシュの解析に失敗（空リストを返す）"));
        log(QStringLiteral("loadCached parse error"), cached.parseError);
    }
    return cached.prefixes;
}

std::optional<QString> etagToSend()
{
    const std::optional<QString> etag =
            PreferencesStore::getString(PreferenceKeys::callerIdPrefixesEtag);
    // Example: with an ETag stored but a cache that fails to parse or yields no readable prefix,
    // this gives none. The hub then answers 200 with the full list.
    if (!etag || etag->isEmpty() || readCache().prefixes.isEmpty())
        return std::nullopt;
    return etag;
}

void store(const QList<CallerIdPrefix> &prefixes, const std::optional<QString> &etag)
{
    // The list is written before the ETag; if writing the list throws, the ETag key is left
    // untouched.
    PreferencesStore::setString(
            PreferenceKeys::callerIdPrefixes,
            QString::fromUtf8(OrderedJsonObject::listToJson(toJsonList(prefixes))));
    const bool hasEtag = etag && !etag->isEmpty();
    PreferencesStore::setOrRemoveString(PreferenceKeys::callerIdPrefixesEtag,
                                        hasEtag ? etag : std::nullopt);
}

QList<CallerIdPrefix> afterFetch(const CallerIdPrefixFetchResult &result)
{
    switch (result.status) {
    case CallerIdPrefixFetchStatus::ok: {
        const QList<CallerIdPrefix> prefixes = sorted(result.prefixes);
        try {
            // store can throw PreferencesError; catching it here keeps the fresh list as the
            // answer.
            store(prefixes, result.etag);
        } catch (const PreferencesError &error) {
            // The new list still goes to the caller; the old cache stays as it was.
            log(QStringLiteral("refresh: キャッシュを保存できませんでした"),
                QString::fromUtf8(error.what()));
        }
        log(QStringLiteral("refresh → ok count=%1 (cache updated)").arg(prefixes.size()));
        return prefixes;
    }
    case CallerIdPrefixFetchStatus::notModified:
        log(QStringLiteral("refresh → notModified (cache kept)"));
        break;
    case CallerIdPrefixFetchStatus::unauthenticated:
        log(QStringLiteral("refresh → unauthenticated (cache kept)"));
        break;
    case CallerIdPrefixFetchStatus::error:
        log(QStringLiteral("refresh → error (cache kept)"));
        break;
    }
    // notModified, unauthenticated and error all fall through to the cache, read fresh from
    // preferences.
    return loadCachedNow();
}

bool succeeded(CallerIdPrefixFetchStatus status)
{
    // A 304 counts as a successful sync for the status list, because the cached list is already
    // current.
    return status == CallerIdPrefixFetchStatus::ok
            || status == CallerIdPrefixFetchStatus::notModified;
}

// Nobody logged in: nothing is asked, so there is no activity to show either.
QList<CallerIdPrefix> cachedWithoutLogin()
{
    CallerIdPrefixFetchResult result;
    result.status = CallerIdPrefixFetchStatus::unauthenticated;
    // Goes through afterFetch, so a signed-out refresh logs and answers like the hub's
    // unauthenticated answer: with the cached list.
    return afterFetch(result);
}

} // namespace

QCoro::Task<QList<CallerIdPrefix>> CallerIdPrefixRepository::refresh()
{
    if (SessionToken::instance().value().isEmpty())
        co_return cachedWithoutLogin();
    const std::optional<QString> etag = etagToSend();
    // begin and end take the same label. end runs once fetch's task finishes, and fetch reports
    // transport failures as an error status.
    SyncStatusCenter::begin(prefixSyncLabel());
    const CallerIdPrefixFetchResult result = co_await CallerIdPrefixApi::fetch(etag);
    SyncStatusCenter::end(prefixSyncLabel(), succeeded(result.status));
    co_return afterFetch(result);
}

QCoro::Task<QList<CallerIdPrefix>> CallerIdPrefixRepository::loadCached()
{
    // No asynchronous work: the list is read from preferences and returned at once.
    co_return loadCachedNow();
}

void CallerIdPrefixRepository::clear()
{
    // Both removals share the try, so if removing the list throws, the ETag stays stored.
    try {
        PreferencesStore::remove(PreferenceKeys::callerIdPrefixes);
        PreferencesStore::remove(PreferenceKeys::callerIdPrefixesEtag);
    } catch (const PreferencesError &error) {
        log(QStringLiteral("clear: キャッシュを消せませんでした"), QString::fromUtf8(error.what()));
    }
}
