#pragma once

#include <QString>

#include <stdexcept>

// An awaited operation gave no answer within its bound (a signal that never came, a key store
// that never replied). User texts treat it like a network that is not usable.
class TimeoutException : public std::runtime_error
{
public:
    explicit TimeoutException(const QString &operation)
        : std::runtime_error((QStringLiteral("Operation timed out: ") + operation).toStdString())
    { }
};
