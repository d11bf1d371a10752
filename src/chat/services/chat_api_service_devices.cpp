/*
 * Lists, attaches and detaches a room's devices and sets their ring flag, all under the
 * room-family path. Each call accepts 200 or 201 and otherwise throws. Both listings read the same
 * key, "devices", so attached devices and candidates come back as the same RoomDevice records.
 */
#include "chat/models/chat_json.h"
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/ordered_json_object.h"

QCoro::Task<QList<RoomDevice>> ChatApiService::fetchRoomDevices(qint64 roomId)
{
    const HubResponse response = co_await _get(_roomPath(roomId) + QStringLiteral("/devices"));
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<RoomDevice>(_bodyObject(response), QStringLiteral("devices"));
}

QCoro::Task<QList<RoomDevice>> ChatApiService::fetchRoomDeviceCandidates(qint64 roomId)
{
    const HubResponse response =
            co_await _get(_roomPath(roomId) + QStringLiteral("/device-candidates"));
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<RoomDevice>(_bodyObject(response), QStringLiteral("devices"));
}

QCoro::Task<> ChatApiService::addDeviceToRoom(qint64 roomId, qint64 deviceId)
{
    OrderedJsonObject body;
    // The device id goes into the body as a JSON number, while removal and the ring setting put it
    // in the path instead.
    body.insert(QStringLiteral("device_id"), deviceId);
    const HubResponse response =
            co_await _send("POST", _roomPath(roomId) + QStringLiteral("/devices"), body);
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::removeDeviceFromRoom(qint64 roomId, qint64 deviceId)
{
    // The id is appended in decimal and no body is sent, unlike deleteRoomFile, which sends its
    // key in a DELETE body.
    const HubResponse response = co_await _delete(_roomPath(roomId) + QStringLiteral("/devices/")
                                                  + QString::number(deviceId));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::setRoomDeviceRing(qint64 roomId, qint64 deviceId, bool ring)
{
    OrderedJsonObject body;
    // The flag is sent as a JSON boolean, so false is sent explicitly rather than left out.
    body.insert(QStringLiteral("ring"), ring);
    const HubResponse response =
            co_await _send("PUT",
                           _roomPath(roomId) + QStringLiteral("/devices/")
                                   + QString::number(deviceId) + QStringLiteral("/ring"),
                           body);
    ApiException::requireStatus(response, 200, 201);
}
