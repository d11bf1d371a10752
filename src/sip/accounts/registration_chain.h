#pragma once

#include "sip/accounts/password_problem.h"
#include "sip/accounts/sip_account.h"
#include "sip/sip_client.h"
#include "sip/sip_connection_params.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// How long one task may hold the registration chain: as long as an account switch waits for
// its registration to report back. A task still running then no longer holds up the next one.
inline constexpr std::chrono::milliseconds defaultRegistrationLinkTimeout{15000};

// The bound for tasks that start from now on; tests shorten it.
void setRegistrationLinkTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds registrationLinkTimeout();

// Runs registration tasks strictly one after another, process-wide, in call order, so that two
// registrations never interleave their engine calls. The place in the chain is taken when the
// call is made; `task` starts once every earlier task has finished, in success or failure, or
// has run past its bound. Its outcome reaches this caller only; a failed task never holds up
// the next.
//
// A task that runs past its bound is left to finish on its own (its late outcome is logged):
// its caller gets a TimeoutException at once and the next task starts.
//
// `task` must not be a capturing coroutine lambda: let it call a coroutine function that takes
// its state as parameters.
QCoro::Task<> serializeRegistration(std::function<QCoro::Task<>()> task);

// Whether registering `a` and `b` hands the engine the same account with the same settings:
// the same id, connection, credentials, display name and technical settings (AdvancedSettings).
// A label or a sync detail does not count. The one rule of what changes a registration: the
// active line (ActiveLineKeeper) and the extension's co-registration (RegistrationCoordinator)
// register again exactly when it says false.
bool registersAlike(const SipAccount &a, const SipAccount &b);

// Registers the account as the engine's primary account, on the chain: `initialize` (always,
// whatever the initialised flag says) with the account's server, transport, certificate
// policy, codecs and DTMF mode, then `register` with its credentials and keep-alive. A failure
// of either ends the task with that failure; `register` is not sent after a failed
// `initialize`. An account whose password is not known (AccountRepository::passwordProblem) is
// not sent at all: the task fails with the problem's reason (passwordProblemReason), which the
// failure texts turn into their message and the status chip into its text.
QCoro::Task<> registerSipAccount(SipClient client, SipAccount account, QString userAgent);
// The engine-facing reason for an account not registered because its password is not known.
const char *passwordProblemReason(PasswordProblem problem);
// The same for an owner that may end while the task waits for its turn: once `owner` has
// expired, the task sends nothing to the engine.
QCoro::Task<> registerSipAccount(SipClient client, SipAccount account, QString userAgent,
                                 std::weak_ptr<const void> owner);
