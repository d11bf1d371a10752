/*
 * Builds, reads, writes and copies SipAccount values, and derives from them the connection the SIP
 * engine uses. Every construction path ends in the Fields constructor, which fills an empty codec
 * list, so each account carries at least one codec. fromJson fills absent fields with defaults and
 * a fresh id, toJson writes them back in a fixed key order, and copyWith overlays a Changes onto a
 * copy. The free helpers parse server and sipUri text: the host before the first ":", the domain
 * after the first "@".
 */
#include "sip/accounts/sip_account.h"

#include "sip/sip_account_json.h"
#include "utils/loose_json.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRandomGenerator>

#include <algorithm>

namespace {

using SipAccountJson::flag;
using SipAccountJson::optionalText;
using SipAccountJson::text;

QString withoutSipPrefix(const QString &uri)
{
    // Only the lower-case "sip:" prefix is stripped; "SIP:" stays part of the text.
    return uri.startsWith(QLatin1String("sip:")) ? uri.mid(4) : uri;
}

// The domain an account gets when "sipDomain" was never stored: the sipUri's part after "@",
// unless it is the server's own host.
QString derivedSipDomain(const QString &sipUri, const QString &server)
{
    if (sipUri.isEmpty())
        return QString();
    const std::optional<QString> domain = sipUriDomainPart(sipUri);
    if (!domain)
        return QString();
    const QString serverHost = server.section(QLatin1Char(':'), 0, 0);
    return *domain == serverHost ? QString() : *domain;
}

} // namespace

SipAccount::SipAccount(Fields fields) : _f(std::move(fields))
{
    if (_f.advanced.codecs.isEmpty())
        _f.advanced.codecs.append(defaultAudioCodecId());
}

SipAccount SipAccount::create(Fields fields)
{
    // These fields are overwritten so that a Fields copied from a synced account cannot carry its
    // id, origin or sync data into the new one.
    fields.id = generateId();
    fields.callerIdPrefixGroupId.reset();
    fields.syncId.reset();
    fields.origin = AccountOrigin::local;
    fields.syncOptOut = false;
    fields.updatedAt.reset();
    fields.isPbxExtension = false;
    return SipAccount(std::move(fields));
}

SipAccount SipAccount::fromJson(const QJsonObject &json)
{
    Fields f;
    f.server = text(json, QStringLiteral("server"));
    f.sipUri = text(json, QStringLiteral("sipUri"));
    // Only a missing key derives the domain from sipUri and server; a stored sipDomain is kept.
    if (json.contains(QStringLiteral("sipDomain")))
        f.sipDomain = text(json, QStringLiteral("sipDomain"));
    else
        f.sipDomain = derivedSipDomain(f.sipUri, f.server);
    f.updatedAt = LooseJson::isoTime(json.value(QStringLiteral("updatedAt")));
    // An account stored without an id gets a new one on each read, so its id is not stable until
    // it is written back.
    f.id = optionalText(json, QStringLiteral("id")).value_or(generateId());
    f.label = text(json, QStringLiteral("label"));
    f.password = text(json, QStringLiteral("password"));
    f.displayName = text(json, QStringLiteral("displayName"));
    f.transport = text(json, QStringLiteral("transport"), QStringLiteral("UDP"));
    f.advanced = AdvancedSettings::fromJson(json);
    f.origin = accountOriginFromName(optionalText(json, QStringLiteral("origin")));
    f.syncId = optionalText(json, QStringLiteral("syncId"));
    f.syncOptOut = flag(json, QStringLiteral("syncOptOut"));
    f.isPbxExtension = flag(json, QStringLiteral("isPbxExtension"));
    f.callerIdPrefixGroupId =
            LooseJson::integer(json.value(QStringLiteral("callerIdPrefixGroupId")));
    return SipAccount(std::move(f));
}

OrderedJsonObject SipAccount::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), _f.id);
    json.insert(QStringLiteral("label"), _f.label);
    json.insert(QStringLiteral("server"), _f.server);
    json.insert(QStringLiteral("sipUri"), _f.sipUri);
    json.insert(QStringLiteral("sipDomain"), _f.sipDomain);
    json.insert(QStringLiteral("password"), _f.password);
    json.insert(QStringLiteral("displayName"), _f.displayName);
    json.insert(QStringLiteral("transport"), _f.transport);
    _f.advanced.writeJson(json);
    if (_f.syncId)
        json.insert(QStringLiteral("syncId"), *_f.syncId);
    json.insert(QStringLiteral("origin"), accountOriginName(_f.origin));
    json.insert(QStringLiteral("syncOptOut"), _f.syncOptOut);
    if (_f.updatedAt)
        json.insert(QStringLiteral("updatedAt"), isoUtcText(*_f.updatedAt));
    json.insert(QStringLiteral("isPbxExtension"), _f.isPbxExtension);
    if (_f.callerIdPrefixGroupId)
        json.insert(QStringLiteral("callerIdPrefixGroupId"), *_f.callerIdPrefixGroupId);
    return json;
}

SipAccount SipAccount::copyWith(const Changes &c) const
{
    Fields f = _f;
    f.label = c.label.value_or(f.label);
    f.server = c.server.value_or(f.server);
    f.sipUri = c.sipUri.value_or(f.sipUri);
    f.sipDomain = c.sipDomain.value_or(f.sipDomain);
    f.password = c.password.value_or(f.password);
    f.displayName = c.displayName.value_or(f.displayName);
    f.transport = c.transport.value_or(f.transport);
    AdvancedSettings &a = f.advanced;
    // advanced replaces the whole settings first, so a single setting given beside it then
    // overrides that part of it.
    a = c.advanced.value_or(a);
    a.allowBadCert = c.allowBadCert.value_or(a.allowBadCert);
    a.keepAliveMethod = c.keepAliveMethod.value_or(a.keepAliveMethod);
    a.keepAliveInterval = c.keepAliveInterval.value_or(a.keepAliveInterval);
    a.dtmfMode = c.dtmfMode.value_or(a.dtmfMode);
    a.codecs = c.codecs.value_or(a.codecs);
    f.origin = c.origin.value_or(f.origin);
    f.syncOptOut = c.syncOptOut.value_or(f.syncOptOut);
    // The outer optional says the value was given; its inner value, possibly none, is copied,
    // which is how a sync id is cleared.
    if (c.syncId)
        f.syncId = *c.syncId;
    if (c.updatedAt)
        f.updatedAt = *c.updatedAt;
    return SipAccount(std::move(f));
}

// bounded(16'777'215) draws from 0 to 16,777,214; ids made in the same millisecond differ only by
// that number.
QString SipAccount::generateId()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_')
            + QString::number(QRandomGenerator::global()->bounded(16'777'215));
}

QString SipAccount::authUsername() const
{
    const QString rest = withoutSipPrefix(_f.sipUri);
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    return at < 0 ? rest : rest.left(at);
}

QString SipAccount::serverHost() const
{
    return _f.server.section(QLatin1Char(':'), 0, 0);
}

std::optional<int> SipAccount::serverPortExplicit() const
{
    if (!_f.server.contains(QLatin1Char(':')))
        return std::nullopt;
    bool ok = false;
    // pbx.example.jp:5070 gives 5070; pbx.example.jp: or pbx.example.jp:abc fails toInt and gives
    // none.
    const int port = _f.server.section(QLatin1Char(':'), 1, 1).toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}

int SipAccount::serverPortEffective() const
{
    return serverPortExplicit().value_or(defaultSipPortForTransport(_f.transport));
}

std::optional<QString> sipUriDomainPart(const QString &uri)
{
    const QString rest = withoutSipPrefix(uri);
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    return rest.mid(at + 1);
}

QList<SipAccount> sortAccountsForDisplay(const QList<SipAccount> &accounts)
{
    QList<SipAccount> sorted = accounts;
    // stable_sort keeps equal accounts in their given order; labels are lower-cased first, so the
    // case-sensitive compare orders by the code units of the lowered text.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SipAccount &a, const SipAccount &b) {
        const bool aOrg = a.origin() == AccountOrigin::org;
        const bool bOrg = b.origin() == AccountOrigin::org;
        if (aOrg != bOrg)
            return aOrg;
        const int byLabel =
                QString::compare(a.label().toLower(), b.label().toLower(), Qt::CaseSensitive);
        if (byLabel != 0)
            return byLabel < 0;
        return QString::compare(a.id(), b.id(), Qt::CaseSensitive) < 0;
    });
    return sorted;
}

SipConnectionParams deriveConnection(const SipAccount &account)
{
    SipConnectionParams params;
    params.host = account.serverHost();
    params.port = account.serverPortEffective();
    params.transport = transportTypeFromText(account.transport());
    params.username = account.authUsername();
    // The stored sipDomain is not read here: the domain comes from sipUri, else from the server
    // host.
    params.domain = sipUriDomainPart(account.sipUri()).value_or(params.host);
    return params;
}
