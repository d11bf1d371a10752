#pragma once

#include "utils/iso_time.h"
#include "utils/json_fields.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

// Readers of loosely typed JSON values, where a value of an unexpected kind means "none"
// rather than a broken record.
namespace LooseJson {

// A whole number as it is, or a text that reads as one ("12" gives 12); anything else (a
// fraction, "abc", true, a missing value) is none.
inline std::optional<qint64> integer(const QJsonValue &value)
{
    if (value.isDouble())
        return JsonFields::exactInteger(value);
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// An ISO-8601 text as a time; anything else, an empty text or one that does not parse or could
// not be written back is none.
inline std::optional<QDateTime> isoTime(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return storableIsoTime(value.toString());
}

} // namespace LooseJson
