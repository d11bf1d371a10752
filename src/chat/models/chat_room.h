#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A chat room as the room list and the conversation know it.
class ChatRoom
{
public:
    struct Fields
    {
        qint64 id = 0;
        QString name;
        QString createdAt;
        QString updatedAt; // also the room icon's cache-buster
        std::optional<QString> icon;
        std::optional<QString> iconUrl;
        std::optional<QString> lastMessage; // the preview of the newest message
        bool muted = false;
        QString notificationLevel = QStringLiteral("all"); // "all", "mentions" or "none"
        bool isSecret = false;                             // a secret direct message
        std::optional<QString> notifyWindowStart;          // HH:MM
        std::optional<QString> notifyWindowEnd;            // HH:MM
        int unreadCount = 0;
        bool hasPhoneNumber = false;
        QString flavor = QStringLiteral("chat"); // "sip" or "chat"
        bool isGroupRoom = false;

        bool operator==(const Fields &other) const = default;
    };

    explicit ChatRoom(Fields fields) : _fields(std::move(fields)) { }

    // "id" must be an integer; "unread_count" a number (truncated) or missing; the other keys
    // are read tolerantly.
    static ChatRoom fromJson(const QJsonObject &json);
    // {"id", "name", "created_at", "updated_at", "icon", "icon_url", "lastMessage"} in this
    // order, null for what is absent.
    OrderedJsonObject toJson() const;

    qint64 id() const { return _fields.id; }
    const QString &name() const { return _fields.name; }
    const QString &createdAt() const { return _fields.createdAt; }
    const QString &updatedAt() const { return _fields.updatedAt; }
    const std::optional<QString> &icon() const { return _fields.icon; }
    const std::optional<QString> &iconUrl() const { return _fields.iconUrl; }
    const std::optional<QString> &lastMessage() const { return _fields.lastMessage; }
    bool muted() const { return _fields.muted; }
    const QString &notificationLevel() const { return _fields.notificationLevel; }
    bool isSecret() const { return _fields.isSecret; }
    const std::optional<QString> &notifyWindowStart() const { return _fields.notifyWindowStart; }
    const std::optional<QString> &notifyWindowEnd() const { return _fields.notifyWindowEnd; }
    int unreadCount() const { return _fields.unreadCount; }
    bool hasPhoneNumber() const { return _fields.hasPhoneNumber; }
    const QString &flavor() const { return _fields.flavor; }
    bool isGroupRoom() const { return _fields.isGroupRoom; }

    bool operator==(const ChatRoom &other) const = default;

private:
    Fields _fields;
};
