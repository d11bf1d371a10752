#include "utils/first_frame.h"

#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

struct Waiting
{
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
}

void FirstFrame::markDrawn()
{
    state().pending = false;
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
