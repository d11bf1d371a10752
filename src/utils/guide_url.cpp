/*
 * Builds web-guide URLs on HubHttp::baseUrl, which the environment may override. It also opens
 * them in the browser, logging a refusal or an exception and answering false.
 */
#include "utils/guide_url.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/open_external_url.h"

#include <QUrl>

QString guideUrl(const QString &path)
{
    // The path is appended as it is, so it must begin with "/"; the base never ends in one.
    return HubHttp::baseUrl() + path;
}

bool openGuideUrl(const QString &url)
{
    try {
        if (openExternalUrl(QUrl(url)))
            return true;
        DebugLogger::instance().log(QStringLiteral("openGuideUrl: openExternalUrl returned false (")
                                    + url + QStringLiteral(")"));
    } catch (...) {
        DebugLogger::instance().log(QStringLiteral("openGuideUrl failed (") + url
                                            + QStringLiteral(")"),
                                    errorText(std::current_exception()));
    }
    return false;
}
