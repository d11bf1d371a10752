/*
 * Opens a link in the default browser only when its scheme, compared case-insensitively, is http
 * or https and it is valid with a host. Each refusal or failed open is logged, and nothing of the
 * URL beyond its scheme is written.
 */
#include "utils/open_external_url.h"

#include "utils/debug_logger.h"

#include <QDesktopServices>

bool openExternalUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // Only the scheme is logged: the rest of a link may carry what its sender put there.
    if (!web) {
        DebugLogger::instance().log(
                QStringLiteral("openExternalUrl: http/https 以外の URL は開きません scheme=")
                + (scheme.isEmpty() ? QStringLiteral("-") : scheme));
        return false;
    }
    // A text such as "http:foo" passes the scheme check but has no host, so it is refused here.
    if (!url.isValid() || url.host().isEmpty()) {
        DebugLogger::instance().log(
                QStringLiteral("openExternalUrl: ホストの無い URL は開きません scheme=") + scheme);
        return false;
    }
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        DebugLogger::instance().log(QStringLiteral("openExternalUrl: ブラウザで開けませんでした"));
    return opened;
}

bool openExternalUrl(const QString &url)
{
    return openExternalUrl(QUrl(url.trimmed()));
}
