#pragma once

#include "utils/internal_error.h"

#include <QString>

#include <stdexcept>

// Stored or received account data that cannot be read: a value of the wrong kind, or a list
// that is no list of objects. The message names the key and what was expected.
class SipAccountFormatError : public InternalError
{
public:
    explicit SipAccountFormatError(const QString &message)
        : InternalError(message), _message(message)
    { }

    const QString &message() const { return _message; }

private:
    QString _message;
};
