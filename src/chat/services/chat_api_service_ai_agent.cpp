/*
 * Reads and saves a room's AI agent under the rooms-family path, and both calls accept only status
 * 200. The fetch hands the parsed object and the raw body together to RoomAiAgentConfig. The save
 * sends the settings' own request body and reads the save result from the answer.
 */
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"

QString ChatApiService::_aiAgentPath(qint64 roomId)
{
    return _roomsPath(roomId) + QStringLiteral("/ai-agent");
}

QCoro::Task<RoomAiAgentConfig> ChatApiService::fetchRoomAiAgent(qint64 roomId)
{
    const HubResponse response = co_await _get(_aiAgentPath(roomId));
    ApiException::requireStatus(response, 200);
    // The raw body gives the order of the presets, which a JSON object does not keep.
    co_return RoomAiAgentConfig::fromJson(_bodyObject(response), response.body());
}

QCoro::Task<RoomAiAgentSaveResult> ChatApiService::updateRoomAiAgent(qint64 roomId,
                                                                     RoomAiAgentSettings settings)
{
    const HubResponse response =
            co_await _send("PUT", _aiAgentPath(roomId), settings.toRequestJson());
    ApiException::requireStatus(response, 200);
    co_return RoomAiAgentSaveResult::fromJson(_bodyObject(response));
}
