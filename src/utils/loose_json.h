#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <optional>

// Readers of loosely typed JSON values, where a value of an unexpected kind means "none"
// rather than a broken record.
namespace LooseJson {

// A whole number as it is, or a text that reads as one ("12" gives 12); anything else (a
// fraction, "abc", true, a missing value) is none.
inline std::optional<qint64> integer(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number
            && std::abs(number) < 9.007199254740992e15)
            return qint64(number);
        return std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// An ISO-8601 text as a time; anything else, an empty text or one that does not parse is none.
inline std::optional<QDateTime> isoTime(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

} // namespace LooseJson
