#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// One emoji's reactions on a message.
class MessageReaction
{
public:
    MessageReaction(QString emoji, qint64 count, bool reactedByMe, QStringList users)
        : _emoji(std::move(emoji)),
          _count(count),
          _reactedByMe(reactedByMe),
          _users(std::move(users))
    { }

    // "count" an integer or a numeric text (0 otherwise); "users" a list or missing, any
    // other value fails.
    static MessageReaction fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &emoji() const { return _emoji; }
    qint64 count() const { return _count; }
    bool reactedByMe() const { return _reactedByMe; }
    // The names of those who reacted.
    const QStringList &users() const { return _users; }

    bool operator==(const MessageReaction &other) const = default;

private:
    QString _emoji;
    qint64 _count;
    bool _reactedByMe;
    QStringList _users;
};
