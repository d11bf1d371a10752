/*
 * Builds the hub's body for a telephony settings change from only the parts that hold a value, so
 * an update with none set sends {}.
 */
#include "chat/services/room_telephony_settings_update.h"

OrderedJsonObject RoomTelephonySettingsUpdate::toJson() const
{
    OrderedJsonObject json;
    if (noAnswerAction)
        json.insert(QStringLiteral("no_answer_action"), *noAnswerAction);
    // Only presence is tested, so a given 0 is still sent as "ring_timeout": 0.
    if (ringTimeout)
        json.insert(QStringLiteral("ring_timeout"), *ringTimeout);
    if (incomingMode)
        json.insert(QStringLiteral("incoming_mode"), *incomingMode);
    if (externalForwards)
        json.insert(QStringLiteral("external_forwards"), toJsonList(*externalForwards));
    if (ringMembers)
        json.insert(QStringLiteral("ring_members"), toJsonList(*ringMembers));
    return json;
}
