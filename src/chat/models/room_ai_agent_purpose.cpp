/*
 * Converts one AI agent purpose between its JSON object and RoomAiAgentPurpose.
 */
#include "chat/models/room_ai_agent_purpose.h"

#include "chat/models/chat_json.h"

#include <QJsonArray>

RoomAiAgentPurpose RoomAiAgentPurpose::fromJson(const QJsonObject &json)
{
    return RoomAiAgentPurpose(ChatJson::textForm(json, QStringLiteral("name")).value_or(QString()),
                              ChatJson::textList(json, QStringLiteral("fields")));
}

OrderedJsonObject RoomAiAgentPurpose::toJson() const
{
    OrderedJsonObject json;
    // An ordered object is used because QJsonObject would sort its keys; this way the output keeps
    // name before fields.
    json.insert(QStringLiteral("name"), _name)
            .insert(QStringLiteral("fields"), QJsonArray::fromStringList(_fields));
    return json;
}
