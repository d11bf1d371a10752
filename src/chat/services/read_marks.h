#pragma once

#include <QtGlobal>

#include <qcorotask.h>

#include <chrono>

// The rooms' read marks on their way to the hub. A conversation sends its marks through here,
// also the one it still held back when it is left, which may be answered only after the
// conversation has gone; the room list waits for the marks of the room it comes back from
// before it asks the hub for the rooms again, so that the unread counts it gets already hold
// them. Like every change sent to the hub, a mark on its way holds the quit (QuitHolds), which
// hides the window first and so sends a mark held back.
class ReadMarks
{
public:
    // Tells the hub that the room is read (ChatApiService::markRoomRead) and fails as that does.
    static QCoro::Task<> send(qint64 roomId);
    // Whether a mark of the room is on its way.
    static bool inFlight(qint64 roomId);
    // Completes once no mark of the room is on its way (at once when none is), or once `bound`
    // has passed.
    static QCoro::Task<> settled(qint64 roomId, std::chrono::milliseconds bound);
};
