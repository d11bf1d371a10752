/*
 * Parses one entry of a room's file list, mixing lenient and strict reads: url and created_at
 * accept only JSON strings, while the other texts go through their text form.
 */
#include "chat/models/room_file.h"

#include "chat/models/chat_json.h"

namespace {

// A text as it stands; any other value is none.
std::optional<QString> plainText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

RoomFile RoomFile::fromJson(const QJsonObject &json)
{
    Fields fields;
    fields.path = ChatJson::textForm(json, QStringLiteral("path")).value_or(QString());
    fields.name = ChatJson::textForm(json, QStringLiteral("name")).value_or(QString());
    fields.type = ChatJson::textForm(json, QStringLiteral("type"));
    fields.size = JsonFields::integer(json, QStringLiteral("size")).value_or(0);
    fields.category = ChatJson::textForm(json, QStringLiteral("category"));
    // The uploader name comes from the nested user object; with no such object it stays unset.
    if (const std::optional<QJsonObject> user = JsonFields::object(json, QStringLiteral("user")))
        fields.uploaderName = ChatJson::textForm(*user, QStringLiteral("name"));
    fields.url = plainText(json, QStringLiteral("url"));
    // Only a value not counted as absent is parsed, so a missing key leaves messageId unset
    // instead of failing the required read.
    if (!JsonFields::isAbsent(json.value(QStringLiteral("message_id"))))
        fields.messageId = ChatJson::requiredInteger(json, QStringLiteral("message_id"));
    fields.createdAt = plainText(json, QStringLiteral("created_at"));
    return RoomFile(std::move(fields));
}
