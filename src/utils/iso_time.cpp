/*
 * Reads ISO-8601 text into a time only when it parses with a UTC year of 1 to 9999, and writes
 * times as UTC text.
 */
#include "utils/iso_time.h"

std::optional<QDateTime> storableIsoTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    const int utcYear = parsed.toUTC().date().year();
    if (utcYear < 1 || utcYear > 9999)
        return std::nullopt;
    return parsed;
}

QString isoUtcText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}
