/*
 * Converts a hand-entered closed day to and from JSON; toJson leaves out the name key instead of
 * writing null when there is none.
 */
#include "chat/models/room_holiday.h"

#include "utils/json_fields.h"

RoomHoliday RoomHoliday::fromJson(const QJsonObject &json)
{
    return RoomHoliday(JsonFields::text(json, QStringLiteral("date")).value_or(QString()),
                       JsonFields::text(json, QStringLiteral("name")));
}

OrderedJsonObject RoomHoliday::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("date"), _date);
    if (_name)
        json.insert(QStringLiteral("name"), *_name);
    return json;
}
