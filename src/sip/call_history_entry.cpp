/*
 * Converts call history entries to and from their stored JSON form. Reading is tolerant: times may
 * be any ISO-8601 text and are turned into UTC, bad counts or durations fall back, and the count
 * is raised to the number of readable times. Writing leaves out the duration, count and time list
 * when they add nothing beyond their defaults, and every time is written through
 * callHistoryTimeText.
 */
#include "sip/call_history_entry.h"

#include "utils/json_fields.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A stored time: any value in its text form, parsed as ISO-8601 (a blank may stand for the
// "T"); a time without zone is local time.
std::optional<QDateTime> timeOf(const QJsonValue &value)
{
    std::optional<QString> text = JsonFields::looseText(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    // Index 10 is the character right after a YYYY-MM-DD date; a blank there is replaced by the
    // "T" that Qt's ISO parsing expects.
    if (text->size() > 10 && text->at(10) == QLatin1Char(' '))
        (*text)[10] = QLatin1Char('T');
    // The millisecond format is tried first, then the plain one; the first valid parse wins and is
    // returned in UTC.
    for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime parsed = QDateTime::fromString(*text, format);
        if (parsed.isValid())
            return parsed.toUTC();
    }
    return std::nullopt;
}

// A JSON number of at least `least`, truncated to a whole int (large ones are capped).
std::optional<int> wholeAtLeast(const QJsonValue &value, double least)
{
    // Rejects non-numbers, NaN, infinities and anything below `least`; for example, 2.9 with least
    // 1 gives 2, 0.5 with least 1 gives none, and 1e12 is capped to the int maximum.
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < least)
        return std::nullopt;
    return int(std::min(std::trunc(value.toDouble()), double(std::numeric_limits<int>::max())));
}

} // namespace

CallHistoryEntry::CallHistoryEntry(QString number, const QDateTime &timestamp,
                                   CallDirection direction, std::optional<int> durationSec,
                                   int count, QList<QDateTime> timestamps)
    : _number(std::move(number)),
      _timestamp(timestamp.toUTC()),
      _direction(direction),
      _durationSec(durationSec),
      _count(count),
      _timestamps(std::move(timestamps))
{
    // Keeps the time list from ever being empty, so it always holds at least the newest time.
    if (_timestamps.isEmpty())
        _timestamps.append(_timestamp);
    for (QDateTime &time : _timestamps)
        time = time.toUTC();
}

std::optional<CallHistoryEntry> CallHistoryEntry::fromJson(const QJsonObject &json)
{
    const QJsonValue number = json.value(QStringLiteral("number"));
    if (!number.isString() || number.toString().isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> timestamp = timeOf(json.value(QStringLiteral("timestamp")));
    if (!timestamp)
        return std::nullopt;

    QList<QDateTime> timestamps;
    const QJsonValue times = json.value(QStringLiteral("timestamps"));
    if (times.isArray()) {
        for (const QJsonValue &element : times.toArray()) {
            if (const std::optional<QDateTime> time = timeOf(element))
                timestamps.append(*time);
        }
    }
    if (timestamps.isEmpty())
        timestamps.append(*timestamp);

    // Example: a stored count of 1 with three readable times gives an entry count of 3, because
    // the larger of the two is used.
    const int storedCount = wholeAtLeast(json.value(QStringLiteral("count")), 1).value_or(1);
    // Any direction other than exactly the text "incoming" (missing, misspelled or not a string)
    // reads as outgoing.
    const CallDirection direction =
            json.value(QStringLiteral("direction")) == QJsonValue(QStringLiteral("incoming"))
            ? CallDirection::incoming
            : CallDirection::outgoing;
    return CallHistoryEntry(number.toString(), *timestamp, direction,
                            wholeAtLeast(json.value(QStringLiteral("durationSec")), 0),
                            std::max(storedCount, int(timestamps.size())), timestamps);
}

OrderedJsonObject CallHistoryEntry::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("number"), _number);
    json.insert(QStringLiteral("timestamp"), callHistoryTimeText(_timestamp));
    json.insert(QStringLiteral("direction"), callDirectionNames.nameOf(_direction));
    if (_durationSec)
        json.insert(QStringLiteral("durationSec"), *_durationSec);
    if (_count > 1)
        json.insert(QStringLiteral("count"), _count);
    if (_timestamps.size() > 1) {
        QJsonArray times;
        for (const QDateTime &time : _timestamps)
            times.append(callHistoryTimeText(time));
        json.insert(QStringLiteral("timestamps"), times);
    }
    return json;
}

CallHistoryEntry CallHistoryEntry::copyWithDuration(int seconds) const
{
    // Every other field is kept, and the constructor converts the times to UTC again, so the copy
    // differs from the original only in its duration.
    return CallHistoryEntry(_number, _timestamp, _direction, seconds, _count, _timestamps);
}

QString callHistoryTimeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}
