/*
 * Reads one preset template from its JSON object. The four texts go through one shared lookup that
 * turns a missing value into empty text, and the capture items are read as a list.
 */
#include "chat/models/room_ai_agent_preset_template.h"

#include "chat/models/chat_json.h"

RoomAiAgentPresetTemplate RoomAiAgentPresetTemplate::fromJson(const QJsonObject &json)
{
    const auto text = [&json](const char *key) {
        return ChatJson::textForm(json, QLatin1String(key)).value_or(QString());
    };
    Fields fields;
    fields.label = text("label");
    fields.systemPrompt = text("system_prompt");
    fields.firstMessage = text("first_message");
    fields.closingMessage = text("closing_message");
    fields.captureFields = ChatJson::textList(json, QStringLiteral("capture_fields"));
    return RoomAiAgentPresetTemplate(std::move(fields));
}
