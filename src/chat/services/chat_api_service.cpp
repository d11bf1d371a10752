#include "chat/services/chat_api_service.h"

#include "app_variant.h"
#include "chat/services/api_exception.h"
#include "utils/hub_http.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <cmath>

namespace {
const HubRequestOptions chatHeaders{HubHeaderSet::json, true};

QUrlQuery flavourQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("flavor"), AppVariant::currentName());
    return query;
}

int unreadCountFrom(const HubResponse &response)
{
    const QJsonDocument document = QJsonDocument::fromJson(response.body());
    if (!document.isObject())
        throw std::runtime_error("type error: the unread count answer is not a JSON object");
    const QJsonValue value = document.object().value(QStringLiteral("unread_count"));
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble())
        throw std::runtime_error("type error: \"unread_count\" is not a number");
    return int(std::trunc(value.toDouble()));
}
} // namespace

HubHttp &ChatApiService::http()
{
    static HubHttp client;
    return client;
}

QCoro::Task<int> ChatApiService::fetchChatUnreadCount()
{
    const HubResponse response =
        co_await http().get(QStringLiteral("/api/chat/unread-count"), chatHeaders, flavourQuery());
    if (response.statusCode() != 200 && response.statusCode() != 201)
        throw ApiException::fromResponse(response);
    co_return unreadCountFrom(response);
}
