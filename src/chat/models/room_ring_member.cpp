/*
 * Reads and writes a room member's ring settings and makes edited copies, keeping the user and
 * name fixed so copyWith only changes ring, order and timeout.
 */
#include "chat/models/room_ring_member.h"

#include "chat/models/chat_json.h"

RoomRingMember RoomRingMember::fromJson(const QJsonObject &json)
{
    // Missing values take defaults: user 0, ring true, order 0 (first), timeout unset.
    return RoomRingMember(JsonFields::integer(json, QStringLiteral("user_id")).value_or(0),
                          ChatJson::textForm(json, QStringLiteral("name")).value_or(QString()),
                          ChatJson::strictFlag(json, QStringLiteral("ring")).value_or(true),
                          JsonFields::int32(json, QStringLiteral("ring_order")).value_or(0),
                          JsonFields::int32(json, QStringLiteral("ring_timeout")));
}

OrderedJsonObject RoomRingMember::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("user_id"), _userId)
            .insert(QStringLiteral("ring"), _ring)
            .insert(QStringLiteral("ring_order"), _ringOrder)
            .insert(QStringLiteral("ring_timeout"), jsonOrNull(_ringTimeout));
    return json;
}

RoomRingMember RoomRingMember::copyWith(std::optional<bool> ring, std::optional<int> ringOrder,
                                        std::optional<int> ringTimeout) const
{
    // nullopt keeps the current value for each argument, e.g. copyWith(false) changes only ring
    // and keeps an order of 2 and a timeout of 20.
    return RoomRingMember(_userId, _name, ring.value_or(_ring), ringOrder.value_or(_ringOrder),
                          ringTimeout ? ringTimeout : _ringTimeout);
}
