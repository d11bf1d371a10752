/*
 * Derives the hub host from the build setting, falls back to defaultHost when the setting is
 * blank, and builds the https base URL from it.
 */
#include "utils/hub_host.h"

#include "utils/trailing_slashes.h"

#include <build_config.h>

QString HubHost::configured()
{
    return fromSetting(QString::fromUtf8(BuildConfig::hubHost));
}

QString HubHost::fromSetting(const QString &setting)
{
    // A setting of only whitespace counts as empty, so it gives the default host.
    const QString host = setting.trimmed();
    return host.isEmpty() ? QString::fromLatin1(defaultHost) : host;
}

QString HubHost::baseUrl()
{
    return withoutTrailingSlashes(QStringLiteral("https://") + configured());
}
