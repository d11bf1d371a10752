#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The number a room sends faxes from, and whether it may send.
class FaxSenderNumber
{
public:
    FaxSenderNumber(std::optional<QString> phoneNumber, bool canSend)
        : _phoneNumber(std::move(phoneNumber)), _canSend(canSend)
    { }

    // "phone_number" by its text form; "can_send" true only for the JSON true.
    static FaxSenderNumber fromJson(const QJsonObject &json);

    const std::optional<QString> &phoneNumber() const { return _phoneNumber; }
    bool canSend() const { return _canSend; }

private:
    std::optional<QString> _phoneNumber;
    bool _canSend;
};
