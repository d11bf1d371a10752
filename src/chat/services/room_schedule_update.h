#pragma once

#include "chat/models/room_holiday.h"
#include "utils/ordered_json_object.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A save of a room's business hours: whether they apply, and each other part only when given.
struct RoomScheduleUpdate
{
    bool enabled = false;
    std::optional<QStringList> weekdays;     // "mon" ... "sun", in the order to store
    std::optional<QString> openingHourStart; // HH:MM
    std::optional<QString> openingHourEnd;
    std::optional<QString> closingAction; // "voicemail" or "hangup"
    std::optional<bool> syncJapaneseHolidays;
    std::optional<QList<RoomHoliday>> holidays;

    // "enabled", then the given keys in the order "weekdays", "opening_hour_start",
    // "opening_hour_end", "closing_action", "sync_japanese_holidays", "holidays".
    OrderedJsonObject toJson() const;
};
