#pragma once

#include "chat/models/room_ai_agent_settings.h"

#include <QJsonObject>
#include <QString>

// The hub's answer to a save of the AI agent's settings.
struct RoomAiAgentSaveResult
{
    QString message; // for the user; "" when the hub sent none
    RoomAiAgentSettings settings;
    bool synced = false; // the hub synced the saved settings: only then is the save finished

    // "synced" true only for the JSON value true, "message" by its text form, "settings" read
    // from its object (an empty one when missing or null).
    static RoomAiAgentSaveResult fromJson(const QJsonObject &json);
};
