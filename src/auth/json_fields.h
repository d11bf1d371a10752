#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <optional>
#include <stdexcept>

// Strict readers of hub JSON fields: a missing or null value is absent, a value of another
// type fails the parse with a readable error.
namespace JsonFields {

inline std::runtime_error typeError(const QString &key, const char *expected)
{
    return std::runtime_error(
        QStringLiteral("type error: \"%1\" is not %2").arg(key, QLatin1String(expected)).toStdString());
}

inline bool isAbsent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

inline std::optional<QString> text(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        throw typeError(key, "a text");
    return value.toString();
}

inline std::optional<qint64> integer(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw typeError(key, "a number");
    return qint64(std::trunc(value.toDouble()));
}

inline std::optional<QJsonObject> object(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isObject())
        throw typeError(key, "an object");
    return value.toObject();
}

// True only for the JSON value true.
inline bool flag(const QJsonObject &json, const QString &key)
{
    return json.value(key) == QJsonValue(true);
}

} // namespace JsonFields
