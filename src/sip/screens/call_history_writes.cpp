#include "sip/screens/call_history_writes.h"

#include "sip/incoming_call_ui_state.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_message.h"

#include <QPointer>
#include <QWidget>

#include <qcorotimer.h>

namespace {

// Completes once `object` is gone (it may be gone already).
QCoro::Task<> untilDestroyed(QPointer<QObject> object)
{
    if (!object)
        co_return;
    const Completion gone;
    const QMetaObject::Connection connection =
            QObject::connect(object.data(), &QObject::destroyed, [gone] { gone.complete(); });
    co_await gone.wait();
    QObject::disconnect(connection);
}

// Completes once no incoming call is presented, or once `screen` has gone.
QCoro::Task<> untilNoIncomingCall(QPointer<QWidget> screen)
{
    OptionalNotifier<IncomingCallSnapshot> &incoming = IncomingCallUiState::notifier();
    if (!incoming.value() || !screen)
        co_return;
    const Completion ended;
    const QMetaObject::Connection cleared =
            QObject::connect(&incoming, &ChangeSignal::changed, [ended, &incoming] {
                if (!incoming.value())
                    ended.complete();
            });
    const QMetaObject::Connection screenGone =
            QObject::connect(screen.data(), &QObject::destroyed, [ended] { ended.complete(); });
    co_await ended.wait();
    QObject::disconnect(cleared);
    QObject::disconnect(screenGone);
}

void logFailure(const std::exception_ptr &failure)
{
    DebugLogger::instance().log(QString::fromUtf8("CallHistory: 通話履歴を保存できませんでした"),
                                errorText(failure));
}

QString failureText(const std::exception_ptr &failure)
{
    return QString::fromUtf8("通話履歴を保存できませんでした: ") + userFacingError(failure);
}

QCoro::Task<> reportFailure(QPointer<QWidget> screen, QCoro::Task<QList<CallHistoryEntry>> write)
{
    const TaskOutcome<QList<CallHistoryEntry>> outcome = co_await outcomeOf(std::move(write));
    if (!outcome.failure)
        co_return;
    logFailure(outcome.failure);
    // The record of an incoming call is written before its overlay shows: one turn of the
    // event loop lets it appear. A banner shown under the overlay would go unseen, and the
    // call's own end replaces it, so it waits for the overlay to go and then for the banner
    // showing at that moment (a missed call) to go too.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (IncomingCallUiState::notifier().value()) {
        co_await untilNoIncomingCall(screen);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        while (screen && currentAppMessage()) {
            const QPointer<QObject> showing(currentAppMessage());
            co_await untilDestroyed(showing);
        }
    }
    if (screen)
        showAppMessage(screen, failureText(outcome.failure));
}

} // namespace

void writeCallHistory(QWidget *screen, QCoro::Task<QList<CallHistoryEntry>> write)
{
    runUnawaited(reportFailure(QPointer<QWidget>(screen), std::move(write)));
}
