/*
 * Asks the hub which update level applies to this build and publishes the answer. check() calls
 * _fetch with the variant's name and the current version, turns any exception into an unknown
 * status, and publishes the result through the notifier before returning it. _fetch sends a GET
 * with platform and flavor query items. A status other than 200, or a body that is not a JSON
 * object, gives unknown; otherwise the level is resolved from the current, latest and minimum
 * versions.
 */
#include "update/app_version_service.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"
#include "variant/app_variant.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <build_config.h>

namespace {

QString &versionOverride()
{
    // Stays null until setCurrentVersionForTest sets it; while null, currentVersion returns the
    // build's version.
    static QString version;
    return version;
}

const HubRequestOptions acceptOnlyWithoutToken{HubHeaderSet::acceptOnly, false};

QUrlQuery versionQuery(const QString &flavour)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"),
                       QString::fromLatin1(AppVersionService::platform));
    query.addQueryItem(QStringLiteral("flavor"), flavour);
    return query;
}

QString orNull(const std::optional<QString> &value)
{
    // Logs a missing field as "null".
    return value ? *value : QStringLiteral("null");
}

} // namespace

HubHttp &AppVersionService::_http()
{
    static HubHttp http;
    return http;
}

AppVersionNotifier &AppVersionService::notifier()
{
    // Allocated once and never deleted, so connections to it stay valid for the life of the
    // process.
    static AppVersionNotifier *notifier = new AppVersionNotifier;
    return *notifier;
}

QString AppVersionService::currentVersion()
{
    if (!versionOverride().isNull())
        return versionOverride();
    return QString::fromUtf8(BuildConfig::version);
}

void AppVersionService::setCurrentVersionForTest(const QString &version)
{
    versionOverride() = version;
}

QCoro::Task<AppVersionStatus> AppVersionService::check()
{
    AppVersionStatus status = AppVersionStatus::unknown();
    // Failures of the request and of reading a field land in the catch below. check() therefore
    // never throws, and on failure no update level is decided.
    try {
        status = co_await _fetch(AppVariant::currentName(), currentVersion());
    } catch (...) {
        DebugLogger::instance().log(
                QStringLiteral("AppVersionService.check: 取得失敗（判定せず・締め出さない）"),
                errorText(std::current_exception()));
        status = AppVersionStatus::unknown();
    }
    // Published on every path, even when the status equals the last one; the notifier emits each
    // time.
    notifier()._publish(status);
    co_return status;
}

QCoro::Task<AppVersionStatus> AppVersionService::_fetch(QString flavour, QString current)
{
    const HubResponse response =
            co_await _http().get(QStringLiteral("/api/app/version-status"), acceptOnlyWithoutToken,
                                 versionQuery(flavour));
    // Any status other than 200 gives unknown rather than an error.
    if (response.statusCode() != 200) {
        DebugLogger::instance().log(
                QStringLiteral(
                        "AppVersionService.check: GET /api/app/version-status 想定外ステータス "
                        "status=%1（判定せず）")
                        .arg(response.statusCode()));
        co_return AppVersionStatus::unknown();
    }
    const std::optional<QJsonObject> parsed = JsonFields::bodyObject(response.body());
    if (!parsed) {
        DebugLogger::instance().log(
                QStringLiteral("AppVersionService.check: 200 だが応答形式が不正（判定せず）"));
        co_return AppVersionStatus::unknown();
    }
    const QJsonObject &body = *parsed;
    // A value of another type than text throws, which check() turns into unknown.
    const auto minimum = JsonFields::text(body, QStringLiteral("minimum_version"));
    const auto latest = JsonFields::text(body, QStringLiteral("latest_version"));
    const auto storeUrl = JsonFields::text(body, QStringLiteral("store_url"));
    const auto downloadUrl = JsonFields::text(body, QStringLiteral("download_url"));
    // Fields the body lacks are passed on as none.
    const AppUpdateLevel level = resolveUpdateLevel(current, latest, minimum);
    DebugLogger::instance().log(QStringLiteral("AppVersionService.check: flavor=%1 platform=%2 "
                                               "current=%3 min=%4 latest=%5 → %6")
                                        .arg(flavour, QString::fromLatin1(platform), current,
                                             orNull(minimum), orNull(latest),
                                             appUpdateLevelName(level)));
    // The URLs are kept as the hub gave them, absent or not.
    co_return AppVersionStatus(level, current, latest, storeUrl, downloadUrl);
}
