/*
 * Turns a thread response into a FeedbackThread. The "feedback" object supplies the id and status
 * label and becomes the first message. Each object in "messages" is then appended after it, in
 * list order.
 */
#include "feedback/feedback_thread.h"

#include "feedback/feedback_thread_summary.h"
#include "utils/json_fields.h"

#include <QJsonArray>

#include <stdexcept>

// A bad element fails the whole parse here. Screenshot entries in message parsing are skipped
// instead.
QList<QJsonObject> feedbackObjectList(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (JsonFields::isAbsent(value))
        return {};
    if (!value.isArray())
        throw JsonFields::typeError(key, "a list");
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            throw JsonFields::typeError(key, "a list of objects");
        objects.append(element.toObject());
    }
    return objects;
}

FeedbackThread FeedbackThread::fromJson(const QJsonObject &json)
{
    const std::optional<QJsonObject> feedback =
            JsonFields::object(json, QStringLiteral("feedback"));
    // Without "feedback" there is neither an id nor a first message, so parsing stops.
    if (!feedback)
        throw std::runtime_error("type error: \"feedback\" is missing");
    FeedbackThread thread;
    thread._id = requiredFeedbackId(*feedback);
    thread._statusLabel = JsonFields::text(*feedback, QStringLiteral("status_label"));
    // The original submission always comes first, ahead of every entry of "messages".
    thread._messages.append(FeedbackThreadMessage::fromFeedback(*feedback));
    for (const QJsonObject &message : feedbackObjectList(json, QStringLiteral("messages")))
        thread._messages.append(FeedbackThreadMessage::fromJson(message));
    return thread;
}
