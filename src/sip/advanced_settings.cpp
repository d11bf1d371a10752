/*
 * Maps the advanced settings between the stored account JSON, the hub record and the engine's
 * argument maps. The static table from keys() drives all writing: each row gives the three key
 * spellings, the engine part and a function that produces the value, so writeJson, writeHubJson
 * and the three argument maps loop over it instead of naming members. Reading is written out per
 * member in fromJson and fromHubJson, using the two JSON helper families and their different error
 * rules.
 */
#include "sip/advanced_settings.h"

#include "sip/sip_account_json.h"
#include "utils/json_fields.h"

#include <QJsonArray>

#include <cmath>

namespace {

// The arguments of one engine part, from the key table.
QVariantMap engineArguments(const AdvancedSettings &settings, AdvancedSettings::EnginePart part)
{
    // Filters the key table by part; for example, EnginePart::core yields a map holding only
    // "dtmfMode" and "codecs".
    QVariantMap arguments;
    for (const AdvancedSettings::Key &key : AdvancedSettings::keys()) {
        if (key.enginePart == part)
            arguments.insert(QLatin1String(key.engineKey), key.value(settings));
    }
    return arguments;
}

// A whole number of `key` in a hub record; a fraction is the wrong type, as is any other value.
std::optional<int> hubWholeNumber(const QJsonObject &record, const QString &key)
{
    // The raw number is checked first, so 15.5 throws as a type error instead of being handed to
    // int32; when there is no number, the check is skipped and JsonFields::int32 decides.
    const std::optional<double> value = JsonFields::number(record, key);
    if (value && std::trunc(*value) != *value)
        throw JsonFields::typeError(key, "an integer");
    return JsonFields::int32(record, key);
}

QStringList hubTexts(const QJsonValue &value)
{
    QStringList texts;
    // A value that is not an array gives an empty list, and elements that are not text are
    // dropped; for example, ["PCMU/8000", 3] gives only "PCMU/8000".
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            texts.append(element.toString());
    }
    return texts;
}

} // namespace

AdvancedSettings AdvancedSettings::fromHubJson(const QJsonObject &record)
{
    // A default-constructed value supplies the interval when the record lacks one; the other
    // members fall back through their own readers.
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

const QList<AdvancedSettings::Key> &AdvancedSettings::keys()
{
    using Part = EnginePart;
    // Row order is the JSON write order. The value functions turn enums into their names, so both
    // JSON forms and the engine get text rather than enum numbers.
    static const QList<Key> table = {
            {"allowBadCert", "allow_bad_cert", "allowBadCert", Part::line,
             [](const AdvancedSettings &s) { return QVariant(s.allowBadCert); }},
            {"keepAliveMethod", "keep_alive_method", "keepAliveMethod", Part::account,
             [](const AdvancedSettings &s) {
                 return QVariant(keepAliveMethodName(s.keepAliveMethod));
             }},
            {"keepAliveInterval", "keep_alive_interval", "keepAliveInterval", Part::account,
             [](const AdvancedSettings &s) { return QVariant(s.keepAliveInterval); }},
            {"dtmfMode", "dtmf_mode", "dtmfMode", Part::core,
             [](const AdvancedSettings &s) { return QVariant(dtmfModeName(s.dtmfMode)); }},
            {"codecs", "codecs", "codecs", Part::core,
             [](const AdvancedSettings &s) { return QVariant(s.codecs); }},
    };
    return table;
}

void AdvancedSettings::writeJson(OrderedJsonObject &account) const
{
    // QJsonValue::fromVariant turns the codec QStringList into a JSON array, and the bool and int
    // into a JSON bool and number.
    for (const Key &key : keys())
        account.insert(QLatin1String(key.storedKey), QJsonValue::fromVariant(key.value(*this)));
}

void AdvancedSettings::writeHubJson(OrderedJsonObject &record) const
{
    for (const Key &key : keys())
        record.insert(QLatin1String(key.hubKey), QJsonValue::fromVariant(key.value(*this)));
}

QVariantMap AdvancedSettings::lineArguments() const
{
    return engineArguments(*this, EnginePart::line);
}

QVariantMap AdvancedSettings::coreArguments() const
{
    return engineArguments(*this, EnginePart::core);
}

QVariantMap AdvancedSettings::accountArguments() const
{
    return engineArguments(*this, EnginePart::account);
}

QString AdvancedSettings::keepAliveText() const
{
    return keepAliveMethodName(keepAliveMethod) + QLatin1Char('/')
            + QString::number(keepAliveInterval);
}
