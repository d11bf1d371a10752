/*
 * Runs a logout that was promised during a call once no call is up, and at quit runs it after the
 * window's content is gone. One process-wide Keeping value holds the quit hold and the Completion
 * of a logout in progress. keepWhenNoCall checks the promise, the call, the hold and any running
 * logout before it starts keepNow. keepNow publishes its Completion before awaiting, so keepAtQuit
 * can wait on it, and completes it after both success and failure.
 */
#include "app/promised_logout.h"

#include "app/app_startup.h"
#include "app/my_app.h"
#include "auth/auth_service.h"
#include "auth/logout_failure_text.h"
#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "widgets/app_message.h"

#include <QCoreApplication>

#include <optional>

namespace {

struct Keeping
{
    // Set by holdForQuit; while it is true, a call's end starts no logout.
    bool heldForQuit = false;
    // Completes when the logout started at a call's end has ended.
    std::optional<Completion> running;
};

Keeping &keeping()
{
    static Keeping value;
    return value;
}

QCoro::Task<> keepNow()
{
    // Published before the await, so a keepAtQuit that arrives during this logout waits for it
    // instead of starting a second one.
    const Completion ended;
    keeping().running = ended;
    const TaskOutcome<void> outcome = co_await outcomeOf(AuthService::keepLogoutPromise());
    // Cleared and completed before the failure handling, so a failed logout still releases
    // keepAtQuit's wait.
    keeping().running.reset();
    ended.complete();
    if (outcome.failure) {
        DebugLogger::instance().log(
                QString::fromUtf8("PromisedLogout: 通話終了後のログアウトに失敗"),
                errorText(outcome.failure));
        showAppMessage(AppStartup::root(), logoutFailureText(outcome.failure));
    }
}

void keepWhenNoCall()
{
    const Keeping &state = keeping();
    // Returns when no logout is promised, a call is up, the quit holds, or a logout is already
    // running. The last test stops several signals queued at one call's end from starting two
    // logouts.
    if (!AuthService::logoutAfterCall().value() || ActiveCallSignal::callUp() || state.heldForQuit
        || state.running)
        return;
    runUnawaited(keepNow());
}

} // namespace

void PromisedLogout::install()
{
    static bool installed = false;
    // A second install would connect the check again and run it twice per signal.
    if (installed)
        return;
    installed = true;
    // Queued: the phone screen that reports the call's end is still handling the engine's event,
    // and the logout replaces it.
    QObject::connect(&ActiveCallSignal::active(), &BoolNotifier::changed, qApp, &keepWhenNoCall,
                     Qt::QueuedConnection);
    QObject::connect(&IncomingCallUiState::notifier(), &ChangeSignal::changed, qApp,
                     &keepWhenNoCall, Qt::QueuedConnection);
    // A change to the promise itself also runs the check, so a logout promised when no call is up
    // runs straight away.
    QObject::connect(&AuthService::logoutAfterCall(), &BoolNotifier::changed, qApp, &keepWhenNoCall,
                     Qt::QueuedConnection);
}

void PromisedLogout::holdForQuit()
{
    keeping().heldForQuit = true;
}

void PromisedLogout::resetForTest()
{
    keeping().heldForQuit = false;
}

QCoro::Task<> PromisedLogout::keepAtQuit()
{
    // One that a call's end started just before goes first.
    if (const std::optional<Completion> running = keeping().running)
        co_await running->wait();
    // Checked after the wait, so nothing more happens if the logout that just finished cleared the
    // promise.
    if (!AuthService::logoutAfterCall().value())
        co_return;
    DebugLogger::instance().log(
            QString::fromUtf8("quit: 通話終了後に予定していたログアウトを終了前に行う"));
    // With the root gone, a failure here can only be logged, not shown in a banner as keepNow
    // does.
    delete AppStartup::root();
    const TaskOutcome<void> outcome = co_await outcomeOf(AuthService::keepLogoutPromise());
    if (outcome.failure)
        DebugLogger::instance().log(
                QString::fromUtf8("quit: ログアウトを完了できませんでした（次回の起動時に続ける）"),
                errorText(outcome.failure));
}
