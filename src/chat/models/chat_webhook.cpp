/*
 * Reads a webhook record leniently: an id that is neither an integer nor parses as one becomes 0,
 * a missing url becomes an empty text, and the other missing keys become none or false.
 */
#include "chat/models/chat_webhook.h"

#include "chat/models/chat_json.h"

ChatWebhook ChatWebhook::fromJson(const QJsonObject &json)
{
    Fields fields;
    fields.id = ChatJson::intOrNumericText(json, QStringLiteral("id")).value_or(0);
    fields.name = ChatJson::textForm(json, QStringLiteral("name"));
    fields.url = ChatJson::textForm(json, QStringLiteral("url")).value_or(QString());
    fields.masked = JsonFields::flag(json, QStringLiteral("masked"));
    fields.lastUsedAt = ChatJson::textForm(json, QStringLiteral("last_used_at"));
    return ChatWebhook(std::move(fields));
}
