#pragma once

#include "sip/accounts/sip_account.h"
#include "sip/sip_client.h"
#include "sip/sip_connection_params.h"
#include "utils/completion.h"

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <utility>

namespace RegistrationChainDetail {
// Installs a new link as the chain's end and answers (the previous end, the new link).
std::pair<Completion, Completion> appendLink();
} // namespace RegistrationChainDetail

// Runs registration tasks strictly one after another, process-wide, in call order, so that two
// registrations never interleave their engine calls. The place in the chain is taken when the
// call is made; `task` starts once every earlier task has finished, in success or failure. Its
// outcome reaches this caller only; a failed task never holds up the next.
//
// `task` must not be a capturing coroutine lambda: let it call a coroutine function that takes
// its state as parameters.
template<typename T>
QCoro::Task<T> serializeRegistration(std::function<QCoro::Task<T>()> task)
{
    auto [predecessor, link] = RegistrationChainDetail::appendLink();
    co_await predecessor.wait();
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task();
            link.complete();
        } else {
            T result = co_await task();
            link.complete();
            co_return result;
        }
    } catch (...) {
        link.complete();
        throw;
    }
}

// The engine's view of the account: host and effective port of its server, its transport,
// its user name and the domain of its SIP URI (the host when the URI has no "@").
SipConnectionParams deriveConnection(const SipAccount &account);

// Registers the account as the engine's primary account, on the chain: `initialize` (always,
// whatever the initialised flag says) with the account's server, transport, certificate
// policy, codecs and DTMF mode, then `register` with its credentials and keep-alive. A failure
// of either ends the task with that failure; `register` is not sent after a failed
// `initialize`.
QCoro::Task<> registerSipAccount(SipClient client, SipAccount account, QString userAgent);
