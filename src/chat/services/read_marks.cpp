/*
 * Counts, per room, the read marks sent but not yet answered, and wakes that room's waiters once
 * its count falls to zero. send raises the count before its request and lowers it through
 * markAnswered afterwards; settled adds a Completion only while the count is above zero.
 */
#include "chat/services/read_marks.h"

#include "chat/services/chat_api_service.h"
#include "utils/completion.h"

#include <QHash>
#include <QList>

#include <exception>

namespace {

struct RoomMarks
{
    int inFlight = 0;
    QList<Completion> waiting;
};

QHash<qint64, RoomMarks> &rooms()
{
    static QHash<qint64, RoomMarks> marks;
    return marks;
}

void markAnswered(qint64 roomId)
{
    RoomMarks &marks = rooms()[roomId];
    if (--marks.inFlight > 0)
        return;
    // With two marks out, the count goes 2, 1, 0; only at 0 is the room's entry removed and each
    // waiter completed.
    const QList<Completion> waiting = rooms().take(roomId).waiting;
    for (const Completion &done : waiting)
        done.complete();
}

} // namespace

QCoro::Task<> ReadMarks::send(qint64 roomId)
{
    ++rooms()[roomId].inFlight;
    std::exception_ptr failure;
    try {
        co_await ChatApiService::markRoomRead(roomId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The count is lowered before a failure is rethrown, so a failed mark still wakes its waiters.
    markAnswered(roomId);
    if (failure)
        std::rethrow_exception(failure);
}

bool ReadMarks::inFlight(qint64 roomId)
{
    const auto found = rooms().constFind(roomId);
    return found != rooms().constEnd() && found->inFlight > 0;
}

QCoro::Task<> ReadMarks::settled(qint64 roomId, std::chrono::milliseconds bound)
{
    if (!inFlight(roomId))
        co_return;
    const Completion done;
    rooms()[roomId].waiting.append(done);
    co_await done.wait(bound);
}
