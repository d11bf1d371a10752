#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Where a room call is dialled.
class CallTarget
{
public:
    CallTarget(QString conferenceNumber, std::optional<QString> sipUri)
        : _conferenceNumber(std::move(conferenceNumber)), _sipUri(std::move(sipUri))
    { }

    // The body must hold "room_id" as a number; an empty "sip_uri" counts as none.
    static CallTarget fromJson(const QJsonObject &json);

    // The number the phone screen dials; empty when the hub gave none.
    const QString &conferenceNumber() const { return _conferenceNumber; }
    // The SIP URI of the room's telephony, whose host the call goes to.
    const std::optional<QString> &sipUri() const { return _sipUri; }

    bool operator==(const CallTarget &other) const = default;

private:
    QString _conferenceNumber;
    std::optional<QString> _sipUri;
};
