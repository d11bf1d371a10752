#pragma once

#include "support/advanced_settings_sample.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The arguments of "initialize", "register" and "registerAccount" that tests and the bench
// send to the engine: a server on 127.0.0.1 and accounts at domain 127.0.0.1. The technical
// settings a call leaves out come from the key table at their defaults, so that a setting
// added later reaches every engine these tests start without an edit here.

inline QVariantMap initializeArguments(quint16 port, const QString &transport = "udp",
                                       bool allowBadCert = false,
                                       const QString &dtmfMode = "rfc2833",
                                       const QStringList &codecs = {"PCMU/8000", "PCMA/8000"})
{
    return withSettingArguments({{"serverHost", "127.0.0.1"},
                                 {"serverPort", int(port)},
                                 {"transport", transport},
                                 {"allowBadCert", allowBadCert},
                                 {"userAgent", "TamselSIP/test (Mac)"},
                                 {"codecs", QVariant(codecs)},
                                 {"dtmfMode", dtmfMode}},
                                "initialize");
}

inline QVariantMap registerArguments(const QString &username, const QString &password,
                                     const QString &keepAliveMethod = "options",
                                     int keepAliveInterval = 15)
{
    return withSettingArguments({{"username", username},
                                 {"password", password},
                                 {"domain", "127.0.0.1"},
                                 {"displayName", username + " test"},
                                 {"keepAliveMethod", keepAliveMethod},
                                 {"keepAliveInterval", keepAliveInterval}},
                                "register");
}

inline QVariantMap registerAccountArguments(const QString &accountId, const QString &username,
                                            const QString &password, quint16 port,
                                            const QString &transport, bool allowBadCert)
{
    QVariantMap arguments = registerArguments(username, password);
    arguments.insert({{"accountId", accountId},
                      {"serverHost", "127.0.0.1"},
                      {"serverPort", int(port)},
                      {"transport", transport},
                      {"allowBadCert", allowBadCert}});
    return withSettingArguments(arguments, "registerAccount");
}

// Sets the expiry the engine's lines ask for, for as long as it lives.
struct AskedExpiry
{
    explicit AskedExpiry(int seconds)
    {
        qputenv("TAMSEL_SIP_REGISTRATION_EXPIRES", QByteArray::number(seconds));
    }
    ~AskedExpiry() { qunsetenv("TAMSEL_SIP_REGISTRATION_EXPIRES"); }
    AskedExpiry(const AskedExpiry &) = delete;
    AskedExpiry &operator=(const AskedExpiry &) = delete;
};
