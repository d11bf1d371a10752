#pragma once

#include "sip/accounts/sip_account.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// A push of a local account to the hub whose outcome is not known: the account, what identified
// it on the hub as it went (its user, domain, server, port and transport, and its label), when it
// went and for which hub user. The hub's list is matched against it before the account goes
// again, and the record is deleted on the hub when the account was deleted here meanwhile.
// Without `sent` (a note of an older version, which kept the id alone) the account as it is now
// stands in for what was sent.
class UnconfirmedPush
{
public:
    struct Sent
    {
        QString label;
        QString username;
        QString sipDomain;
        QString serverHost;
        int port = 0;
        QString transport; // upper case
        QDateTime at;      // UTC
        std::optional<qint64> hubUserId;

        bool operator==(const Sent &other) const = default;
    };

    explicit UnconfirmedPush(QString accountId, std::optional<Sent> sent = std::nullopt)
        : _accountId(std::move(accountId)), _sent(std::move(sent))
    { }

    // The note of a push of `account` going now, for the hub user `hubUserId`.
    static UnconfirmedPush of(const SipAccount &account, const QDateTime &at,
                              std::optional<qint64> hubUserId);
    // None for a value that is not such a note (no text "account_id").
    static std::optional<UnconfirmedPush> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &accountId() const { return _accountId; }
    const std::optional<Sent> &sent() const { return _sent; }

    // What identifies `account` on the hub, as a note would keep it (time and user aside).
    static Sent identityOf(const SipAccount &account);
    // Whether two accounts, or an account and what was sent, name one account on the hub: the
    // same user, domain, server host, port and transport (domain, host and transport without
    // regard to case).
    static bool sameHubAccount(const Sent &a, const Sent &b);

    bool operator==(const UnconfirmedPush &other) const = default;

private:
    QString _accountId;
    std::optional<Sent> _sent;
};
