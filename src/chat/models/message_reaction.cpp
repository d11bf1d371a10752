#include "chat/models/message_reaction.h"

#include "chat/models/chat_json.h"

MessageReaction MessageReaction::fromJson(const QJsonObject &json)
{
    QStringList users;
    for (const QJsonValue &user :
         ChatJson::list(json, QStringLiteral("users")).value_or(QJsonArray())) {
        if (const std::optional<QString> name = JsonFields::looseText(user))
            users.append(*name);
    }
    return MessageReaction(ChatJson::textForm(json, QStringLiteral("emoji")).value_or(QString()),
                           ChatJson::intOrNumericText(json, QStringLiteral("count")).value_or(0),
                           JsonFields::flag(json, QStringLiteral("reacted_by_me")), users);
}
