#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"
#include "variant/app_variant.h"

#include <QJsonObject>
#include <QUrlQuery>

namespace {
const HubRequestOptions chatHeaders{HubHeaderSet::json, true};

QUrlQuery flavourQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("flavor"), AppVariant::currentName());
    return query;
}

// The "unread_count" of a 200 or 201 answer, truncated to an integer; absent or null is 0.
int unreadCountFrom(const HubResponse &response)
{
    const QJsonObject body = JsonFields::requireBodyObject(response.body());
    return JsonFields::int32(body, QStringLiteral("unread_count")).value_or(0);
}
} // namespace

HubHttp &ChatApiService::_http()
{
    static HubHttp client;
    return client;
}

QCoro::Task<int> ChatApiService::fetchChatUnreadCount()
{
    const HubResponse response = co_await _http().get(QStringLiteral("/api/chat/unread-count"),
                                                      chatHeaders, flavourQuery());
    ApiException::requireStatus(response, 200, 201);
    co_return unreadCountFrom(response);
}
