#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the hub's version answer means for this build.
enum class AppUpdateLevel { unknown, upToDate, updateAvailable, forceRequired };

// The member name as it appears in the log ("unknown", "upToDate", ...).
QString appUpdateLevelName(AppUpdateLevel level);

// The outcome of one version check: the level and what the hub said about it.
class AppVersionStatus
{
public:
    AppVersionStatus(AppUpdateLevel level, std::optional<QString> currentVersion,
                     std::optional<QString> latestVersion, std::optional<QString> storeUrl,
                     std::optional<QString> downloadUrl);

    // Level unknown and nothing else: what every failure yields.
    static AppVersionStatus unknown();

    AppUpdateLevel level() const { return _level; }
    const std::optional<QString> &currentVersion() const { return _currentVersion; }
    const std::optional<QString> &latestVersion() const { return _latestVersion; }
    const std::optional<QString> &storeUrl() const { return _storeUrl; }
    const std::optional<QString> &downloadUrl() const { return _downloadUrl; }
    // The store URL when it is not empty, otherwise the download URL when that is not empty.
    std::optional<QString> updateUrl() const;

    bool operator==(const AppVersionStatus &other) const = default;

private:
    AppUpdateLevel _level;
    std::optional<QString> _currentVersion;
    std::optional<QString> _latestVersion;
    std::optional<QString> _storeUrl;
    std::optional<QString> _downloadUrl;
};

// "1.4.0+12" -> [1, 4, 0]: the build suffix after "+" is dropped and every dot-separated part
// must be a decimal number (ASCII digits only). Nothing for an absent, blank or malformed text.
std::optional<QList<qint64>> parseVersion(const std::optional<QString> &version);

// -1, 0 or 1; missing positions count as 0, and a text that is no version compares equal.
int compareVersions(const std::optional<QString> &a, const std::optional<QString> &b);

// First match wins: an unparsable current version is unknown; below a parsable minimum is
// forceRequired; below a parsable latest is updateAvailable; otherwise upToDate when either
// bound parses, unknown when neither does.
AppUpdateLevel resolveUpdateLevel(const std::optional<QString> &current,
                                  const std::optional<QString> &latest,
                                  const std::optional<QString> &minimum);
