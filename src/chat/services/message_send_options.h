#pragma once

#include <QDateTime>
#include <QList>

#include <optional>

// The optional parts of a message send: when the members are notified and whom it mentions.
struct MessageSendOptions
{
    bool notifyNow = false;
    std::optional<QDateTime> notifyAt; // sent as local time
    QList<qint64> mentions;            // user ids
    bool mentionAll = false;
};
