#pragma once

#include "chat/models/message.h"

#include <QtGlobal>

#include <qcorotask.h>

#include <optional>

// What the hub holds of one message of a room, read back after a change to it (a reaction, an
// edit, a deletion) whose outcome is not known: the room's pages, newest first, until a page
// holds the message, or reaches back past it, or `pagesAtMost` were read. A fetch that fails
// fails the read-back.
class MessageReadBack
{
public:
    static constexpr int pagesAtMost = 5;

    enum class State {
        held,      // the hub holds the message: `copy` is its copy
        gone,      // the pages read reach back past it without it: the hub no longer has it
        notReached // the pages read do not reach back to it: nothing is known
    };
    struct Found
    {
        State state = State::notReached;
        std::optional<Message> copy;
    };

    static QCoro::Task<Found> find(qint64 roomId, qint64 messageId);
};
