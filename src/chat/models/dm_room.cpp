/*
 * Turns a DM list entry from the hub into a DmRoom, and turns a DmRoom into the ChatRoom the
 * conversation screen opens.
 */
#include "chat/models/dm_room.h"

#include "chat/models/chat_json.h"
#include "chat/models/message.h"

DmRoom DmRoom::fromJson(const QJsonObject &json)
{
    // A missing peer reads as an empty object, so the name falls back to the default sender and
    // the avatar stays absent.
    const QJsonObject peer =
            JsonFields::object(json, QStringLiteral("peer")).value_or(QJsonObject());
    return DmRoom(ChatJson::requiredInteger(json, QStringLiteral("id")),
                  ChatJson::textForm(peer, QStringLiteral("name"))
                          .value_or(QString::fromUtf8(Message::defaultSender)),
                  ChatJson::textForm(peer, QStringLiteral("avatar_url")),
                  ChatJson::textForm(json, QStringLiteral("expires_at")),
                  ChatJson::textForm(json, QStringLiteral("last_message")));
}

ChatRoom DmRoom::toChatRoom() const
{
    ChatRoom::Fields fields;
    fields.id = _id;
    fields.name = _name;
    // The avatar, expiry and last message are not carried over; every other ChatRoom field keeps
    // its default.
    fields.isSecret = true;
    return ChatRoom(std::move(fields));
}
