#pragma once

#include "sip/sip_event.h"

#include <qcorotask.h>

#include <functional>
#include <memory>

// Asks the engine to warm up its audio path once an account has registered, and asks again at
// later registrations until one warm-up has succeeded. Never two warm-ups at a time. Writes no
// log lines of its own (the engine bridge logs each call).
class SipAudioWarmup
{
public:
    using WarmUp = std::function<QCoro::Task<>()>;

    explicit SipAudioWarmup(WarmUp warmUp);

    // Called with the state of every registration event, primary and secondary alike.
    void onRegistrationState(RegistrationState state);

private:
    // Shared with a running warm-up, which may finish after this object is gone.
    struct State
    {
        WarmUp warmUp;
        bool warmedUp = false;
        bool inFlight = false;
    };

    static QCoro::Task<> _run(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
