/*
 * Keeps the ringing call's answer and decline actions in function-local statics beside one shared
 * notifier. show writes the actions before the snapshot, and clear removes the snapshot before the
 * actions. answer and decline run whichever action is stored at that moment.
 */
#include "sip/incoming_call_ui_state.h"

#include "utils/unawaited.h"

namespace {

bool start(const IncomingCallUiState::Action &stored)
{
    // A copy: the action usually clears the state, and with it the stored function.
    const IncomingCallUiState::Action action = stored;
    if (!action)
        return false;
    // Started without awaiting, so answer and decline return as soon as the action has begun.
    runUnawaited(action());
    return true;
}

} // namespace

OptionalNotifier<IncomingCallSnapshot> &IncomingCallUiState::notifier()
{
    // Created once on first use and never deleted.
    static auto *instance = new OptionalNotifier<IncomingCallSnapshot>;
    return *instance;
}

IncomingCallUiState::Action &IncomingCallUiState::_onAnswer()
{
    static Action action;
    return action;
}

IncomingCallUiState::Action &IncomingCallUiState::_onDecline()
{
    static Action action;
    return action;
}

void IncomingCallUiState::show(const QString &from, Action onAnswer, Action onDecline)
{
    _onAnswer() = std::move(onAnswer);
    _onDecline() = std::move(onDecline);
    notifier().set(IncomingCallSnapshot{from});
}

void IncomingCallUiState::clear()
{
    notifier().reset();
    _onAnswer() = nullptr;
    _onDecline() = nullptr;
}

bool IncomingCallUiState::answer()
{
    return start(_onAnswer());
}

bool IncomingCallUiState::decline()
{
    return start(_onDecline());
}
