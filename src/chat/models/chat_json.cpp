/*
 * Implements the ChatJson reading rules on top of JsonFields: each helper returns a value, gives
 * none for a missing or null key, or throws a type error that names the key and fails the record.
 * list() and objects() underlie textList and the record templates.
 */
#include "chat/models/chat_json.h"

#include <QRegularExpression>

namespace ChatJson {

std::optional<qint64> intOrNumericText(const QJsonValue &value)
{
    // An exact integer is taken first. Otherwise the text form must match the anchored pattern, so
    // "-42" and "+7" parse while "4.2", " 42" and an empty text do not.
    if (const std::optional<qint64> integer = JsonFields::exactInteger(value))
        return integer;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = JsonFields::looseText(value).value_or(QString());
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    // A text beyond the qint64 range, such as twenty nines, matches the pattern, but toLongLong
    // reports failure, giving none.
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

qint64 requiredInteger(const QJsonObject &json, const QString &key)
{
    const std::optional<qint64> integer = JsonFields::exactInteger(json.value(key));
    if (!integer)
        throw JsonFields::typeError(key, "an integer");
    return *integer;
}

QString requiredText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // Only a JSON string passes; unlike textForm, a number fails here.
    if (!value.isString())
        throw JsonFields::typeError(key, "a text");
    return value.toString();
}

std::optional<bool> strictFlag(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (JsonFields::isAbsent(value))
        return std::nullopt;
    if (!value.isBool())
        throw JsonFields::typeError(key, "true or false");
    return value.toBool();
}

std::optional<QJsonArray> list(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (JsonFields::isAbsent(value))
        return std::nullopt;
    if (!value.isArray())
        throw JsonFields::typeError(key, "a list");
    return value.toArray();
}

QList<QJsonObject> objects(const QJsonArray &array, const QString &key)
{
    QList<QJsonObject> result;
    for (const QJsonValue &element : array) {
        // The first non-object element fails the whole list, and the error names the list's key.
        if (!element.isObject())
            throw JsonFields::typeError(key, "a list of objects");
        result.append(element.toObject());
    }
    return result;
}

QList<QJsonObject> objectsOnly(const QJsonArray &array)
{
    QList<QJsonObject> result;
    for (const QJsonValue &element : array) {
        if (element.isObject())
            result.append(element.toObject());
    }
    return result;
}

QStringList textList(const QJsonObject &json, const QString &key)
{
    QStringList texts;
    // A value that is not a list throws through list(); a missing or null one iterates an empty
    // array.
    for (const QJsonValue &element : list(json, key).value_or(QJsonArray())) {
        const QString text = JsonFields::looseText(element).value_or(QString());
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

} // namespace ChatJson
