/*
 * Builds a User from one JSON object, filling a missing role with "member".
 */
#include "chat/models/user.h"

#include "chat/models/chat_json.h"

User User::fromJson(const QJsonObject &json)
{
    // The avatar stays empty whenever JsonFields::text yields nothing for "avatar_url".
    return User(ChatJson::requiredInteger(json, QStringLiteral("id")),
                ChatJson::requiredText(json, QStringLiteral("name")),
                JsonFields::text(json, QStringLiteral("role")).value_or(QStringLiteral("member")),
                JsonFields::text(json, QStringLiteral("avatar_url")));
}
