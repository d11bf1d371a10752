#pragma once

#include "utils/name_table.h"
#include "utils/ordered_json_object.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

enum class CallDirection { outgoing, incoming };

inline constexpr auto callDirectionNames = nameTable<CallDirection>({
        {CallDirection::outgoing, "outgoing"},
        {CallDirection::incoming, "incoming"},
});

// Calls to or from one number in one direction, merged: the newest call's time and talk time,
// how many calls were merged and their times (newest first). Immutable; times are held in UTC.
class CallHistoryEntry
{
public:
    // An empty list of times becomes the one time `timestamp`; every time is taken in UTC.
    CallHistoryEntry(QString number, const QDateTime &timestamp, CallDirection direction,
                     std::optional<int> durationSec = std::nullopt, int count = 1,
                     QList<QDateTime> timestamps = {});

    // Tolerant reading of a stored object; none when it has no number or no readable time.
    static std::optional<CallHistoryEntry> fromJson(const QJsonObject &json);
    // The stored form: "number", "timestamp", "direction", then "durationSec" when known,
    // "count" when above 1 and "timestamps" when more than one time is held.
    OrderedJsonObject toJson() const;

    CallHistoryEntry copyWithDuration(int seconds) const;

    const QString &number() const { return _number; }
    const QDateTime &timestamp() const { return _timestamp; }
    CallDirection direction() const { return _direction; }
    const std::optional<int> &durationSec() const { return _durationSec; }
    int count() const { return _count; }
    const QList<QDateTime> &timestamps() const { return _timestamps; }

    bool operator==(const CallHistoryEntry &other) const = default;

private:
    QString _number;
    QDateTime _timestamp;
    CallDirection _direction;
    std::optional<int> _durationSec;
    int _count;
    QList<QDateTime> _timestamps;
};

// The stored text of a time: ISO-8601 in UTC with milliseconds and "Z".
QString callHistoryTimeText(const QDateTime &time);
