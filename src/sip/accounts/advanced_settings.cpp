/*
 * Converts an account's advanced settings between stored JSON, the hub's record JSON and argument
 * maps. fromJson reads the camelCase keys that writeJson writes, while writeHubJson writes the
 * same five values under snake_case keys. The three argument maps split those five values without
 * overlap, so each value lands in exactly one of them. keepAliveText condenses the keep-alive pair
 * into one string.
 */
#include "sip/accounts/advanced_settings.h"

#include "sip/accounts/sip_account_json.h"

#include <QJsonArray>

AdvancedSettings AdvancedSettings::fromJson(const QJsonObject &account)
{
    AdvancedSettings settings;
    settings.allowBadCert = SipAccountJson::flag(account, QStringLiteral("allowBadCert"));
    settings.keepAliveMethod = keepAliveMethodFromName(
            SipAccountJson::optionalText(account, QStringLiteral("keepAliveMethod")));
    settings.dtmfMode =
            dtmfModeFromName(SipAccountJson::optionalText(account, QStringLiteral("dtmfMode")));
    settings.keepAliveInterval =
            SipAccountJson::integer(account, QStringLiteral("keepAliveInterval"), 15);
    settings.codecs = SipAccountJson::codecList(account, QStringLiteral("codecs"));
    return settings;
}

void AdvancedSettings::writeJson(OrderedJsonObject &account) const
{
    account.insert(QStringLiteral("allowBadCert"), allowBadCert)
            .insert(QStringLiteral("keepAliveMethod"), keepAliveMethodName(keepAliveMethod))
            .insert(QStringLiteral("keepAliveInterval"), keepAliveInterval)
            .insert(QStringLiteral("dtmfMode"), dtmfModeName(dtmfMode))
            .insert(QStringLiteral("codecs"), QJsonArray::fromStringList(codecs));
}

// Writes the same values in the same order as writeJson; only the key names differ, in the hub's
// snake_case form.
void AdvancedSettings::writeHubJson(OrderedJsonObject &record) const
{
    record.insert(QStringLiteral("allow_bad_cert"), allowBadCert)
            .insert(QStringLiteral("keep_alive_method"), keepAliveMethodName(keepAliveMethod))
            .insert(QStringLiteral("keep_alive_interval"), keepAliveInterval)
            .insert(QStringLiteral("dtmf_mode"), dtmfModeName(dtmfMode))
            .insert(QStringLiteral("codecs"), QJsonArray::fromStringList(codecs));
}

// Only the certificate flag goes here; codecs and DTMF mode go to coreArguments, and the
// keep-alive pair goes to accountArguments.
QVariantMap AdvancedSettings::lineArguments() const
{
    return {{QStringLiteral("allowBadCert"), allowBadCert}};
}

QVariantMap AdvancedSettings::coreArguments() const
{
    return {{QStringLiteral("codecs"), codecs},
            {QStringLiteral("dtmfMode"), dtmfModeName(dtmfMode)}};
}

QVariantMap AdvancedSettings::accountArguments() const
{
    return {{QStringLiteral("keepAliveMethod"), keepAliveMethodName(keepAliveMethod)},
            {QStringLiteral("keepAliveInterval"), keepAliveInterval}};
}

// Joins the method name and the interval with a slash, so an interval of 15 gives text ending in
// "/15".
QString AdvancedSettings::keepAliveText() const
{
    return keepAliveMethodName(keepAliveMethod) + QLatin1Char('/')
            + QString::number(keepAliveInterval);
}
