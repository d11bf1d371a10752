#include "sip/outgoing_call_request.h"

OutgoingCallRequest &OutgoingCallRequest::notifier()
{
    static OutgoingCallRequest *instance = new OutgoingCallRequest;
    return *instance;
}

void OutgoingCallRequest::request(const OutgoingCallTarget &target)
{
    notifier()._value = target;
    Q_EMIT notifier().changed();
}

void OutgoingCallRequest::consume()
{
    if (!notifier()._value)
        return;
    notifier()._value.reset();
    Q_EMIT notifier().changed();
}
