#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// A fax request the hub answered with a failure: its error code, when it sent one, the text for
// the user, and the status of the answer (0 when none is known).
class FaxSendException : public std::runtime_error
{
public:
    FaxSendException(std::optional<QString> code, const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()),
          _code(std::move(code)),
          _message(message),
          _status(status)
    { }

    const std::optional<QString> &code() const { return _code; }
    const QString &message() const { return _message; }
    int status() const { return _status; }

private:
    std::optional<QString> _code;
    QString _message;
    int _status = 0;
};
