/*
 * Keeps one request slot on a single never-deleted notifier; request sets it and consume resets
 * it.
 */
#include "sip/outgoing_call_request.h"

OutgoingCallRequest &OutgoingCallRequest::notifier()
{
    static OutgoingCallRequest *instance = new OutgoingCallRequest;
    return *instance;
}

void OutgoingCallRequest::request(const OutgoingCallTarget &target)
{
    notifier().set(target);
}

void OutgoingCallRequest::consume()
{
    notifier().reset();
}
