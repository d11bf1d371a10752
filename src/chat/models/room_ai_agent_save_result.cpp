/*
 * Builds the hub's reply to an AI agent settings save from JSON, reading the message, the returned
 * settings and the synced flag each on its own.
 */
#include "chat/models/room_ai_agent_save_result.h"

#include "chat/models/chat_json.h"

RoomAiAgentSaveResult RoomAiAgentSaveResult::fromJson(const QJsonObject &json)
{
    RoomAiAgentSaveResult result;
    result.message = ChatJson::textForm(json, QStringLiteral("message")).value_or(QString());
    result.settings = RoomAiAgentSettings::fromJson(
            JsonFields::object(json, QStringLiteral("settings")).value_or(QJsonObject()));
    result.synced = JsonFields::flag(json, QStringLiteral("synced"));
    return result;
}
