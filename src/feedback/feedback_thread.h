#pragma once

#include "feedback/feedback_thread_message.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One feedback thread: the feedback as sent, followed by the answers and replies in the hub's
// order.
class FeedbackThread
{
public:
    // From the body of GET /api/feedback/<id>: the object "feedback" (its integer "id"
    // required) and the list "messages". Throws on anything of the wrong shape.
    static FeedbackThread fromJson(const QJsonObject &json);

    qint64 id() const { return _id; }
    const std::optional<QString> &statusLabel() const { return _statusLabel; }
    const QList<FeedbackThreadMessage> &messages() const { return _messages; }

private:
    qint64 _id = 0;
    std::optional<QString> _statusLabel;
    QList<FeedbackThreadMessage> _messages;
};

// The objects of a JSON list under `key` (absent or null: none); throws when the value is no
// list or an element no object.
QList<QJsonObject> feedbackObjectList(const QJsonObject &json, const QString &key);
