#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"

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
