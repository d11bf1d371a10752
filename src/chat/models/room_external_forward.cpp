/*
 * Round-trips an outside forwarding number between the hub's JSON and RoomExternalForward, keeping
 * note and ring time optional.
 */
#include "chat/models/room_external_forward.h"

#include "chat/models/chat_json.h"

RoomExternalForward RoomExternalForward::fromJson(const QJsonObject &json)
{
    return RoomExternalForward(
            ChatJson::textForm(json, QStringLiteral("number")).value_or(QString()),
            ChatJson::textForm(json, QStringLiteral("name")),
            JsonFields::int32(json, QStringLiteral("ring_timeout")));
}

OrderedJsonObject RoomExternalForward::toJson() const
{
    OrderedJsonObject json;
    // An unset note or ring time goes out as null, never omitted.
    json.insert(QStringLiteral("number"), _number)
            .insert(QStringLiteral("name"), jsonOrNull(_name))
            .insert(QStringLiteral("ring_timeout"), jsonOrNull(_ringTimeout));
    return json;
}
