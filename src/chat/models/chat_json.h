#pragma once

#include "utils/json_fields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The reading rules of the chat records, on top of JsonFields. A value that a rule refuses
// fails the whole record with a type error (an InternalError).
namespace ChatJson {

// The value's text form (a number as its decimal text); absent when missing or null.
inline std::optional<QString> textForm(const QJsonObject &json, const QString &key)
{
    return JsonFields::looseText(json.value(key));
}

// An integer as it stands; anything else as its text form parsed as a decimal integer (an
// optional sign and the digits 0-9). Absent when that does not parse.
std::optional<qint64> intOrNumericText(const QJsonValue &value);

inline std::optional<qint64> intOrNumericText(const QJsonObject &json, const QString &key)
{
    return intOrNumericText(json.value(key));
}

// A whole number that must be there: a text, a fraction or a missing value fails.
qint64 requiredInteger(const QJsonObject &json, const QString &key);

// A text that must be there.
QString requiredText(const QJsonObject &json, const QString &key);

// True, false, or absent for missing or null; any other value fails.
std::optional<bool> strictFlag(const QJsonObject &json, const QString &key);

// A list, or absent for missing or null; any other value fails.
std::optional<QJsonArray> list(const QJsonObject &json, const QString &key);

// The elements of a list, each of which must be an object.
QList<QJsonObject> objects(const QJsonArray &array, const QString &key);

// The elements of a list that are objects; others are dropped.
QList<QJsonObject> objectsOnly(const QJsonArray &array);

// A list of texts: the text form of each element in order, empty texts (and nulls) dropped;
// none for missing or null. A value that is not a list fails.
QStringList textList(const QJsonObject &json, const QString &key);

// One record per element of the list `key`; missing or null gives none, a value that is not
// a list of objects fails.
template<typename Record>
QList<Record> records(const QJsonObject &json, const QString &key)
{
    QList<Record> result;
    for (const QJsonObject &element : objects(list(json, key).value_or(QJsonArray()), key))
        result.append(Record::fromJson(element));
    return result;
}

// As records(), but the list must be there.
template<typename Record>
QList<Record> requiredRecords(const QJsonObject &json, const QString &key)
{
    if (!list(json, key))
        throw JsonFields::typeError(key, "a list");
    return records<Record>(json, key);
}

} // namespace ChatJson
