#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A file that a member posted in a room, as the room's file list gives it.
class RoomFile
{
public:
    struct Fields
    {
        QString path; // the hub's storage path: what downloads, previews, re-sends and deletes use
        QString name;
        std::optional<QString> type;
        qint64 size = 0;
        std::optional<QString> category; // "写真", "書類" or "ファイル"
        std::optional<QString> uploaderName;
        std::optional<QString> url;
        std::optional<qint64> messageId;
        std::optional<QString> createdAt;

        bool operator==(const Fields &other) const = default;
    };

    explicit RoomFile(Fields fields) : _fields(std::move(fields)) { }

    // "path", "name", "type", "category" and the uploader's name ("user" → "name") by their
    // text form. "size" must be a number (truncated), "message_id" an integer and "user" an
    // object when present; any other type fails the parse.
    static RoomFile fromJson(const QJsonObject &json);

    const QString &path() const { return _fields.path; }
    const QString &name() const { return _fields.name; }
    const std::optional<QString> &type() const { return _fields.type; }
    qint64 size() const { return _fields.size; }
    const std::optional<QString> &category() const { return _fields.category; }
    const std::optional<QString> &uploaderName() const { return _fields.uploaderName; }
    const std::optional<QString> &url() const { return _fields.url; }
    std::optional<qint64> messageId() const { return _fields.messageId; }
    const std::optional<QString> &createdAt() const { return _fields.createdAt; }

    bool isImage() const { return _fields.type == QStringLiteral("image"); }

    bool operator==(const RoomFile &other) const = default;

private:
    Fields _fields;
};
