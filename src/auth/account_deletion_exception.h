#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// The hub refused to reserve the account's deletion and said why.
class AccountDeletionException : public std::runtime_error
{
public:
    AccountDeletionException(const QString &message, std::optional<QString> code)
        : std::runtime_error(message.toStdString()), _message(message), _code(std::move(code))
    { }

    // Never empty; shown to the user unchanged.
    const QString &message() const { return _message; }
    // The hub's reason, e.g. "sole_org_admin".
    const std::optional<QString> &code() const { return _code; }

private:
    QString _message;
    std::optional<QString> _code;
};
