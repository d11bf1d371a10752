/*
 * Formats a message's ISO timestamp for its row by comparing its local date with the local date of
 * `now`: the same day shows only the clock, the same year adds month and day, and older stamps
 * also add the year.
 */
#include "chat/message_time.h"

std::optional<QString> formatMessageTime(const std::optional<QString> &createdAt,
                                         const QDateTime &now)
{
    if (!createdAt || createdAt->isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*createdAt, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    const QDateTime local = parsed.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString clock = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return clock;
    if (local.date().year() == today.year())
        return local.toString(QStringLiteral("M/d ")) + clock;
    return local.toString(QStringLiteral("yyyy/M/d ")) + clock;
}
