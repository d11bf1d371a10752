// The hub's answers: any body, under any status, becomes a refusal's message and a user text;
// a JSON object is read as the organisation record (with its call credit) and as the version
// answer. A record either reads or fails with std::runtime_error, and what it holds keeps the
// promises of its readers.

#include "support/fuzz_input.h"

#include "auth/credit.h"
#include "auth/tamsel_membership.h"
#include "update/app_version_status.h"
#include "utils/api_exception.h"
#include "utils/hub_response.h"
#include "utils/json_fields.h"
#include "utils/user_facing_error.h"

#include <QJsonDocument>

#include <cmath>

namespace {

using FuzzInput::require;

void checkRefusal(int status, const QByteArray &body)
{
    const ApiException refusal = ApiException::fromResponse(HubResponse(status, body));
    require(refusal.statusCode() == status, "a refusal keeps its status");
    require(refusal.message() == ApiException::messageFor(status, body),
            "a refusal carries the body's message");
    // what() is a C string: a message holding a NUL character ends there.
    const QString text = QStringLiteral("Exception: ") + refusal.message();
    require(QString::fromUtf8(refusal.what()) == text.left(text.indexOf(QChar(u'\0'))),
            "a refusal's text is \"Exception: \" and the message");
    require(!ApiException::statusText(status).isEmpty(), "every status has a text");
    const QString shown = userFacingError(refusal);
    require(!shown.isEmpty(), "the user is told something", refusal.message());
    require(shown == refusal.message().trimmed() || refusal.message().trimmed().isEmpty(),
            "the user reads the hub's own message", shown);
}

// Flags are true only for the JSON value true; numbers are truncated toward zero.
void checkCredit(const QJsonObject &json, const Credit &credit)
{
    require(credit.over() == (json.value(QStringLiteral("over")) == QJsonValue(true)),
            "over only for true");
    require(credit.near() == (json.value(QStringLiteral("near")) == QJsonValue(true)),
            "near only for true");
    const QJsonValue used = json.value(QStringLiteral("used"));
    if (used.isDouble() && !JsonFields::exactInteger(used))
        require(double(credit.used()) == std::trunc(used.toDouble()), "used is truncated");
}

void checkMembership(const QJsonObject &json)
{
    try {
        const TamselMembership membership = TamselMembership::fromJson(json);
        require(membership.belongsToOrganization()
                        == (json.value(QStringLiteral("belongs_to_organization"))
                            == QJsonValue(true)),
                "membership only for true");
        const QJsonValue credit = json.value(QStringLiteral("credit"));
        if (credit.isObject())
            checkCredit(credit.toObject(), membership.credit());
    } catch (const std::runtime_error &error) {
        require(std::string_view(error.what()).size() > 0, "a refusal says why");
    }
}

// The version answer as the version check reads it, against the version in "current_version"
// (the app's own in the app).
void checkVersionAnswer(const QJsonObject &body)
{
    std::optional<QString> current, latest, minimum;
    try {
        current = JsonFields::text(body, QStringLiteral("current_version"));
        latest = JsonFields::text(body, QStringLiteral("latest_version"));
        minimum = JsonFields::text(body, QStringLiteral("minimum_version"));
    } catch (const std::runtime_error &) {
        return;
    }
    for (const std::optional<QString> &version : {current, latest, minimum}) {
        require(compareVersions(version, version) == 0, "a version equals itself");
        if (const auto parts = parseVersion(version)) {
            for (const qint64 part : *parts)
                require(part >= 0, "version parts are not negative");
        }
    }
    require(compareVersions(current, latest) == -compareVersions(latest, current),
            "comparing both ways agrees");
    const AppUpdateLevel level = resolveUpdateLevel(current, latest, minimum);
    require((level == AppUpdateLevel::unknown) || parseVersion(current).has_value(),
            "a level needs a readable current version");
    if (level == AppUpdateLevel::forceRequired)
        require(compareVersions(current, minimum) < 0, "forced only below the minimum");
    if (level == AppUpdateLevel::updateAvailable)
        require(compareVersions(current, latest) < 0, "an update only below the latest");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzInput::bytes(data, size);
    for (const int status : {0, 200, 400, 401, 403, 404, 409, 413, 422, 429, 500, 503, 999})
        checkRefusal(status, body);
    const std::optional<QJsonObject> json = FuzzInput::object(body);
    if (!json)
        return 0;
    checkMembership(*json);
    try {
        checkCredit(*json, Credit::fromJson(*json));
    } catch (const std::runtime_error &) { }
    checkVersionAnswer(*json);
    return 0;
}
