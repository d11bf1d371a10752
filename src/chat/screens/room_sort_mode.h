#pragma once

#include <QString>

// The order of the room list: the hub's (newest message first) or by name. Stored by its name.
enum class RoomSortMode { recency, name };

// "recency" or "name".
QString roomSortModeName(RoomSortMode mode);
// `name` for exactly the text "name", recency for anything else (none included).
RoomSortMode roomSortModeFromName(const QString &name);
