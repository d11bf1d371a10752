/*
 * Turns the hub's credentials JSON into the kiosk SipAccount, with a fixed id, local origin and
 * default advanced settings. Every value is read as loose text, so a missing or null one becomes
 * empty.
 */
#include "kiosk/kiosk_credentials.h"

#include "utils/json_fields.h"

namespace {

// A credentials value as text (a port may come as a number); empty when missing or null.
QString textOf(const QJsonObject &credentials, const char *key)
{
    return JsonFields::looseText(credentials.value(QLatin1String(key))).value_or(QString());
}

QString serverOf(const QJsonObject &credentials)
{
    const QString host = textOf(credentials, "host");
    const QString port = textOf(credentials, "port");
    // Host "h" with port "5061" gives "h:5061". Without a port, the server is the host alone.
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

QString sipUriOf(const QJsonObject &credentials)
{
    const QString username = textOf(credentials, "username");
    const QString domain = textOf(credentials, "domain");
    const QString host = textOf(credentials, "host");
    // A domain that is missing, or that equals the host ignoring case, leaves the bare user name.
    if (domain.isEmpty() || domain.compare(host, Qt::CaseInsensitive) == 0)
        return username;
    return QStringLiteral("sip:") + username + QLatin1Char('@') + domain;
}

} // namespace

SipAccount sipAccountFromKioskCredentials(const QJsonObject &credentials, const QString &label)
{
    // Upper-cased, so "tls" becomes "TLS". An empty value becomes UDP below.
    const QString transport = textOf(credentials, "transport").toUpper();
    SipAccount::Fields fields;
    fields.id = kioskAccountId;
    fields.label = label;
    fields.server = serverOf(credentials);
    fields.sipUri = sipUriOf(credentials);
    fields.sipDomain = textOf(credentials, "domain");
    fields.password = textOf(credentials, "password");
    fields.transport = transport.isEmpty() ? QStringLiteral("UDP") : transport;
    // Certificates checked, OPTIONS every 15 seconds, the automatic DTMF mode, PCMU alone.
    fields.advanced = AdvancedSettings();
    fields.origin = AccountOrigin::local;
    return SipAccount(fields);
}
