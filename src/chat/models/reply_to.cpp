/*
 * Reads and writes, in the hub's JSON form, the quote shown above a reply.
 */
#include "chat/models/reply_to.h"

#include "chat/models/chat_json.h"

ReplyTo ReplyTo::fromJson(const QJsonObject &json)
{
    return ReplyTo(JsonFields::flag(json, QStringLiteral("deleted")),
                   ChatJson::textForm(json, QStringLiteral("sender")),
                   ChatJson::textForm(json, QStringLiteral("content_preview")));
}

QJsonObject ReplyTo::toJson() const
{
    // deleted is always written, while absent texts stay absent after fromJson reads this object
    // back.
    QJsonObject json{{QStringLiteral("deleted"), _deleted}};
    if (_sender)
        json.insert(QStringLiteral("sender"), *_sender);
    if (_contentPreview)
        json.insert(QStringLiteral("content_preview"), *_contentPreview);
    return json;
}
