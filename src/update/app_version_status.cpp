/*
 * Turns version texts into lists of numbers and ranks a build against the hub's latest and minimum
 * versions; it also gives a level its log name and a status its empty form and update link.
 * resolveUpdateLevel parses each text with parseVersion and orders the texts with compareVersions.
 * compareVersions parses again and treats any unparsable side as equal, so resolveUpdateLevel
 * checks that each text parses before it trusts a comparison.
 */
#include "update/app_version_status.h"

#include <QStringList>

#include <algorithm>

QString appUpdateLevelName(AppUpdateLevel level)
{
    switch (level) {
    case AppUpdateLevel::unknown:
        return QStringLiteral("unknown");
    case AppUpdateLevel::upToDate:
        return QStringLiteral("upToDate");
    case AppUpdateLevel::updateAvailable:
        return QStringLiteral("updateAvailable");
    case AppUpdateLevel::forceRequired:
        return QStringLiteral("forceRequired");
    }
    // Reached only for a value outside the enumerators, for instance one cast from an out-of-range
    // integer.
    return QStringLiteral("unknown");
}

AppVersionStatus::AppVersionStatus(AppUpdateLevel level, std::optional<QString> currentVersion,
                                   std::optional<QString> latestVersion,
                                   std::optional<QString> storeUrl,
                                   std::optional<QString> downloadUrl)
    : _level(level),
      _currentVersion(std::move(currentVersion)),
      _latestVersion(std::move(latestVersion)),
      _storeUrl(std::move(storeUrl)),
      _downloadUrl(std::move(downloadUrl))
{ }

AppVersionStatus AppVersionStatus::unknown()
{
    return AppVersionStatus(AppUpdateLevel::unknown, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt);
}

std::optional<QString> AppVersionStatus::updateUrl() const
{
    // The store link wins over the download link, and an empty text counts as absent: storeUrl ""
    // with a download link set yields the download link.
    if (_storeUrl && !_storeUrl->isEmpty())
        return _storeUrl;
    if (_downloadUrl && !_downloadUrl->isEmpty())
        return _downloadUrl;
    return std::nullopt;
}

namespace {

bool isAsciiDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

std::optional<QList<qint64>> parseVersion(const std::optional<QString> &version)
{
    if (!version)
        return std::nullopt;
    const QString trimmed = version->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Everything from the first '+' on is dropped, so "2.0.1+45" keeps "2.0.1". An empty part, as
    // in "1..2" or "1.2.", fails the digit check, and so does "v1" or "-1"; any one bad part
    // rejects the whole text.
    const QString core = trimmed.section(QLatin1Char('+'), 0, 0);
    QList<qint64> numbers;
    const QStringList parts = core.split(QLatin1Char('.'));
    for (const QString &part : parts) {
        if (!isAsciiDigits(part))
            return std::nullopt;
        bool ok = false;
        const qint64 number = part.toLongLong(&ok);
        if (!ok) // more digits than fit
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

int compareVersions(const std::optional<QString> &a, const std::optional<QString> &b)
{
    const auto left = parseVersion(a);
    const auto right = parseVersion(b);
    if (!left || !right)
        return 0;
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0", and "1.2" is below "1.2.1"
    // because 0 < 1 at the third position.
    const qsizetype length = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < left->size() ? left->at(i) : 0;
        const qint64 y = i < right->size() ? right->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

AppUpdateLevel resolveUpdateLevel(const std::optional<QString> &current,
                                  const std::optional<QString> &latest,
                                  const std::optional<QString> &minimum)
{
    if (!parseVersion(current))
        return AppUpdateLevel::unknown;
    const bool minimumParses = parseVersion(minimum).has_value();
    const bool latestParses = parseVersion(latest).has_value();
    // The minimum is tested first, so a build below both bounds is forced and not merely offered
    // an update: current 1.0, minimum 1.2 and latest 2.0 give forceRequired. Each comparison needs
    // its own parse flag because compareVersions reads an unparsable side as equal.
    if (minimumParses && compareVersions(current, minimum) < 0)
        return AppUpdateLevel::forceRequired;
    if (latestParses && compareVersions(current, latest) < 0)
        return AppUpdateLevel::updateAvailable;
    // Reached only when current is at or above every bound that parses: current 2.0 with a
    // malformed latest and minimum 1.5 gives upToDate.
    if (minimumParses || latestParses)
        return AppUpdateLevel::upToDate;
    return AppUpdateLevel::unknown;
}
