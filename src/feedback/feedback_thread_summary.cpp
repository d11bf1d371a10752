/*
 * Turns one hub JSON thread object into a FeedbackThreadSummary. Only an integer id is required;
 * every other field gets a default or is left empty.
 */
#include "feedback/feedback_thread_summary.h"

#include "utils/json_fields.h"

#include <stdexcept>

std::optional<QDateTime> feedbackTime(const QJsonObject &json, const QString &key)
{
    const std::optional<QString> text = JsonFields::text(json, key);
    if (!text)
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    // Text that does not parse as an ISO date gives an invalid QDateTime, which is reported as
    // none so callers never see an invalid time.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

qint64 requiredFeedbackId(const QJsonObject &json)
{
    const std::optional<qint64> id = JsonFields::integer(json, QStringLiteral("id"));
    if (!id)
        throw std::runtime_error("type error: \"id\" is missing");
    return *id;
}

FeedbackThreadSummary FeedbackThreadSummary::fromJson(const QJsonObject &json)
{
    FeedbackThreadSummary summary;
    // The id is read first, so a thread without one throws before any other field is looked at.
    summary._id = requiredFeedbackId(json);
    // A missing title shows a placeholder, and a missing status label becomes an empty string. The
    // category stays an optional, so an absent label remains distinguishable from an empty one.
    summary._title =
            JsonFields::text(json, QStringLiteral("title")).value_or(QStringLiteral("(件名なし)"));
    summary._statusLabel =
            JsonFields::text(json, QStringLiteral("status_label")).value_or(QString());
    summary._unread = JsonFields::flag(json, QStringLiteral("unread"));
    summary._categoryLabel = JsonFields::text(json, QStringLiteral("category_label"));
    summary._lastActivityAt = feedbackTime(json, QStringLiteral("last_activity_at"));
    return summary;
}
