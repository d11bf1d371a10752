/*
 * Turns the first entry of a newest-first call history into a plain-text block for a feedback
 * report, giving direction, number, UTC time and talk time; an empty history gives none.
 */
#include "feedback/call_history_attachment.h"

#include "sip/format_call_duration.h"

std::optional<QString> formatLatestCallHistoryForFeedback(const QList<CallHistoryEntry> &entries)
{
    if (entries.isEmpty())
        return std::nullopt;
    const CallHistoryEntry &newest = entries.first();
    const QString direction = newest.direction() == CallDirection::incoming
            ? QStringLiteral("着信")
            : QStringLiteral("発信");
    // QDateTime holds milliseconds, so the time always has three fraction digits.
    const QString time = newest.timestamp().toUTC().toString(Qt::ISODateWithMs);
    // A duration that formatCallDuration cannot express is shown as unanswered or unknown.
    const QString duration =
            formatCallDuration(newest.durationSec()).value_or(QStringLiteral("未応答/不明"));
    return QStringLiteral("=== 通話履歴（最新1件・ユーザー同意のうえ添付 #962）===\n方向: ")
            + direction + QStringLiteral("\n番号: ") + newest.number()
            + QStringLiteral("\n日時(UTC): ") + time + QStringLiteral("\n通話時間: ") + duration;
}
