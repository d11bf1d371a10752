#pragma once

#include <QString>

#include <stdexcept>

// A failure of our own making that means nothing to the person using the app: a body or a
// stored value of the wrong shape, a file that cannot be read or written, a code from the SIP
// engine. Its text is for the log only; the user is shown a fixed sentence in its place.
class InternalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit InternalError(const QString &text) : std::runtime_error(text.toStdString()) { }
};
