/*
 * Turns a schedule update into the hub's JSON body, always with "enabled", and with each optional
 * part only when it holds a value.
 */
#include "chat/services/room_schedule_update.h"

#include <QJsonArray>

OrderedJsonObject RoomScheduleUpdate::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("enabled"), enabled);
    if (weekdays)
        json.insert(QStringLiteral("weekdays"), QJsonArray::fromStringList(*weekdays));
    if (openingHourStart)
        json.insert(QStringLiteral("opening_hour_start"), *openingHourStart);
    if (openingHourEnd)
        json.insert(QStringLiteral("opening_hour_end"), *openingHourEnd);
    if (closingAction)
        json.insert(QStringLiteral("closing_action"), *closingAction);
    // Presence is tested, not truth, so a given false is still sent as "sync_japanese_holidays":
    // false.
    if (syncJapaneseHolidays)
        json.insert(QStringLiteral("sync_japanese_holidays"), *syncJapaneseHolidays);
    if (holidays)
        json.insert(QStringLiteral("holidays"), toJsonList(*holidays));
    return json;
}
