/*
 * Builds thread messages from JSON of two shapes. A reply object has "body", "from_user" and
 * "author". The thread's original feedback object keeps its text in "message", is always marked as
 * the user's, and gets no author. Both shapes share the screenshot and creation-time parsing.
 */
#include "feedback/feedback_thread_message.h"

#include "feedback/feedback_thread_summary.h"
#include "utils/json_fields.h"

#include <QJsonArray>

namespace {
// Non-string entries are dropped silently, so ["a", 5, null] yields one address. A present value
// that is not a list throws.
QStringList screenshotAddresses(const QJsonObject &json)
{
    const QString key = QStringLiteral("screenshots");
    const QJsonValue value = json.value(key);
    if (JsonFields::isAbsent(value))
        return {};
    if (!value.isArray())
        throw JsonFields::typeError(key, "a list");
    QStringList addresses;
    for (const QJsonValue &entry : value.toArray()) {
        if (entry.isString())
            addresses.append(entry.toString());
    }
    return addresses;
}
} // namespace

FeedbackThreadMessage FeedbackThreadMessage::fromJson(const QJsonObject &json)
{
    FeedbackThreadMessage message;
    // A missing body becomes an empty string, so body() always returns text.
    message._body = JsonFields::text(json, QStringLiteral("body")).value_or(QString());
    message._fromUser = JsonFields::flag(json, QStringLiteral("from_user"));
    message._author = JsonFields::text(json, QStringLiteral("author"));
    message._hasDebugLog = JsonFields::flag(json, QStringLiteral("has_debug_log"));
    message._screenshots = screenshotAddresses(json);
    message._createdAt = feedbackTime(json, QStringLiteral("created_at"));
    return message;
}

FeedbackThreadMessage FeedbackThreadMessage::fromFeedback(const QJsonObject &feedback)
{
    FeedbackThreadMessage message;
    message._body = JsonFields::text(feedback, QStringLiteral("message")).value_or(QString());
    // Set to true without reading "from_user": the original feedback is the user's own.
    message._fromUser = true;
    message._hasDebugLog = JsonFields::flag(feedback, QStringLiteral("has_debug_log"));
    message._screenshots = screenshotAddresses(feedback);
    message._createdAt = feedbackTime(feedback, QStringLiteral("created_at"));
    return message;
}
