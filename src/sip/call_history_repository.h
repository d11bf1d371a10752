#pragma once

#include "sip/call_history_entry.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

// The local history of calls to and from numbers, newest first, at most 50 entries, kept in
// preferences as one JSON text ("call_history_v2"; the older "call_history_v1" is moved over
// once). Repeated calls to or from one number in one direction merge into one entry that moves
// to the top.
//
// Each operation reads, changes and writes the whole list in one step on the UI loop, without
// waiting in between, so operations started one after another (a call recorded while the talk
// time of the one before is still being written) run in that order and never lose an entry.
class CallHistoryRepository
{
public:
    static constexpr int maxEntries = 50;
    static constexpr int maxTimestamps = 20;

    static QCoro::Task<QList<CallHistoryEntry>> loadAll();
    // A blank number records nothing. Returns the new list.
    static QCoro::Task<QList<CallHistoryEntry>>
    record(QString number, CallDirection direction = CallDirection::outgoing);
    // Sets the talk time of the newest entry when it is that call (and seconds is at least 1).
    static QCoro::Task<QList<CallHistoryEntry>> updateLatestDuration(CallDirection direction,
                                                                     QString number, int seconds);
    // Sets the talk time of the newest entry of that number and direction wherever it stands:
    // for a call whose entry other calls (missed while it was up) have moved down.
    static QCoro::Task<QList<CallHistoryEntry>> updateDurationOfNewest(CallDirection direction,
                                                                       QString number, int seconds);
    // Removes every entry with the entry's number, direction and time.
    static QCoro::Task<QList<CallHistoryEntry>> remove(CallHistoryEntry entry);
    // Removes the stored history, the older key included.
    static QCoro::Task<> clear();
};
