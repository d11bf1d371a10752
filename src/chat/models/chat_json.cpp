#include "chat/models/chat_json.h"

#include <QRegularExpression>

#include <cmath>

namespace ChatJson {

namespace {
bool isWholeInt64(double number)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    return std::isfinite(number) && number >= -limit && number < limit
            && std::trunc(number) == number;
}
} // namespace

std::optional<qint64> intOrNumericText(const QJsonValue &value)
{
    if (value.isDouble() && isWholeInt64(value.toDouble()))
        return qint64(value.toDouble());
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = JsonFields::looseText(value).value_or(QString());
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

qint64 requiredInteger(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble() || !isWholeInt64(value.toDouble()))
        throw JsonFields::typeError(key, "an integer");
    return qint64(value.toDouble());
}

QString requiredText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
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
    for (const QJsonValue &element : list(json, key).value_or(QJsonArray())) {
        const QString text = JsonFields::looseText(element).value_or(QString());
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

} // namespace ChatJson
