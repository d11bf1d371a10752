#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// An incoming webhook of a room: a URL the hub issued that an outside system calls to post into
// the room. A masked webhook's URL is hidden by the hub and offers no actions.
class ChatWebhook
{
public:
    struct Fields
    {
        qint64 id = 0;
        std::optional<QString> name;
        QString url;
        bool masked = false;
        std::optional<QString> lastUsedAt; // as the hub wrote it

        bool operator==(const Fields &other) const = default;
    };

    explicit ChatWebhook(Fields fields) : _fields(std::move(fields)) { }

    // Tolerant: "id" an integer or a decimal text (0 otherwise), the texts by their text form,
    // "masked" only for the JSON value true. Never fails.
    static ChatWebhook fromJson(const QJsonObject &json);

    qint64 id() const { return _fields.id; }
    const std::optional<QString> &name() const { return _fields.name; }
    const QString &url() const { return _fields.url; }
    bool masked() const { return _fields.masked; }
    const std::optional<QString> &lastUsedAt() const { return _fields.lastUsedAt; }

    bool operator==(const ChatWebhook &other) const = default;

private:
    Fields _fields;
};
