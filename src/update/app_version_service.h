#pragma once

#include "update/app_version_notifier.h"
#include "update/app_version_status.h"

#include <QString>

#include <qcorotask.h>

class HubHttp;

// Asks the hub which versions of this flavour are current (GET "/api/app/version-status") and
// compares them with the build's own version.
class AppVersionService
{
public:
    // The platform word that the hub keys on.
    static constexpr const char *platform = "macos";

    // Never fails: every failure is logged and yields the unknown status. The result is also
    // published in notifier() when the check ends.
    static QCoro::Task<AppVersionStatus> check();
    static AppVersionNotifier &notifier();

    // The build's version without the build number.
    static QString currentVersion();
    // Tests pretend another version; a null text returns to the build's.
    static void setCurrentVersionForTest(const QString &version);

private:
    static HubHttp &_http();
    static QCoro::Task<AppVersionStatus> _fetch(QString flavour, QString current);
};
