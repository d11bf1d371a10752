/*
 * Reads where a room call is dialled from the hub's reply, checking only the type of the room id.
 */
#include "chat/models/call_target.h"

#include "chat/models/chat_json.h"

CallTarget CallTarget::fromJson(const QJsonObject &json)
{
    // A missing, null or text "room_id" fails the whole body; its value is not stored.
    if (!json.value(QStringLiteral("room_id")).isDouble())
        throw JsonFields::typeError(QStringLiteral("room_id"), "a number");
    std::optional<QString> sipUri = ChatJson::textForm(json, QStringLiteral("sip_uri"));
    // An empty SIP URI is dropped, so callers only need to test for presence.
    if (sipUri && sipUri->isEmpty())
        sipUri.reset();
    return CallTarget(
            ChatJson::textForm(json, QStringLiteral("conference_number")).value_or(QString()),
            std::move(sipUri));
}
