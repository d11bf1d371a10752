#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One message of a feedback thread: the user's own (fromUser) or the support team's.
class FeedbackThreadMessage
{
public:
    // Throws on fields of the wrong JSON type; screenshot entries that are no text are skipped.
    static FeedbackThreadMessage fromJson(const QJsonObject &json);
    // The feedback as the user sent it, from the thread's "feedback" object.
    static FeedbackThreadMessage fromFeedback(const QJsonObject &feedback);

    const QString &body() const { return _body; }
    bool fromUser() const { return _fromUser; }
    const std::optional<QString> &author() const { return _author; }
    bool hasDebugLog() const { return _hasDebugLog; }
    // The screenshots' addresses.
    const QStringList &screenshots() const { return _screenshots; }
    const std::optional<QDateTime> &createdAt() const { return _createdAt; }

private:
    QString _body;
    bool _fromUser = false;
    std::optional<QString> _author;
    bool _hasDebugLog = false;
    QStringList _screenshots;
    std::optional<QDateTime> _createdAt;
};
