#pragma once

#include "chat/models/chat_room.h"

#include <QString>

#include <optional>

// The room icon as the room list loads it: the icon URL with the room's update time as "?v=",
// so that a changed room gets a new URL and an image cache keyed by URL loads the new icon.
// None for a room without an icon.
std::optional<QString> roomListIconUrl(const ChatRoom &room);
