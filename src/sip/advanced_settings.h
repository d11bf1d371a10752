#pragma once

#include "sip/sip_account_vocabulary.h"
#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The technical settings of one account: the certificate policy, the keep-alive, the DTMF mode
// and the codecs. One value carries them from the stored account through the advanced
// settings page to the engine's arguments, so a new per-account setting is a member here, its
// keys in advanced_settings.cpp (read in fromJson, written by both JSON forms from one table),
// its engine argument in the matching *Arguments function, its row on the advanced settings
// page and its use in the engine.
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
};

Q_DECLARE_METATYPE(AdvancedSettings)
