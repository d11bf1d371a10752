#pragma once

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <optional>

class HubHttp;

// The hub's answer to a provisioning request: the credentials object of a 200, and the status
// (500 for a 200 whose body is JSON but not an object).
struct KioskCredentialsResult
{
    std::optional<QJsonObject> body;
    int statusCode = 0;
};

// The one request of kiosk provisioning, made before any login: no "Authorization".
class KioskProvisioningApi
{
public:
    explicit KioskProvisioningApi(QString baseUrl) : _baseUrl(std::move(baseUrl)) { }

    // POST <base>/provisioning/<token>/kiosk-credentials {"device_uid"}. A request that gets no
    // answer, and a 200 body that is no JSON at all, fail the task.
    QCoro::Task<KioskCredentialsResult> fetchCredentials(QString deviceUid, QString token) const;

private:
    static HubHttp &_http();

    QString _baseUrl;
};
