#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Someone in the room's conference call.
class ConferenceParticipant
{
public:
    ConferenceParticipant(QString name, std::optional<QString> avatarUrl)
        : _name(std::move(name)), _avatarUrl(std::move(avatarUrl))
    { }

    static ConferenceParticipant fromJson(const QJsonObject &json);
    // One participant per object of the body's list "participants", in order (other elements
    // are skipped); none when there is no such list.
    static QList<ConferenceParticipant> listFromResponse(const QJsonObject &body);

    const QString &name() const { return _name; }
    const std::optional<QString> &avatarUrl() const { return _avatarUrl; }

    bool operator==(const ConferenceParticipant &other) const = default;

private:
    QString _name;
    std::optional<QString> _avatarUrl;
};
