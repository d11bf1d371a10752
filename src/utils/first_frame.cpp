/*
 * Keeps one process-wide State. expect sets pending and arms a fallback timer. whenDrawn queues
 * actions while pending. markDrawn clears the flag and posts each queued action whose context
 * still exists. Every action runs from a zero-delay timer on its context, never inside the caller.
 */
#include "utils/first_frame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

struct Waiting
{
    // A QPointer, so a context destroyed while waiting reads as null and its action is dropped.
    QPointer<QObject> context;
    std::function<void()> action;
};

struct State
{
    bool pending = false;
    std::vector<Waiting> waiting;
};

State &state()
{
    static State held;
    return held;
}

void runSoon(QObject *context, std::function<void()> action)
{
    QTimer::singleShot(0, context, std::move(action));
}

} // namespace

void FirstFrame::expect()
{
    state().pending = true;
    // A frame that never comes (a page pushed over the shell before it was drawn) holds nothing
    // back for long.
    QTimer::singleShot(longestWait, qApp, [] {
        if (state().pending)
            markDrawn();
    });
}

void FirstFrame::markDrawn()
{
    state().pending = false;
    // The queue is taken and emptied in one step, so a second markDrawn (the fallback timer, say)
    // finds nothing to run again.
    std::vector<Waiting> waiting = std::exchange(state().waiting, {});
    for (Waiting &entry : waiting) {
        if (entry.context)
            runSoon(entry.context, std::move(entry.action));
    }
}

bool FirstFrame::isPending()
{
    return state().pending;
}

void FirstFrame::whenDrawn(QObject *context, std::function<void()> action)
{
    if (state().pending)
        state().waiting.push_back({context, std::move(action)});
    else
        runSoon(context, std::move(action));
}
