#include "sip/advanced_settings.h"

#include "sip/sip_account_json.h"
#include "utils/json_fields.h"

#include <QJsonArray>

#include <cmath>

namespace {

// One setting as both JSON forms write it: the stored account's key, the hub record's key.
struct JsonEntry
{
    const char *storedKey;
    const char *hubKey;
    QJsonValue value;
};

QList<JsonEntry> jsonEntries(const AdvancedSettings &settings)
{
    QList<JsonEntry> entries;
    entries.append({"allowBadCert", "allow_bad_cert", settings.allowBadCert});
    entries.append({"keepAliveMethod", "keep_alive_method",
                    keepAliveMethodName(settings.keepAliveMethod)});
    entries.append({"keepAliveInterval", "keep_alive_interval", settings.keepAliveInterval});
    entries.append({"dtmfMode", "dtmf_mode", dtmfModeName(settings.dtmfMode)});
    entries.append({"codecs", "codecs", QJsonArray::fromStringList(settings.codecs)});
    return entries;
}

// A whole number of `key` in a hub record; a fraction is the wrong type, as is any other value.
std::optional<int> hubWholeNumber(const QJsonObject &record, const QString &key)
{
    const std::optional<double> value = JsonFields::number(record, key);
    if (value && std::trunc(*value) != *value)
        throw JsonFields::typeError(key, "an integer");
    return JsonFields::int32(record, key);
}

QStringList hubTexts(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            texts.append(element.toString());
    }
    return texts;
}

} // namespace

AdvancedSettings AdvancedSettings::fromHubJson(const QJsonObject &record)
{
    const AdvancedSettings defaults;
    AdvancedSettings settings;
    settings.allowBadCert = JsonFields::flag(record, QStringLiteral("allow_bad_cert"));
    settings.keepAliveMethod =
            keepAliveMethodFromName(JsonFields::text(record, QStringLiteral("keep_alive_method")));
    settings.keepAliveInterval = hubWholeNumber(record, QStringLiteral("keep_alive_interval"))
                                         .value_or(defaults.keepAliveInterval);
    settings.dtmfMode = dtmfModeFromName(JsonFields::text(record, QStringLiteral("dtmf_mode")));
    settings.codecs = supportedCodecIdsOrDefault(hubTexts(record.value(QStringLiteral("codecs"))));
    return settings;
}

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
    for (const JsonEntry &entry : jsonEntries(*this))
        account.insert(QLatin1String(entry.storedKey), entry.value);
}

void AdvancedSettings::writeHubJson(OrderedJsonObject &record) const
{
    for (const JsonEntry &entry : jsonEntries(*this))
        record.insert(QLatin1String(entry.hubKey), entry.value);
}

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

QString AdvancedSettings::keepAliveText() const
{
    return keepAliveMethodName(keepAliveMethod) + QLatin1Char('/')
            + QString::number(keepAliveInterval);
}
