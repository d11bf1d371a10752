/*
 * Converts the sort mode to and from its stored name, falling back to recency.
 */
#include "chat/screens/room_sort_mode.h"

QString roomSortModeName(RoomSortMode mode)
{
    return mode == RoomSortMode::name ? QStringLiteral("name") : QStringLiteral("recency");
}

RoomSortMode roomSortModeFromName(const QString &name)
{
    return name == QLatin1String("name") ? RoomSortMode::name : RoomSortMode::recency;
}
