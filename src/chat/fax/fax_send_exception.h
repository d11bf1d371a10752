#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// A fax request the hub refused: its error code, when it sent one, and the text for the user.
class FaxSendException : public std::runtime_error
{
public:
    FaxSendException(std::optional<QString> code, const QString &message)
        : std::runtime_error(message.toStdString()), _code(std::move(code)), _message(message)
    { }

    const std::optional<QString> &code() const { return _code; }
    const QString &message() const { return _message; }

private:
    std::optional<QString> _code;
    QString _message;
};
