/*
 * Sends the single provisioning POST through one static HubHttp client and maps the response into
 * a KioskCredentialsResult. A non-200 status passes through with no body. A 200 with an object
 * gives the body. A 200 with other valid JSON is reported as 500. A 200 body that does not parse
 * throws.
 */
#include "kiosk/kiosk_provisioning_api.h"

#include "utils/hub_http.h"
#include "utils/internal_error.h"
#include "utils/trailing_slashes.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

QUrl credentialsUrl(const QString &baseUrl, const QString &token)
{
    // Trailing slashes are stripped first, so "<base>/" and "<base>" both give
    // "<base>/provisioning/<token>/kiosk-credentials".
    return QUrl(withoutTrailingSlashes(baseUrl) + QStringLiteral("/provisioning/") + token
                + QStringLiteral("/kiosk-credentials"));
}

QByteArray requestBody(const QString &deviceUid)
{
    QJsonObject body;
    body.insert(QStringLiteral("device_uid"), deviceUid);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

KioskCredentialsResult readAnswer(const HubResponse &response)
{
    KioskCredentialsResult result;
    if (response.statusCode() != 200) {
        result.statusCode = response.statusCode();
        return result;
    }
    // Malformed UTF-8 is replaced, not refused.
    const QByteArray text = QString::fromUtf8(response.body()).toUtf8();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw InternalError(QStringLiteral("kiosk-credentials: ") + parseError.errorString());
    if (document.isObject()) {
        result.body = document.object();
        result.statusCode = 200;
    } else {
        // For example, a body of "[]" becomes status 500 with no body.
        result.statusCode = 500;
    }
    return result;
}

} // namespace

HubHttp &KioskProvisioningApi::_http()
{
    static HubHttp client;
    return client;
}

QCoro::Task<KioskCredentialsResult> KioskProvisioningApi::fetchCredentials(QString deviceUid,
                                                                           QString token) const
{
    const HubRequestOptions options(HubHeaderSet::json, false);
    const QUrl url = credentialsUrl(_baseUrl, token);
    const HubResponse response =
            co_await _http().send("POST", url, requestBody(deviceUid), options);
    co_return readAnswer(response);
}
