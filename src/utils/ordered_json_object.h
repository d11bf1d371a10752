#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A JSON object written with its keys in the order they were inserted, for bodies and stored
// forms whose key order is fixed (QJsonObject sorts its keys). Objects and lists of objects
// nest in their own order.
class OrderedJsonObject
{
public:
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    OrderedJsonObject &insert(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &insert(const QString &key, const QList<OrderedJsonObject> &objects);
    // Drops the key where it stands; the other keys keep their order.
    OrderedJsonObject &remove(const QString &key);

    bool isEmpty() const { return _entries.isEmpty(); }
    QStringList keys() const;
    // Compact JSON text, keys in insertion order.
    QByteArray toJson() const;
    // The same content as a QJsonObject, for readers that do not care about the order.
    QJsonObject toObject() const;

    bool operator==(const OrderedJsonObject &other) const { return toJson() == other.toJson(); }

    // Compact JSON text of a list of objects, each in its own order.
    static QByteArray listToJson(const QList<OrderedJsonObject> &objects);

private:
    struct Entry
    {
        QString key;
        QByteArray encoded;
        QJsonValue value;
    };

    QList<Entry> _entries;
};

// The value, or JSON null when it is absent.
template<typename T>
QJsonValue jsonOrNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The toJson() of each record, in order.
template<typename Record>
QList<OrderedJsonObject> toJsonList(const QList<Record> &records)
{
    QList<OrderedJsonObject> list;
    for (const Record &record : records)
        list.append(record.toJson());
    return list;
}
