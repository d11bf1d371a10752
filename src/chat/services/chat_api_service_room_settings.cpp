/*
 * Changes one room's settings on the hub: its name, icon, notification level and notify window, or
 * deletes the room. Each method builds its path from _roomPath, awaits one request and hands the
 * response to ApiException::requireStatus with 200 and 201. Only the icon upload reads anything
 * back from the reply.
 */
#include "chat/models/chat_json.h"
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/hub_http.h"
#include "utils/hub_multipart_part.h"
#include "utils/ordered_json_object.h"

QCoro::Task<> ChatApiService::updateRoomName(qint64 roomId, QString name)
{
    OrderedJsonObject body;
    // The name is trimmed before it is sent, so "  Sales " is stored as "Sales".
    body.insert(QStringLiteral("name"), name.trimmed());
    const HubResponse response =
            co_await _send("POST", _roomPath(roomId) + QStringLiteral("/name"), body);
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<QString> ChatApiService::uploadRoomIcon(qint64 roomId, QByteArray bytes,
                                                    QString fileName)
{
    QList<HubMultipartPart> parts;
    // The file goes up as a single multipart part named "icon", carrying the given file name and
    // bytes.
    parts.append(HubMultipartPart::fileFromBytes(QStringLiteral("icon"), fileName, bytes));
    const HubResponse response = co_await _http().postMultipart(
            _roomPath(roomId) + QStringLiteral("/icon"), parts, true);
    ApiException::requireStatus(response, 200, 201);
    // A reply without a text "icon_url" yields an empty string rather than a failure.
    co_return ChatJson::textForm(_bodyObject(response), QStringLiteral("icon_url"))
            .value_or(QString());
}

QCoro::Task<> ChatApiService::setRoomNotificationLevel(qint64 roomId, QString level)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("level"), level);
    const HubResponse response =
            co_await _send("POST", _roomPath(roomId) + QStringLiteral("/notification-level"), body);
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::setNotifyWindow(qint64 roomId, std::optional<QString> start,
                                              std::optional<QString> end)
{
    OrderedJsonObject body;
    // Both keys are always written, start then end; an unset bound goes through jsonOrNull instead
    // of being left out.
    body.insert(QStringLiteral("start"), jsonOrNull(start))
            .insert(QStringLiteral("end"), jsonOrNull(end));
    const HubResponse response =
            co_await _send("POST", _roomPath(roomId) + QStringLiteral("/notify-window"), body);
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::deleteRoom(qint64 roomId)
{
    const HubResponse response = co_await _delete(_roomPath(roomId));
    ApiException::requireStatus(response, 200, 201);
}
