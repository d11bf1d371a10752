#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A file attached to a message, as the hub stores it.
class Attachment
{
public:
    Attachment(QString url, std::optional<QString> path, std::optional<QString> name,
               std::optional<qint64> size, std::optional<QString> type);

    // "url", "path", "name" and "type" by their text form; "size" an integer or a numeric text.
    static Attachment fromJson(const QJsonObject &json);
    // {"url", "path", "name", "size", "type"} in this order, null for what is absent: the form
    // a message send or edit carries.
    OrderedJsonObject toJson() const;

    const QString &url() const { return _url; }
    // The file's path in the hub's storage: what the image proxy and downloads ask for.
    const std::optional<QString> &path() const { return _path; }
    const std::optional<QString> &name() const { return _name; }
    std::optional<qint64> size() const { return _size; }
    // "image", "pdf" or "file" for what this client sends.
    const std::optional<QString> &type() const { return _type; }

    bool operator==(const Attachment &other) const = default;

private:
    QString _url;
    std::optional<QString> _path;
    std::optional<QString> _name;
    std::optional<qint64> _size;
    std::optional<QString> _type;
};
