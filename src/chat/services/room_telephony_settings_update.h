#pragma once

#include "chat/models/room_external_forward.h"
#include "chat/models/room_ring_member.h"
#include "utils/ordered_json_object.h"

#include <QList>
#include <QString>

#include <optional>

// A change to a room's telephony settings: only the given parts are sent. A given empty list
// clears that list on the hub.
struct RoomTelephonySettingsUpdate
{
    std::optional<QString> noAnswerAction;
    std::optional<int> ringTimeout;
    std::optional<QString> incomingMode;
    std::optional<QList<RoomExternalForward>> externalForwards;
    std::optional<QList<RoomRingMember>> ringMembers;

    // The given keys in the order "no_answer_action", "ring_timeout", "incoming_mode",
    // "external_forwards", "ring_members".
    OrderedJsonObject toJson() const;
};
