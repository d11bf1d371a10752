#include "sip/accounts/sip_account.h"

#include "sip/accounts/sip_account_format_error.h"
#include "utils/loose_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

[[noreturn]] void wrongKind(const QString &key, const char *expected)
{
    throw SipAccountFormatError(
            QStringLiteral("SIP account: \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

std::optional<QString> optionalText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        wrongKind(key, "a text");
    return value.toString();
}

QString text(const QJsonObject &json, const QString &key, const QString &fallback = QString())
{
    return optionalText(json, key).value_or(fallback);
}

bool flag(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return false;
    if (!value.isBool())
        wrongKind(key, "a bool");
    return value.toBool();
}

// A JSON number without a fraction that fits an int.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

int integer(const QJsonObject &json, const QString &key, int fallback)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return fallback;
    const auto number = wholeNumber(value);
    if (!number)
        wrongKind(key, "an integer");
    return *number;
}

QStringList codecList(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            texts.append(element.toString());
    }
    return supportedCodecIdsOrDefault(texts);
}

QString withoutSipPrefix(const QString &uri)
{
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
    if (_f.codecs.isEmpty())
        _f.codecs.append(defaultAudioCodecId());
}

SipAccount SipAccount::create(Fields fields)
{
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
    if (json.contains(QStringLiteral("sipDomain")))
        f.sipDomain = text(json, QStringLiteral("sipDomain"));
    else
        f.sipDomain = derivedSipDomain(f.sipUri, f.server);
    f.updatedAt = LooseJson::isoTime(json.value(QStringLiteral("updatedAt")));
    f.id = optionalText(json, QStringLiteral("id")).value_or(generateId());
    f.label = text(json, QStringLiteral("label"));
    f.password = text(json, QStringLiteral("password"));
    f.displayName = text(json, QStringLiteral("displayName"));
    f.transport = text(json, QStringLiteral("transport"), QStringLiteral("UDP"));
    f.allowBadCert = flag(json, QStringLiteral("allowBadCert"));
    f.keepAliveMethod =
            keepAliveMethodFromName(optionalText(json, QStringLiteral("keepAliveMethod")));
    f.dtmfMode = dtmfModeFromName(optionalText(json, QStringLiteral("dtmfMode")));
    f.origin = accountOriginFromName(optionalText(json, QStringLiteral("origin")));
    f.keepAliveInterval = integer(json, QStringLiteral("keepAliveInterval"), 15);
    f.codecs = codecList(json.value(QStringLiteral("codecs")));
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
    json.insert(QStringLiteral("allowBadCert"), _f.allowBadCert);
    json.insert(QStringLiteral("keepAliveMethod"), keepAliveMethodName(_f.keepAliveMethod));
    json.insert(QStringLiteral("keepAliveInterval"), _f.keepAliveInterval);
    json.insert(QStringLiteral("dtmfMode"), dtmfModeName(_f.dtmfMode));
    json.insert(QStringLiteral("codecs"), QJsonArray::fromStringList(_f.codecs));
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
    f.allowBadCert = c.allowBadCert.value_or(f.allowBadCert);
    f.keepAliveMethod = c.keepAliveMethod.value_or(f.keepAliveMethod);
    f.keepAliveInterval = c.keepAliveInterval.value_or(f.keepAliveInterval);
    f.dtmfMode = c.dtmfMode.value_or(f.dtmfMode);
    f.codecs = c.codecs.value_or(f.codecs);
    f.origin = c.origin.value_or(f.origin);
    f.syncOptOut = c.syncOptOut.value_or(f.syncOptOut);
    if (c.syncId)
        f.syncId = *c.syncId;
    if (c.updatedAt)
        f.updatedAt = *c.updatedAt;
    return SipAccount(std::move(f));
}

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
