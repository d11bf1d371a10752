#pragma once

#include "sip/outgoing_call_target.h"
#include "utils/optional_notifier.h"

// The app-wide request to place a call. Listeners are called synchronously in the order they
// connected, so the shell (connected first) sees a request before the phone screen takes it.
class OutgoingCallRequest : public OptionalNotifier<OutgoingCallTarget>
{
public:
    static OutgoingCallRequest &notifier();

    // Every request notifies, also one equal to the last.
    static void request(const OutgoingCallTarget &target);
    // Nothing over nothing notifies nobody.
    static void consume();

private:
    using OptionalNotifier::OptionalNotifier;
};
