#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One line of the feedback history: a thread with its title, status and unread mark.
class FeedbackThreadSummary
{
public:
    // Throws on a missing or non-integer "id" and on fields of the wrong JSON type.
    static FeedbackThreadSummary fromJson(const QJsonObject &json);

    qint64 id() const { return _id; }
    const QString &title() const { return _title; }
    const QString &statusLabel() const { return _statusLabel; }
    bool unread() const { return _unread; }
    const std::optional<QString> &categoryLabel() const { return _categoryLabel; }
    const std::optional<QDateTime> &lastActivityAt() const { return _lastActivityAt; }

private:
    qint64 _id = 0;
    QString _title;
    QString _statusLabel;
    bool _unread = false;
    std::optional<QString> _categoryLabel;
    std::optional<QDateTime> _lastActivityAt;
};

// A hub time text read as a time; none when absent or unparsable. Throws when it is no text.
std::optional<QDateTime> feedbackTime(const QJsonObject &json, const QString &key);
// The required integer "id"; throws when absent or of another type.
qint64 requiredFeedbackId(const QJsonObject &json);
