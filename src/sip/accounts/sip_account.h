#pragma once

#include "sip/advanced_settings.h"
#include "sip/sip_account_vocabulary.h"
#include "sip/sip_connection_params.h"
#include "utils/ordered_json_object.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One SIP account of the user: where to register, with which credentials and transport, and
// with which media and signalling options. Immutable; the store keeps a list of them in
// preferences (camelCase keys) and each password in the secure key store.
class SipAccount
{
public:
    // Every field, for building an account in one expression:
    //   SipAccount({.id = "1", .label = "会社", .server = "pbx.example.jp", ...,
    //               .advanced = {.keepAliveMethod = KeepAliveMethod::crlf}})
    struct Fields
    {
        QString id{};
        QString label{};
        QString server{}; // a host, optionally ":" and a port
        QString sipUri{}; // normally "sip:user@domain"; a bare user name is allowed
        QString sipDomain{};
        QString password{};
        QString displayName{};
        QString transport = QStringLiteral("UDP"); // "UDP", "TCP" or "TLS"; read upper-cased
        AdvancedSettings advanced{}; // certificate policy, keep-alive, DTMF mode, codecs
        std::optional<qint64> callerIdPrefixGroupId{};
        std::optional<QString> syncId{}; // the hub's id of the synced copy
        AccountOrigin origin = AccountOrigin::local;
        bool syncOptOut = false;
        std::optional<QDateTime> updatedAt{};
        bool isPbxExtension = false; // the user's own extension on the organisation's PBX

        bool operator==(const Fields &other) const = default;
    };

    // What copyWith changes: a field left empty keeps its value. `advanced` replaces all the
    // technical settings; a single one given beside it wins over it. syncId and updatedAt tell
    // "not given" (outer none: keep) from an explicit none (inner none: clear).
    struct Changes
    {
        std::optional<QString> label{};
        std::optional<QString> server{};
        std::optional<QString> sipUri{};
        std::optional<QString> sipDomain{};
        std::optional<QString> password{};
        std::optional<QString> displayName{};
        std::optional<QString> transport{};
        std::optional<AdvancedSettings> advanced{};
        std::optional<bool> allowBadCert{};
        std::optional<KeepAliveMethod> keepAliveMethod{};
        std::optional<int> keepAliveInterval{};
        std::optional<DtmfMode> dtmfMode{};
        std::optional<QStringList> codecs{};
        std::optional<AccountOrigin> origin{};
        std::optional<bool> syncOptOut{};
        std::optional<std::optional<QString>> syncId{};
        std::optional<std::optional<QDateTime>> updatedAt{};
    };

    SipAccount() : SipAccount(Fields{}) { }
    // An empty codec list becomes the default one.
    explicit SipAccount(Fields fields);

    // A new account made on this device from the settings in `fields` (label to advanced): a
    // fresh id, origin local, no sync id, time or opt-out, no caller-ID prefix group, not the
    // PBX extension, whatever `fields` holds for those.
    //   SipAccount::create({.label = "会社", .server = "pbx.example.jp", .sipUri = ...})
    static SipAccount create(Fields fields);

    // Tolerant of missing fields (a missing key and null are alike); a value of the wrong kind
    // for a text, bool or integer field throws SipAccountFormatError.
    static SipAccount fromJson(const QJsonObject &json);
    // Keys in declaration order, with "password"; the store drops it before writing.
    OrderedJsonObject toJson() const;

    SipAccount copyWith(const Changes &changes) const;

    // Milliseconds since the epoch, "_", and a random number from 0 to 16,777,214.
    static QString generateId();

    const QString &id() const { return _f.id; }
    const QString &label() const { return _f.label; }
    const QString &server() const { return _f.server; }
    const QString &sipUri() const { return _f.sipUri; }
    const QString &sipDomain() const { return _f.sipDomain; }
    const QString &password() const { return _f.password; }
    const QString &displayName() const { return _f.displayName; }
    const QString &transport() const { return _f.transport; }
    const AdvancedSettings &advanced() const { return _f.advanced; }
    bool allowBadCert() const { return _f.advanced.allowBadCert; }
    KeepAliveMethod keepAliveMethod() const { return _f.advanced.keepAliveMethod; }
    int keepAliveInterval() const { return _f.advanced.keepAliveInterval; }
    DtmfMode dtmfMode() const { return _f.advanced.dtmfMode; }
    const QStringList &codecs() const { return _f.advanced.codecs; }
    const std::optional<qint64> &callerIdPrefixGroupId() const { return _f.callerIdPrefixGroupId; }
    const std::optional<QString> &syncId() const { return _f.syncId; }
    AccountOrigin origin() const { return _f.origin; }
    bool syncOptOut() const { return _f.syncOptOut; }
    const std::optional<QDateTime> &updatedAt() const { return _f.updatedAt; }
    bool isPbxExtension() const { return _f.isPbxExtension; }
    const Fields &fields() const { return _f; }

    // sipUri without a leading "sip:" (lower case only), up to the first "@".
    QString authUsername() const;
    // server up to its first ":".
    QString serverHost() const;
    // The number between the first ":" and the next one (or the end); none without a ":" or
    // when it is no integer.
    std::optional<int> serverPortExplicit() const;
    // serverPortExplicit, else the transport's default port.
    int serverPortEffective() const;

    bool operator==(const SipAccount &other) const { return _f == other._f; }

private:
    Fields _f;
};

// The part of a SIP URI after its first "@" (after a leading "sip:", lower case only); none
// when the URI has no "@".
std::optional<QString> sipUriDomainPart(const QString &uri);

// The engine's view of the account: host and effective port of its server, its transport,
// its user name and the domain of its SIP URI (the host when the URI has no "@").
SipConnectionParams deriveConnection(const SipAccount &account);

// A new list: organisation accounts first, then by label (lower-cased), then by id, comparing
// UTF-16 code units. The given list is left as it is.
QList<SipAccount> sortAccountsForDisplay(const QList<SipAccount> &accounts);
