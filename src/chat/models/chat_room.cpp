/*
 * Reads and writes ChatRoom records. fromJson fills a Fields value key by key, and only the id is
 * required: names and stamps fall back to empty texts, the notification level to "all", the flavor
 * to "chat", flags to false, and the preview comes from the room's message list. toJson writes
 * back only the seven keys the header lists.
 */
#include "chat/models/chat_room.h"

#include "chat/models/chat_json.h"

namespace {
// The text form of "content" of the first element of "messages", when that list is not empty.
std::optional<QString> previewFrom(const QJsonObject &json)
{
    // Anything but a non-empty list, or a first element that is not an object, gives no preview
    // instead of failing the room.
    const QJsonValue messages = json.value(QStringLiteral("messages"));
    if (!messages.isArray() || messages.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue newest = messages.toArray().first();
    if (!newest.isObject())
        return std::nullopt;
    return ChatJson::textForm(newest.toObject(), QStringLiteral("content"));
}
} // namespace

ChatRoom ChatRoom::fromJson(const QJsonObject &json)
{
    Fields fields;
    fields.id = ChatJson::requiredInteger(json, QStringLiteral("id"));
    fields.name = ChatJson::textForm(json, QStringLiteral("name")).value_or(QString());
    fields.createdAt = ChatJson::textForm(json, QStringLiteral("created_at")).value_or(QString());
    fields.updatedAt = ChatJson::textForm(json, QStringLiteral("updated_at")).value_or(QString());
    fields.icon = ChatJson::textForm(json, QStringLiteral("icon"));
    fields.iconUrl = ChatJson::textForm(json, QStringLiteral("icon_url"));
    fields.lastMessage = previewFrom(json);
    fields.muted = JsonFields::flag(json, QStringLiteral("muted"));
    fields.notificationLevel = ChatJson::textForm(json, QStringLiteral("notification_level"))
                                       .value_or(QStringLiteral("all"));
    // The comparison is false when "type" is missing, so only a room whose type is exactly
    // "secret" counts.
    fields.isSecret = ChatJson::textForm(json, QStringLiteral("type")) == QStringLiteral("secret");
    const QJsonValue window = json.value(QStringLiteral("notify_window"));
    // A notify_window that is not an object leaves both ends unset; inside an object, either end
    // may still be missing on its own.
    if (window.isObject()) {
        fields.notifyWindowStart = ChatJson::textForm(window.toObject(), QStringLiteral("start"));
        fields.notifyWindowEnd = ChatJson::textForm(window.toObject(), QStringLiteral("end"));
    }
    // A missing count reads as 0.
    fields.unreadCount = JsonFields::int32(json, QStringLiteral("unread_count")).value_or(0);
    fields.hasPhoneNumber = JsonFields::flag(json, QStringLiteral("has_phone_number"));
    fields.flavor =
            ChatJson::textForm(json, QStringLiteral("flavor")).value_or(QStringLiteral("chat"));
    fields.isGroupRoom = JsonFields::flag(json, QStringLiteral("is_group_room"));
    return ChatRoom(std::move(fields));
}

OrderedJsonObject ChatRoom::toJson() const
{
    OrderedJsonObject json;
    // The chained inserts keep this key order in the output; absent optionals are written as null,
    // not left out.
    json.insert(QStringLiteral("id"), _fields.id)
            .insert(QStringLiteral("name"), _fields.name)
            .insert(QStringLiteral("created_at"), _fields.createdAt)
            .insert(QStringLiteral("updated_at"), _fields.updatedAt)
            .insert(QStringLiteral("icon"), jsonOrNull(_fields.icon))
            .insert(QStringLiteral("icon_url"), jsonOrNull(_fields.iconUrl))
            .insert(QStringLiteral("lastMessage"), jsonOrNull(_fields.lastMessage));
    return json;
}
