#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The quoted message shown above a reply.
class ReplyTo
{
public:
    ReplyTo(bool deleted, std::optional<QString> sender, std::optional<QString> contentPreview)
        : _deleted(deleted), _sender(std::move(sender)), _contentPreview(std::move(contentPreview))
    { }

    // "deleted" true only for the JSON value true; the texts by their text form.
    static ReplyTo fromJson(const QJsonObject &json);
    // As fromJson reads it; absent texts are left out.
    QJsonObject toJson() const;

    // The quoted message was deleted.
    bool deleted() const { return _deleted; }
    const std::optional<QString> &sender() const { return _sender; }
    const std::optional<QString> &contentPreview() const { return _contentPreview; }

    bool operator==(const ReplyTo &other) const = default;

private:
    bool _deleted;
    std::optional<QString> _sender;
    std::optional<QString> _contentPreview;
};
