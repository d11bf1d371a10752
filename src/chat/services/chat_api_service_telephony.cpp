/*
 * Reads and changes a room's telephony setup on the hub under the path from _roomsPath: its
 * telephony mode, its settings, its business-hours schedule and its announce sound. The two update
 * structs supply their own ordered JSON bodies, which are sent with PUT. Every request's status
 * goes through ApiException::requireStatus.
 */
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/ordered_json_object.h"

QCoro::Task<RoomTelephonyInfo> ChatApiService::fetchRoomTelephony(qint64 roomId)
{
    const HubResponse response =
            co_await _get(_roomsPath(roomId) + QStringLiteral("/telephony-mode"));
    ApiException::requireStatus(response, 200, 201);
    co_return RoomTelephonyInfo::fromJson(_bodyObject(response));
}

QCoro::Task<> ChatApiService::updateRoomTelephonySettings(qint64 roomId,
                                                          RoomTelephonySettingsUpdate update)
{
    const HubResponse response = co_await _send(
            "PUT", _roomsPath(roomId) + QStringLiteral("/telephony-settings"), update.toJson());
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::updateRoomSchedule(qint64 roomId, RoomScheduleUpdate update)
{
    const HubResponse response = co_await _send(
            "PUT", _roomsPath(roomId) + QStringLiteral("/telephony-schedule"), update.toJson());
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::registerRoomAnnounceSound(qint64 roomId, QString voice, QString text)
{
    OrderedJsonObject body;
    // The `voice` argument is sent under the key "gender", after "audio_text".
    body.insert(QStringLiteral("audio_text"), text).insert(QStringLiteral("gender"), voice);
    const HubResponse response =
            co_await _send("POST", _roomsPath(roomId) + QStringLiteral("/announce-sound"), body);
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::deleteRoomAnnounceSound(qint64 roomId)
{
    const HubResponse response =
            co_await _delete(_roomsPath(roomId) + QStringLiteral("/announce-sound"));
    // Unlike the other calls here, the delete passes 200 and 204 to the status check.
    ApiException::requireStatus(response, 200, 204);
}
