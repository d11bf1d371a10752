#pragma once

#include "utils/internal_error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

// Strict readers of hub JSON fields: a missing or null value is absent, a value of another
// type fails the parse with a readable error. The body of an answer is read here too.
namespace JsonFields {

// The body of a hub answer as a JSON object: absent when it is not JSON or not an object.
inline std::optional<QJsonObject> bodyObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// What a body that is not JSON at all throws: the same type error as JSON of another shape,
// or "FormatException: " with the parser's reason.
enum class NotJson { typeError, formatException };

// The body of a hub answer as a JSON object; any other body throws.
inline QJsonObject requireBodyObject(const QByteArray &body, NotJson notJson = NotJson::typeError)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError && notJson == NotJson::formatException)
        throw InternalError("FormatException: " + error.errorString().toStdString());
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw InternalError("type error: the response body is not a JSON object");
    return document.object();
}

inline InternalError typeError(const QString &key, const char *expected)
{
    return InternalError(QStringLiteral("type error: \"%1\" is not %2")
                                 .arg(key, QLatin1String(expected))
                                 .toStdString());
}

inline bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

inline std::optional<QString> text(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        throw typeError(key, "a text");
    return value.toString();
}

// A JSON number without a fraction that a 64-bit integer holds, exactly as it was written (an
// integer above 2^53 is not rounded through a double). Any other value, a number beyond that
// range included, has none.
inline std::optional<qint64> exactInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for a fraction or a number out of range; a second default
    // tells that apart from a stored 0.
    const qint64 integer = value.toInteger(0);
    if (integer == 0 && value.toInteger(1) != 0)
        return std::nullopt;
    return integer;
}

inline std::optional<double> number(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw typeError(key, "a number");
    return value.toDouble();
}

// A number truncated to a whole `Int`; one beyond the range of `Int` fails with a range error.
template<typename Int>
std::optional<Int> whole(const QJsonObject &json, const QString &key)
{
    const std::optional<double> value = number(json, key);
    if (!value)
        return std::nullopt;
    const auto outOfRange = [&key] {
        return InternalError(
                QStringLiteral("range error: \"%1\" is out of range").arg(key).toStdString());
    };
    // A whole number as written, so that a large integer keeps its last digits.
    if (const std::optional<qint64> exact = exactInteger(json.value(key))) {
        if (*exact < std::numeric_limits<Int>::min() || *exact > std::numeric_limits<Int>::max())
            throw outOfRange();
        return Int(*exact);
    }
    const double truncated = std::trunc(*value);
    // The lowest value is a power of two, so both bounds are exact as doubles.
    constexpr double lowest = double(std::numeric_limits<Int>::min());
    if (truncated < lowest || truncated >= -lowest)
        throw outOfRange();
    return Int(truncated);
}

inline std::optional<qint64> integer(const QJsonObject &json, const QString &key)
{
    return whole<qint64>(json, key);
}

inline std::optional<int> int32(const QJsonObject &json, const QString &key)
{
    return whole<int>(json, key);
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

// The text form of a loosely typed value: a string as it stands, a whole number without a
// fraction, another number with up to 17 digits, true or false, a list or object as compact
// JSON. Missing or null has none.
inline std::optional<QString> looseText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        if (const std::optional<qint64> integer = exactInteger(value))
            return QString::number(*integer);
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// The records that Record::fromJson (answering an optional record) reads from the objects of
// a list, in order; other elements and objects it cannot read are left out.
template<typename Record>
QList<Record> records(const QJsonArray &list)
{
    QList<Record> read;
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        if (std::optional<Record> record = Record::fromJson(element.toObject()))
            read.append(std::move(*record));
    }
    return read;
}

// True only for the JSON value true.
inline bool flag(const QJsonObject &json, const QString &key)
{
    return json.value(key) == QJsonValue(true);
}

} // namespace JsonFields
