#pragma once

#include "sip/advanced_settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One SIP account as the hub's account-sync endpoints send it: a personal record, an account
// the organisation distributes, or the user's extension on the organisation's PBX. Immutable.
class RemoteSipAccount
{
public:
    struct Fields
    {
        QString syncId{};
        QString label{};
        QString displayName{};
        QString server{}; // a host, possibly already followed by ":" and a port
        std::optional<int> port{};
        QString sipDomain{};
        QString transport = QStringLiteral("udp"); // lower case, as the hub writes it
        // The technical settings, read as a whole (AdvancedSettings::fromHubJson).
        AdvancedSettings advanced{};
        QString origin = QStringLiteral("self"); // "org" marks an organisation record
        // The hub's last change; fromJson reads a missing or unreadable time as the epoch's first
        // instant.
        std::optional<QDateTime> updatedAt{};
        bool isPbxExtension = false;
        std::optional<qint64> callerIdPrefixGroupId{};
        std::optional<QString> credentialsUsername{};
        std::optional<QString> credentialsPassword{};

        bool operator==(const Fields &other) const = default;
    };

    explicit RemoteSipAccount(Fields fields) : _f(std::move(fields)) { }

    // Strict about types: a missing or non-text "sync_id", or a present value of the wrong
    // type for a text or number field (inside "credentials" too), throws std::runtime_error.
    // Loosely typed fields ("codecs", "updated_at", "caller_id_prefix_group_id", the flags,
    // "credentials" itself) fall back to their defaults instead. The technical settings are
    // AdvancedSettings::fromHubJson's.
    static RemoteSipAccount fromJson(const QJsonObject &json);

    const QString &syncId() const { return _f.syncId; }
    const QString &label() const { return _f.label; }
    const QString &displayName() const { return _f.displayName; }
    const QString &server() const { return _f.server; }
    const std::optional<int> &port() const { return _f.port; }
    const QString &sipDomain() const { return _f.sipDomain; }
    const QString &transport() const { return _f.transport; }
    const AdvancedSettings &advanced() const { return _f.advanced; }
    const QString &origin() const { return _f.origin; }
    const std::optional<QDateTime> &updatedAt() const { return _f.updatedAt; }
    bool isPbxExtension() const { return _f.isPbxExtension; }
    const std::optional<qint64> &callerIdPrefixGroupId() const { return _f.callerIdPrefixGroupId; }
    const std::optional<QString> &credentialsUsername() const { return _f.credentialsUsername; }
    const std::optional<QString> &credentialsPassword() const { return _f.credentialsPassword; }
    const Fields &fields() const { return _f; }

    // Distributed by the organisation (a distributed account or the PBX extension).
    bool isOrg() const { return _f.origin == QLatin1String("org"); }
    // A non-empty user name and a password (which may be empty). A record without them is
    // of the older, encrypted format, which the sync leaves alone.
    bool hasPlainCredentials() const;
    // The server, followed by ":" and the port unless there is no port or the server text
    // already holds a ":".
    QString serverWithPort() const;

    bool operator==(const RemoteSipAccount &other) const { return _f == other._f; }

private:
    Fields _f;
};
