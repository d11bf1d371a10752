#pragma once

#include "sip/advanced_settings.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <QVariantMap>

// Technical settings with every member unlike its default, for the tests that go through
// AdvancedSettings::keys(): a new member needs its value here (the key table test says so).
inline AdvancedSettings advancedSettingsSample()
{
    AdvancedSettings sample;
    sample.allowBadCert = true;
    sample.keepAliveMethod = KeepAliveMethod::stun;
    sample.keepAliveInterval = 120;
    sample.dtmfMode = DtmfMode::rfc2833;
    sample.codecs = QStringList({"GSM/8000", "PCMU/8000"});
    return sample;
}

// The engine methods that carry a part's arguments (as SipClient sends them): the line's with
// every server, the core's only at "initialize", the account's with every account.
inline QStringList engineMethodsOf(AdvancedSettings::EnginePart part)
{
    switch (part) {
    case AdvancedSettings::EnginePart::line:
        return {"initialize", "registerAccount"};
    case AdvancedSettings::EnginePart::core:
        return {"initialize"};
    case AdvancedSettings::EnginePart::account:
        return {"register", "registerAccount"};
    }
    return {};
}

// The tests that pin a whole engine call or a whole record build its technical settings from
// the key table, so that a setting added later (see advanced_settings.h) follows in every pin
// by itself; the names of the settings already stored and sent are pinned once, in
// AdvancedSettingsKeysTest.

// The technical settings' engine arguments that `method` carries, as the key table gives them.
inline QVariantMap settingArgumentsOf(const AdvancedSettings &settings, const QString &method)
{
    QVariantMap arguments;
    for (const AdvancedSettings::Key &key : AdvancedSettings::keys()) {
        if (engineMethodsOf(key.enginePart).contains(method))
            arguments.insert(QLatin1String(key.engineKey), key.value(settings));
    }
    return arguments;
}

// `pinned`, what a test means to show of one engine call, with each technical setting that
// `method` carries and `pinned` leaves out, at its value in `settings`.
inline QVariantMap withSettingArguments(QVariantMap pinned, const QString &method,
                                        const AdvancedSettings &settings = AdvancedSettings())
{
    const QVariantMap all = settingArgumentsOf(settings, method);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!pinned.contains(it.key()))
            pinned.insert(it.key(), it.value());
    }
    return pinned;
}

// The technical settings as a record's compact JSON holds them, in the key table's order:
// "key":value pairs joined by commas, without braces, to put between the bytes of the keys
// around them. The stored account's keys or the hub record's.
enum class SettingsJsonForm { stored, hub };
inline QByteArray settingsJson(const AdvancedSettings &settings, SettingsJsonForm form)
{
    QByteArray json;
    for (const AdvancedSettings::Key &key : AdvancedSettings::keys()) {
        const QByteArray value =
                QJsonDocument(QJsonArray{QJsonValue::fromVariant(key.value(settings))})
                        .toJson(QJsonDocument::Compact);
        if (!json.isEmpty())
            json += ',';
        json += '"';
        json += form == SettingsJsonForm::stored ? key.storedKey : key.hubKey;
        json += "\":" + value.mid(1, value.size() - 2);
    }
    return json;
}
