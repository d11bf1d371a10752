/*
 * Keeps the call history as one JSON array text in preferences. Every operation loads the whole
 * list with loadAllNow, changes it in memory and writes it back with save; the coroutine members
 * only wrap these synchronous helpers, so nothing suspends between reading and writing. loadAllNow
 * also moves the older key over on its first read: its list is saved under the current key and the
 * older key is removed.
 */
#include "sip/call_history_repository.h"

#include "utils/debug_logger.h"
#include "utils/json_fields.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QList<CallHistoryEntry> parseList(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that cannot be parsed is logged and treated as an empty history; the stored text stays
    // until the next save overwrites it.
    if (error.error != QJsonParseError::NoError) {
        DebugLogger::instance().log(
                QStringLiteral("CallHistoryRepository._parseList: "
                               "保存済み通話履歴の解析に失敗（空リストを返す）"),
                QStringLiteral("FormatException: ") + error.errorString());
        return {};
    }
    // document.array() is empty for a document that is not an array, so a stored object also reads
    // as an empty history.
    return JsonFields::records<CallHistoryEntry>(document.array());
}

void save(const QList<CallHistoryEntry> &entries)
{
    PreferencesStore::setString(
            PreferenceKeys::callHistory,
            QString::fromUtf8(OrderedJsonObject::listToJson(toJsonList(entries))));
}

std::optional<QString> storedText(const QString &key)
{
    const std::optional<QString> text = PreferencesStore::getString(key);
    // An empty stored text counts as absent, so reading falls through to the older key.
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QList<CallHistoryEntry> loadAllNow()
{
    if (const std::optional<QString> current = storedText(PreferenceKeys::callHistory))
        return parseList(*current);
    if (const std::optional<QString> legacy = storedText(PreferenceKeys::legacyCallHistory)) {
        const QList<CallHistoryEntry> entries = parseList(*legacy);
        // The list is saved under the current key before the older key is removed, so a failure
        // between the two steps still leaves a copy.
        save(entries);
        PreferencesStore::remove(PreferenceKeys::legacyCallHistory);
        return entries;
    }
    return {};
}

QList<CallHistoryEntry> recordNow(const QString &number, CallDirection direction)
{
    // The number is trimmed before matching and storing, so " 100" and "100" merge into one entry.
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty())
        return loadAllNow();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<CallHistoryEntry> entries = loadAllNow();

    // The new time goes first and the matched entry's times follow, cut to maxTimestamps; for
    // example, an entry already holding 20 times drops its oldest when called again, while its
    // count still grows by one.
    QList<QDateTime> timestamps{now};
    int count = 1;
    const auto same = [&](const CallHistoryEntry &entry) {
        return entry.number() == trimmed && entry.direction() == direction;
    };
    const auto found = std::find_if(entries.cbegin(), entries.cend(), same);
    if (found != entries.cend()) {
        timestamps.append(found->timestamps());
        timestamps = timestamps.mid(0, CallHistoryRepository::maxTimestamps);
        count = found->count() + 1;
        // The matched entry is taken out and its merged replacement is put first, so a repeated
        // call moves to the top.
        entries.erase(found);
    }
    entries.prepend(CallHistoryEntry(trimmed, now, direction, std::nullopt, count, timestamps));
    // Entries past maxEntries are dropped from the old end, after the new entry has been placed
    // first.
    if (entries.size() > CallHistoryRepository::maxEntries)
        entries = entries.mid(0, CallHistoryRepository::maxEntries);
    save(entries);
    return entries;
}

QList<CallHistoryEntry> updateLatestDurationNow(CallDirection direction, const QString &number,
                                                int seconds)
{
    // A talk time under one second changes nothing and writes nothing.
    if (seconds < 1)
        return loadAllNow();
    QList<CallHistoryEntry> entries = loadAllNow();
    // Only the first entry is checked; when it does not match, the list is returned without
    // saving.
    if (!entries.isEmpty() && entries.first().number() == number.trimmed()
        && entries.first().direction() == direction) {
        entries.first() = entries.first().copyWithDuration(seconds);
        save(entries);
    }
    return entries;
}

QList<CallHistoryEntry> updateDurationOfNewestNow(CallDirection direction, const QString &number,
                                                  int seconds)
{
    if (seconds < 1)
        return loadAllNow();
    QList<CallHistoryEntry> entries = loadAllNow();
    // Walks the list newest first, updates only the first match and saves once.
    for (CallHistoryEntry &entry : entries) {
        if (entry.number() == number.trimmed() && entry.direction() == direction) {
            entry = entry.copyWithDuration(seconds);
            save(entries);
            break;
        }
    }
    return entries;
}

QList<CallHistoryEntry> removeNow(const CallHistoryEntry &entry)
{
    QList<CallHistoryEntry> entries = loadAllNow();
    // Matches on number, direction and newest time rather than the whole entry, so an entry whose
    // count or duration has changed since it was shown still matches.
    entries.removeIf([&](const CallHistoryEntry &stored) {
        return stored.number() == entry.number() && stored.direction() == entry.direction()
                && stored.timestamp() == entry.timestamp();
    });
    // Saves even when nothing matched.
    save(entries);
    return entries;
}

void clearNow()
{
    // Both keys are removed so that the next load does not bring the older history back.
    PreferencesStore::remove(PreferenceKeys::callHistory);
    PreferencesStore::remove(PreferenceKeys::legacyCallHistory);
}

} // namespace

QCoro::Task<QList<CallHistoryEntry>> CallHistoryRepository::loadAll()
{
    co_return loadAllNow();
}

QCoro::Task<QList<CallHistoryEntry>> CallHistoryRepository::record(QString number,
                                                                   CallDirection direction)
{
    co_return recordNow(number, direction);
}

QCoro::Task<QList<CallHistoryEntry>>
CallHistoryRepository::updateLatestDuration(CallDirection direction, QString number, int seconds)
{
    co_return updateLatestDurationNow(direction, number, seconds);
}

QCoro::Task<QList<CallHistoryEntry>>
CallHistoryRepository::updateDurationOfNewest(CallDirection direction, QString number, int seconds)
{
    co_return updateDurationOfNewestNow(direction, number, seconds);
}

QCoro::Task<QList<CallHistoryEntry>> CallHistoryRepository::remove(CallHistoryEntry entry)
{
    co_return removeNow(entry);
}

QCoro::Task<> CallHistoryRepository::clear()
{
    clearNow();
    co_return;
}
