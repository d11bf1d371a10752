/*
 * Builds the realtime client's connection settings from a base URL, and turns them back into the
 * socket URL and the "host:port" label of the log lines; defaults() feeds forBaseUrl the hub's
 * realtime base URL.
 */
#include "chat/realtime/reverb_settings.h"

#include "chat/chat_config.h"
#include "utils/hub_http.h"
#include "utils/trailing_slashes.h"

ReverbSettings ReverbSettings::defaults()
{
    return forBaseUrl(HubHttp::realtimeBaseUrl());
}

ReverbSettings ReverbSettings::forBaseUrl(const QString &baseUrl)
{
    const QUrl url(baseUrl);
    ReverbSettings settings;
    settings.appKey = ChatConfig::realtimeAppKey();
    settings.client = ChatConfig::realtimeClient();
    // Any scheme other than "ws", case ignored, counts as secure, so "wss", "WSS" or a URL without
    // a scheme all give true.
    settings.secure = url.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) != 0;
    settings.host = url.host();
    settings.port = url.port(settings.secure ? 443 : 80);
    // Kept without a trailing slash, so that connectUrl's "/app/" join never doubles the slash.
    settings.basePath = withoutTrailingSlashes(url.path());
    return settings;
}

QUrl ReverbSettings::connectUrl() const
{
    QUrl url;
    url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(basePath + QStringLiteral("/app/") + appKey);
    url.setQuery(QStringLiteral("protocol=7&client=") + client + QStringLiteral("&version=1.0"));
    return url;
}

QString ReverbSettings::endpoint() const
{
    return host + QLatin1Char(':') + QString::number(port);
}
