/*
 * Reads one entry of the hub's voice list, each of its three texts defaulting to empty.
 */
#include "chat/models/room_ai_agent_voice.h"

#include "chat/models/chat_json.h"

RoomAiAgentVoice RoomAiAgentVoice::fromJson(const QJsonObject &json)
{
    const auto text = [&json](const char *key) {
        return ChatJson::textForm(json, QLatin1String(key)).value_or(QString());
    };
    return RoomAiAgentVoice(text("voice_id"), text("name"), text("preview_url"));
}
