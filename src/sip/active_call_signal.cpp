/*
 * Joins the app-wide active flag and the incoming-call UI state into one test of whether a call is
 * up, and lets a coroutine wait until neither holds. untilNoCall checks callUp again after every
 * change of either source and re-arms its listeners each round.
 */
#include "sip/active_call_signal.h"

#include "sip/incoming_call_ui_state.h"
#include "utils/completion.h"

#include <memory>

namespace {

// Completes at the next change of either flag; `watch` ends the listening with it.
Completion nextCallChange(QObject *watch)
{
    const Completion changed;
    QObject::connect(&ActiveCallSignal::active(), &BoolNotifier::changed, watch,
                     [changed] { changed.complete(); });
    QObject::connect(&IncomingCallUiState::notifier(), &ChangeSignal::changed, watch,
                     [changed] { changed.complete(); });
    return changed;
}

} // namespace

BoolNotifier &ActiveCallSignal::active()
{
    static BoolNotifier *notifier = new BoolNotifier(false);
    return *notifier;
}

bool ActiveCallSignal::callUp()
{
    return active().value() || IncomingCallUiState::notifier().value().has_value();
}

QCoro::Task<> ActiveCallSignal::untilNoCall()
{
    while (callUp()) {
        // A fresh QObject each round is the context of both connections; it is destroyed at the
        // end of the iteration, which disconnects them, so listeners do not pile up across rounds.
        const std::unique_ptr<QObject> watch = std::make_unique<QObject>();
        const Completion changed = nextCallChange(watch.get());
        co_await changed.wait();
    }
}
