/*
 * Turns a positive second count into colon-separated fields, with every field after the first
 * padded to two digits.
 */
#include "sip/format_call_duration.h"

namespace {
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
} // namespace

std::optional<QString> formatCallDuration(std::optional<int> seconds)
{
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    const int hours = *seconds / 3600;
    // For 3725 seconds, 3725 % 3600 is 125, giving 2 minutes and 5 seconds left over: "1:02:05".
    const int minutes = *seconds % 3600 / 60;
    const int rest = *seconds % 60;
    if (hours == 0)
        return QString::number(minutes) + QLatin1Char(':') + twoDigits(rest);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':')
            + twoDigits(rest);
}
