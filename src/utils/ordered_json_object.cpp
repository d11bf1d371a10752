/*
 * Builds JSON objects whose keys keep insertion order by storing each member twice: as its compact
 * JSON text, which toJson joins in order, and as a QJsonValue, which toObject feeds into a
 * key-sorted QJsonObject. A nested object or list is encoded by its own toJson when it is
 * inserted, so the stored text is a snapshot and later changes to the nested object are not seen.
 */
#include "utils/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {
// One value in compact JSON: QJsonDocument writes only objects and arrays, so the value goes
// inside a one-element array whose brackets are cut off again.
QByteArray encoded(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the value 5 the array text is "[5]", and mid(1, 1) leaves "5".
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QJsonValue &value)
{
    // A repeated key is appended, not replaced: toJson writes both entries, while toObject keeps
    // the last.
    _entries.append({key, encoded(value), value});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const OrderedJsonObject &object)
{
    _entries.append({key, object.toJson(), object.toObject()});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key,
                                             const QList<OrderedJsonObject> &objects)
{
    QJsonArray values;
    for (const OrderedJsonObject &object : objects)
        values.append(object.toObject());
    _entries.append({key, listToJson(objects), values});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::remove(const QString &key)
{
    // Removes every entry with that key, duplicates included.
    _entries.removeIf([&key](const Entry &entry) { return entry.key == key; });
    return *this;
}

QByteArray OrderedJsonObject::listToJson(const QList<OrderedJsonObject> &objects)
{
    QList<QByteArray> parts;
    for (const OrderedJsonObject &object : objects)
        parts.append(object.toJson());
    return '[' + parts.join(',') + ']';
}

QStringList OrderedJsonObject::keys() const
{
    QStringList keys;
    for (const Entry &entry : _entries)
        keys.append(entry.key);
    return keys;
}

QByteArray OrderedJsonObject::toJson() const
{
    QList<QByteArray> members;
    for (const Entry &entry : _entries)
        members.append(encoded(QJsonValue(entry.key)) + ':' + entry.encoded);
    return '{' + members.join(',') + '}';
}

QJsonObject OrderedJsonObject::toObject() const
{
    QJsonObject object;
    for (const Entry &entry : _entries)
        object.insert(entry.key, entry.value);
    return object;
}
