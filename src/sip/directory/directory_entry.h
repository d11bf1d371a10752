#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What a directory entry is: an organisation user, an outside contact or a device.
enum class DirectoryEntryType { member, external, device };

// Whether an entry's dial value is an extension or an outside number.
enum class DialKind { extension, external };

// One entry of the organisation directory, as the hub serves it and as the cache keeps it.
class DirectoryEntry
{
public:
    struct Fields
    {
        QString id;
        DirectoryEntryType type = DirectoryEntryType::external;
        QString name;
        std::optional<QString> kana;
        std::optional<QString> subtitle;
        QString value;
        DialKind kind = DialKind::external;
        std::optional<QString> fax;

        bool operator==(const Fields &other) const = default;
    };

    explicit DirectoryEntry(Fields fields) : _fields(std::move(fields)) { }

    // None when the object has no dial value or no name (both trimmed). The other fields are
    // read by their text form; a missing "id" becomes the dial value, an unknown "type" or
    // "kind" reads as external, and a "kana", "subtitle" or "fax" of only blanks is absent.
    static std::optional<DirectoryEntry> fromJson(const QJsonObject &json);
    // {"id", "type", "name", "kana"?, "subtitle"?, "dial": {"value", "kind"}, "fax"?} in this
    // order, the optional keys only when present: the form the hub sends and the cache keeps.
    OrderedJsonObject toJson() const;

    const QString &id() const { return _fields.id; }
    DirectoryEntryType type() const { return _fields.type; }
    const QString &name() const { return _fields.name; }
    const std::optional<QString> &kana() const { return _fields.kana; }
    const std::optional<QString> &subtitle() const { return _fields.subtitle; }
    // What is dialled.
    const QString &value() const { return _fields.value; }
    DialKind kind() const { return _fields.kind; }
    const std::optional<QString> &fax() const { return _fields.fax; }
    // The hub user number of an organisation user whose id is "member-<digits>"; none for
    // every other entry.
    std::optional<qint64> memberUserId() const;

    bool operator==(const DirectoryEntry &other) const = default;

private:
    Fields _fields;
};
