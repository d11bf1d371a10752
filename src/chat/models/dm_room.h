#pragma once

#include "chat/models/chat_room.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A secret direct-message room as the DM list shows it.
class DmRoom
{
public:
    DmRoom(qint64 id, QString name, std::optional<QString> avatarUrl,
           std::optional<QString> expiresAt, std::optional<QString> lastMessage)
        : _id(id),
          _name(std::move(name)),
          _avatarUrl(std::move(avatarUrl)),
          _expiresAt(std::move(expiresAt)),
          _lastMessage(std::move(lastMessage))
    { }

    // "id" must be an integer and "peer" an object or missing; the name is the peer's, or
    // "名無しさん" without one.
    static DmRoom fromJson(const QJsonObject &json);

    // The room as the conversation screen opens it: secret, unread 0, level "all", flavour
    // "chat", no icon, no times, no phone number.
    ChatRoom toChatRoom() const;

    qint64 id() const { return _id; }
    // The other person's name.
    const QString &name() const { return _name; }
    const std::optional<QString> &avatarUrl() const { return _avatarUrl; }
    // When the DM expires, as the hub wrote it.
    const std::optional<QString> &expiresAt() const { return _expiresAt; }
    const std::optional<QString> &lastMessage() const { return _lastMessage; }

    bool operator==(const DmRoom &other) const = default;

private:
    qint64 _id;
    QString _name;
    std::optional<QString> _avatarUrl;
    std::optional<QString> _expiresAt;
    std::optional<QString> _lastMessage;
};
