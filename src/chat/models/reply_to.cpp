#include "chat/models/reply_to.h"

#include "chat/models/chat_json.h"

ReplyTo ReplyTo::fromJson(const QJsonObject &json)
{
    return ReplyTo(JsonFields::flag(json, QStringLiteral("deleted")),
                   ChatJson::textForm(json, QStringLiteral("sender")),
                   ChatJson::textForm(json, QStringLiteral("content_preview")));
}
