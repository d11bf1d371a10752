#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Times kept as ISO-8601 text. The text form holds the years 1 to 9999 only, so a time that
// falls outside them once converted to UTC could not be written back (Qt writes it as an empty
// text) and is read as no time at all.

// The time an ISO-8601 text gives, when it parses and can be written back.
std::optional<QDateTime> storableIsoTime(const QString &text);

// The time in UTC as ISO-8601 with milliseconds, e.g. "2025-03-04T05:06:07.000Z".
QString isoUtcText(const QDateTime &time);
