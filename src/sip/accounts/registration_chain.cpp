/*
 * Runs registrations one at a time through a process-wide chain. chainEnd() holds the Completion
 * of the latest task; each call puts its own there and waits for the one it replaced. The task
 * runs in runToEnd, which reports into a LinkRun shared with a single-shot timer; whichever
 * finishes first completes it, and the timer marks a timeout. registerSipAccount refuses an
 * account with a password problem before joining the chain; otherwise it queues
 * initializeAndRegister, which checks its owner before each engine call.
 */
#include "sip/accounts/registration_chain.h"

#include "sip/accounts/account_repository.h"
#include "sip/sip_failure_text.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/internal_error.h"
#include "utils/timeout_exception.h"

#include <QTimer>

#include <memory>

namespace {

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[registration-chain] ") + message);
}

// One value for the process. It is read when each task starts, so a change affects only later
// tasks.
std::chrono::milliseconds &linkTimeout()
{
    static std::chrono::milliseconds timeout = defaultRegistrationLinkTimeout;
    return timeout;
}

// Starts completed, so the first task ever queued does not wait.
Completion &chainEnd()
{
    static Completion end = [] {
        Completion completed;
        completed.complete();
        return completed;
    }();
    return end;
}

// One task on the chain: `finished` completes when the task ends or when its bound passes,
// whichever comes first.
struct LinkRun
{
    Completion finished;
    std::exception_ptr error;
    bool timedOut = false;
};

void boundLink(const std::shared_ptr<LinkRun> &run, std::chrono::milliseconds bound)
{
    // Captures the shared LinkRun, so the timer can still reach it after the caller has stopped
    // waiting. If the task ended first, the timer does nothing.
    QTimer::singleShot(bound, [run] {
        if (run->finished.isDone())
            return;
        run->timedOut = true;
        run->finished.complete();
    });
}

// Runs the task to its end, also when its caller no longer waits for it.
QCoro::Task<> runToEnd(std::function<QCoro::Task<>()> task, std::shared_ptr<LinkRun> run)
{
    try {
        co_await task();
    } catch (...) {
        run->error = std::current_exception();
    }
    // Only a late ending is logged: the caller already had its TimeoutException, and otherwise the
    // outcome reaches the caller through `error`.
    if (run->timedOut) {
        const QString outcome = run->error ? QStringLiteral("failed: ") + errorText(run->error)
                                           : QStringLiteral("succeeded");
        log(QStringLiteral("a registration task that ran past its bound has ended; it ") + outcome);
    }
    run->finished.complete();
}

QCoro::Task<> initializeAndRegister(SipClient client, SipAccount account, QString userAgent,
                                    std::weak_ptr<const void> owner)
{
    if (owner.expired()) {
        log(QStringLiteral("registration of a disposed owner — skipped"));
        co_return;
    }
    const SipConnectionParams connection = deriveConnection(account);
    co_await client.initialize(connection, account.advanced(), userAgent);
    // Checked again because the owner may expire while initialize runs.
    if (owner.expired()) {
        log(QStringLiteral("registration of a disposed owner — register skipped"));
        co_return;
    }
    co_await client.registerPrimary(connection, account.password(), account.displayName(),
                                    account.advanced());
}

} // namespace

void setRegistrationLinkTimeout(std::chrono::milliseconds timeout)
{
    linkTimeout() = timeout;
}

std::chrono::milliseconds registrationLinkTimeout()
{
    return linkTimeout();
}

QCoro::Task<> serializeRegistration(std::function<QCoro::Task<>()> task)
{
    // Swapping in this call's link before the first co_await fixes its place. For calls A then B,
    // B waits on A's link.
    const Completion predecessor = chainEnd();
    const Completion link;
    chainEnd() = link;
    co_await predecessor.wait();

    const auto run = std::make_shared<LinkRun>();
    const std::chrono::milliseconds bound = linkTimeout();
    // Started here and left running should its bound pass.
    auto running = runToEnd(std::move(task), run);
    boundLink(run, bound);
    co_await run->finished.wait();
    // Completed before any throw, so a failed or timed-out task never holds up the next.
    link.complete();
    if (run->timedOut) {
        log(QStringLiteral("a registration task took longer than %1 ms; the next one goes ahead")
                    .arg(bound.count()));
        throw TimeoutException(QStringLiteral("registration (%1 ms)").arg(bound.count()));
    }
    if (run->error)
        std::rethrow_exception(run->error);
}

bool registersAlike(const SipAccount &a, const SipAccount &b)
{
    return a.id() == b.id() && deriveConnection(a) == deriveConnection(b)
            && a.password() == b.password() && a.displayName() == b.displayName()
            && a.advanced() == b.advanced();
}

const char *passwordProblemReason(PasswordProblem problem)
{
    switch (problem) {
    case PasswordProblem::unanswered:
        return passwordUnreadReason;
    case PasswordProblem::refused:
        return passwordRefusedReason;
    case PasswordProblem::missing:
        return passwordMissingReason;
    case PasswordProblem::unsettled:
        return passwordUnsettledReason;
    }
    // Reached only for a value outside the listed enumerators.
    return passwordMissingReason;
}

QCoro::Task<> registerSipAccount(SipClient client, SipAccount account, QString userAgent)
{
    // An owner that never ends.
    static const std::shared_ptr<const void> everyone = std::make_shared<int>(0);
    co_await registerSipAccount(std::move(client), std::move(account), std::move(userAgent),
                                everyone);
}

QCoro::Task<> registerSipAccount(SipClient client, SipAccount account, QString userAgent,
                                 std::weak_ptr<const void> owner)
{
    // Its empty password is not its own: nothing is sent, so that no registrar sees a REGISTER
    // without its credentials.
    if (const std::optional<PasswordProblem> problem =
                AccountRepository::passwordProblem(account.id()))
        throw InternalError(QString::fromLatin1(passwordProblemReason(*problem)));
    // A plain lambda that copies its captures into the parameters of initializeAndRegister. That
    // keeps the state in the coroutine frame rather than in a capture that the std::function may
    // outlive.
    std::function<QCoro::Task<>()> task = [client, account, userAgent, owner] {
        return initializeAndRegister(client, account, userAgent, owner);
    };
    co_await serializeRegistration(std::move(task));
}
