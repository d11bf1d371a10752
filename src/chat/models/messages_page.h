#pragma once

#include "chat/models/message.h"
#include "chat/models/storage_quota.h"

#include <QList>

#include <optional>

// One page of a room's messages, with the room's storage state when the hub sent it.
struct MessagesPage
{
    QList<Message> messages;
    std::optional<StorageQuota> storageQuota;
};
