/*
 * Lists, creates, regenerates and deletes a room's chat webhooks on the hub. Listing and creating
 * go through the room's path, while regenerating and deleting address a webhook by its own id
 * under "/api/chat/webhooks/". Create and regenerate read the single webhook back through
 * webhookOf.
 */
#include "chat/models/chat_json.h"
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/ordered_json_object.h"

namespace {

QString webhookPath(qint64 webhookId)
{
    // For id 7 the path is "/api/chat/webhooks/7".
    return QStringLiteral("/api/chat/webhooks/") + QString::number(webhookId);
}

// The webhook under "webhook", which must be there.
ChatWebhook webhookOf(const QJsonObject &body)
{
    const std::optional<QJsonObject> webhook = JsonFields::object(body, QStringLiteral("webhook"));
    if (!webhook)
        throw JsonFields::typeError(QStringLiteral("webhook"), "an object");
    return ChatWebhook::fromJson(*webhook);
}

} // namespace

QCoro::Task<QList<ChatWebhook>> ChatApiService::fetchWebhooks(qint64 roomId)
{
    const HubResponse response = co_await _get(_roomPath(roomId) + QStringLiteral("/webhooks"));
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<ChatWebhook>(_bodyObject(response), QStringLiteral("webhooks"));
}

QCoro::Task<ChatWebhook> ChatApiService::createWebhook(qint64 roomId, QString name)
{
    // Without a name the hub names the webhook itself.
    OrderedJsonObject body;
    if (!name.isEmpty())
        body.insert(QStringLiteral("name"), name);
    const HubResponse response =
            co_await _send("POST", _roomPath(roomId) + QStringLiteral("/webhooks"), body);
    ApiException::requireStatus(response, 200, 201);
    co_return webhookOf(_bodyObject(response));
}

QCoro::Task<ChatWebhook> ChatApiService::regenerateWebhook(qint64 webhookId)
{
    const HubResponse response =
            co_await _postWithoutBody(webhookPath(webhookId) + QStringLiteral("/regenerate"));
    ApiException::requireStatus(response, 200, 201);
    co_return webhookOf(_bodyObject(response));
}

QCoro::Task<> ChatApiService::deleteWebhook(qint64 webhookId)
{
    const HubResponse response = co_await _delete(webhookPath(webhookId));
    ApiException::requireStatus(response, 200, 201);
}
