#include "sip/sip_audio_warmup.h"

#include <QtGlobal>

SipAudioWarmup::SipAudioWarmup(WarmUp warmUp) : _state(std::make_shared<State>())
{
    _state->warmUp = std::move(warmUp);
}

void SipAudioWarmup::onRegistrationState(RegistrationState state)
{
    if (state != RegistrationState::registered || _state->warmedUp || _state->inFlight
        || !_state->warmUp)
        return;
    auto running = _run(_state); // detached: it keeps its own share of the state
    Q_UNUSED(running);
}

QCoro::Task<> SipAudioWarmup::_run(std::shared_ptr<State> state)
{
    state->inFlight = true;
    try {
        co_await state->warmUp();
        state->warmedUp = true;
    } catch (...) {
        // Already logged by the engine bridge; the next registered state tries again.
    }
    state->inFlight = false;
}
