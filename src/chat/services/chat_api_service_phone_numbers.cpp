/*
 * Reads and asks for a room's phone number through the hub's phone-number-request path under the
 * room's rooms path, awaiting each request and passing its status to ApiException::requireStatus
 * with 200 and 201 before anything else happens.
 */
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/ordered_json_object.h"

namespace {
QString phoneNumberRequestPath(const QString &roomsPath)
{
    return roomsPath + QStringLiteral("/phone-number-request");
}
} // namespace

QCoro::Task<RoomPhoneNumberInfo> ChatApiService::fetchPhoneNumberRequest(qint64 roomId)
{
    const HubResponse response = co_await _get(phoneNumberRequestPath(_roomsPath(roomId)));
    ApiException::requireStatus(response, 200, 201);
    co_return RoomPhoneNumberInfo::fromJson(_bodyObject(response));
}

QCoro::Task<> ChatApiService::requestPhoneNumber(qint64 roomId, QString billingInterval,
                                                 QString kind)
{
    // The hub's defaults are left out: a monthly telephone number is the empty object.
    OrderedJsonObject body;
    // Only values that differ from "voice" and "monthly" are sent, so kind "voice" with interval
    // "monthly" posts {}, and interval "yearly" alone posts {"billing_interval":"yearly"}.
    if (kind != QLatin1String("voice"))
        body.insert(QStringLiteral("kind"), kind);
    if (billingInterval != QLatin1String("monthly"))
        body.insert(QStringLiteral("billing_interval"), billingInterval);
    const HubResponse response =
            co_await _send("POST", phoneNumberRequestPath(_roomsPath(roomId)), body);
    ApiException::requireStatus(response, 200, 201);
}
