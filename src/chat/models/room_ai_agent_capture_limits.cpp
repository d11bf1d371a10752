/*
 * Reads the hub's capture limits object, passing all four counts through one shared lookup that
 * turns each into an int.
 */
#include "chat/models/room_ai_agent_capture_limits.h"

#include "utils/json_fields.h"

RoomAiAgentCaptureLimits RoomAiAgentCaptureLimits::fromJson(const QJsonObject &json)
{
    const auto limit = [&json](const char *key) {
        return JsonFields::int32(json, QLatin1String(key)).value_or(0);
    };
    return RoomAiAgentCaptureLimits(limit("fields"), limit("purposes"), limit("purpose_fields"),
                                    limit("total"));
}
