#pragma once

#include "utils/internal_error.h"

#include <QString>

#include <stdexcept>

// A failure answered by the engine channel: a short machine code and a readable message.
class PlatformException : public InternalError
{
public:
    PlatformException(QString code, QString message)
        : InternalError("PlatformException(" + code + ", " + message + ")"),
          _code(std::move(code)),
          _message(std::move(message))
    { }

    const QString &code() const { return _code; }
    const QString &message() const { return _message; }

private:
    QString _code;
    QString _message;
};
