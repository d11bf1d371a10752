/*
 * Converts one emoji's reaction record between the hub's JSON and MessageReaction; toJson writes
 * the same four keys that fromJson reads.
 */
#include "chat/models/message_reaction.h"

#include <QJsonArray>

#include "chat/models/chat_json.h"

MessageReaction MessageReaction::fromJson(const QJsonObject &json)
{
    QStringList users;
    for (const QJsonValue &user :
         ChatJson::list(json, QStringLiteral("users")).value_or(QJsonArray())) {
        // Elements that looseText cannot read as a name are skipped, so users keeps only the
        // readable names, in order, and need not match count.
        if (const std::optional<QString> name = JsonFields::looseText(user))
            users.append(*name);
    }
    return MessageReaction(ChatJson::textForm(json, QStringLiteral("emoji")).value_or(QString()),
                           ChatJson::intOrNumericText(json, QStringLiteral("count")).value_or(0),
                           JsonFields::flag(json, QStringLiteral("reacted_by_me")), users);
}

QJsonObject MessageReaction::toJson() const
{
    // users goes out as a list of texts, so an empty list still writes the key.
    return QJsonObject{{QStringLiteral("emoji"), _emoji},
                       {QStringLiteral("count"), _count},
                       {QStringLiteral("reacted_by_me"), _reactedByMe},
                       {QStringLiteral("users"), QJsonArray::fromStringList(_users)}};
}
