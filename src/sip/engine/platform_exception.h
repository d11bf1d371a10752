#pragma once

#include <QString>

#include <stdexcept>

// A failure answered by the engine channel: a short machine code and a readable message.
class PlatformException : public std::runtime_error
{
public:
    PlatformException(QString code, QString message)
        : std::runtime_error(("PlatformException(" + code + ", " + message + ")").toStdString()),
          _code(std::move(code)),
          _message(std::move(message))
    { }

    const QString &code() const { return _code; }
    const QString &message() const { return _message; }

private:
    QString _code;
    QString _message;
};
