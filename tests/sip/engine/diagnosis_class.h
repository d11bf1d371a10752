#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>

// Which finding the connection diagnosis gives for a registration outcome, by the diagnosis's
// own match rules on the transport, the reason text and the SIP code, tried in its order: the
// reason's words decide before the code does. Tests use it to show that a real failure reaches
// the right finding.
inline QString diagnosisClass(const QString &transport, const QString &reason, int code)
{
    const QString t = transport.toUpper();
    const QString r = reason.toLower();
    const auto any = [&r](const QStringList &words) {
        return std::any_of(words.begin(), words.end(),
                           [&r](const QString &word) { return r.contains(word); });
    };
    if (code >= 200 && code <= 299)
        return QStringLiteral("registered");
    if (any({"econnrefused", "connection refused"}))
        return QStringLiteral("refused");
    if (any({"etimedout", "timed out", "timeout"}) && code != 408)
        return QStringLiteral("timeout");
    if (any({"eresolve", "host not found", "eaddrnotavail", "could not resolve",
             "name resolution"}))
        return QStringLiteral("unresolved");
    if (any({"eunsuptransport", "unsupported transport"}))
        return QStringLiteral("unsupported transport");
    if (t == QLatin1String("TLS")
        && any({"tls", "ssl", "cert", "handshake", "eindirect", "etlsindirect"}))
        return QStringLiteral("tls");
    if (any({"eof", "pj_eeof", "end of file"}))
        return QStringLiteral("transport mismatch");
    switch (code) {
    case 404:
        return QStringLiteral("not found");
    case 403:
        return QStringLiteral("forbidden");
    case 401:
    case 407:
        return QStringLiteral("authentication");
    case 408:
        return QStringLiteral("request timeout");
    default:
        return code < 300 ? QStringLiteral("unknown") : QStringLiteral("server error");
    }
}
