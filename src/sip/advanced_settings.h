#pragma once

#include "sip/sip_account_vocabulary.h"
#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The technical settings of one account: the certificate policy, the keep-alive, the DTMF mode
// and the codecs. One value carries them from the stored account through the advanced
// settings page to the engine's arguments. A new per-account setting touches these files, and
// no other:
//  - here, its member;
//  - advanced_settings.cpp: its row in keys() (its stored and hub keys and its engine
//    argument, from which both JSON forms are written and the *Arguments maps are made), and
//    its reading in fromJson and in fromHubJson;
//  - sip/engine/linphone_line.{h,cpp}: its reading in the engine (LineSettings::ofInitialize /
//    readServer or AccountSettings::of, by the part keys() gives it) and its use there;
//  - fuzz/engine_argument_schema.h: its key in the engine argument schema of the fuzz target;
//  - sip/screens/sip_account_advanced_settings_screen.cpp: its row on the advanced settings
//    page;
//  - tests/support/advanced_settings_sample.h: a value unlike the default in the sample.
// The rest follows from keys() and the sample: the engine arguments the tests and benches send
// (tests/sip/engine/engine_test_arguments.h) and the tests that pin a whole engine call, a
// whole stored account or a whole hub record. AdvancedSettingsKeysTest fails, naming the key,
// when keys() misses a member or a reader, or the engine or the fuzz schema misses a key;
// EngineInputTest, when the engine takes the setting without reading it.
struct AdvancedSettings
{
    bool allowBadCert = false; // accept a TLS certificate that fails verification
    KeepAliveMethod keepAliveMethod = KeepAliveMethod::options;
    int keepAliveInterval = 15; // seconds
    DtmfMode dtmfMode = DtmfMode::auto_;
    QStringList codecs = {QStringLiteral("PCMU/8000")}; // most preferred first; never empty

    bool operator==(const AdvancedSettings &other) const = default;

    // Read from and written into the stored account object: camelCase keys from
    // "allowBadCert" to "codecs", in that order. Reading is tolerant of missing keys; a value of
    // the wrong kind throws SipAccountFormatError.
    static AdvancedSettings fromJson(const QJsonObject &account);
    void writeJson(OrderedJsonObject &account) const;
    // The same settings in the hub's record (snake_case keys, same order). Reading takes what
    // the record lacks from the defaults and keeps only the codecs of the codec table (the
    // default alone when none is left); a text or number of the wrong kind throws
    // InternalError, a flag or a codec list of the wrong kind is read as absent.
    static AdvancedSettings fromHubJson(const QJsonObject &record);
    void writeHubJson(OrderedJsonObject &record) const;

    // What the engine takes of them. The line's part goes with every server ("initialize" and
    // "registerAccount"), the core's part only with "initialize" (a secondary account shares
    // the primary core), the account's part with "register" and "registerAccount".
    QVariantMap lineArguments() const;
    QVariantMap coreArguments() const;
    QVariantMap accountArguments() const;

    // "options/15": the keep-alive as the registration log lines show it.
    QString keepAliveText() const;

    // Which engine arguments carry a setting: the line's, the core's or the account's (see
    // lineArguments()).
    enum class EnginePart { line, core, account };
    // One setting in each form it takes: the stored account's key, the hub record's key, the
    // engine argument, and its value as the engine takes it (both JSON forms hold the same
    // value as JSON).
    struct Key
    {
        const char *storedKey;
        const char *hubKey;
        const char *engineKey;
        EnginePart enginePart;
        QVariant (*value)(const AdvancedSettings &settings);
    };
    // Every setting, one row each, in the order both JSON forms write them.
    static const QList<Key> &keys();
};

Q_DECLARE_METATYPE(AdvancedSettings)
