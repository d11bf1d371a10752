#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A member of a room.
class User
{
public:
    User(qint64 id, QString name, QString role, std::optional<QString> avatarUrl)
        : _id(id), _name(std::move(name)), _role(std::move(role)), _avatarUrl(std::move(avatarUrl))
    { }

    // "id" an integer and "name" a text, both required; "role" a text or missing; "avatar_url"
    // a text or null.
    static User fromJson(const QJsonObject &json);

    qint64 id() const { return _id; }
    const QString &name() const { return _name; }
    // "member", "owner" or "admin".
    const QString &role() const { return _role; }
    const std::optional<QString> &avatarUrl() const { return _avatarUrl; }

    bool operator==(const User &other) const = default;

private:
    qint64 _id;
    QString _name;
    QString _role;
    std::optional<QString> _avatarUrl;
};
