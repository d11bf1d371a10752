#pragma once

#include "chat/models/user.h"

#include <QList>

#include <optional>

// A room's members and the id of its owner when the hub names one.
struct RoomUsers
{
    std::optional<qint64> ownerUserId;
    QList<User> users;
};
