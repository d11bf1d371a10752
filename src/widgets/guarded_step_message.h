#pragma once

#include "utils/guarded_step.h"
#include "utils/hub_refusal.h"
#include "utils/task_outcome.h"
#include "utils/user_facing_error.h"
#include "widgets/app_message.h"

#include <QPointer>
#include <QString>
#include <QWidget>

// A guarded step (utils/guarded_step.h) whose failure the screen only reports: nothing when
// the screen is gone or the step failed, after showing `prefix` + userFacingError(failure) in
// the message banner; else the step's value. `prefix` is shown as given, separator included
// (e.g. "削除に失敗しました: ").
template<typename T>
QCoro::Task<std::optional<T>> guardedStepShowingFailure(QWidget *screen, QCoro::Task<T> step,
                                                        QString prefix)
{
    const QPointer<QWidget> alive(screen);
    TaskOutcome<T> outcome = co_await outcomeOf(std::move(step));
    if (!alive)
        co_return std::optional<T>();
    if (outcome.failure) {
        showAppMessage(screen, prefix + userFacingError(outcome.failure));
        co_return std::optional<T>();
    }
    co_return std::move(outcome.value);
}

// The same for a step without a value: true when it succeeded and the screen is still shown.
inline QCoro::Task<bool> guardedStepShowingFailure(QWidget *screen, QCoro::Task<> step,
                                                   QString prefix)
{
    const QPointer<QWidget> alive(screen);
    const TaskOutcome<void> outcome = co_await outcomeOf(std::move(step));
    if (!alive)
        co_return false;
    if (outcome.failure) {
        showAppMessage(screen, prefix + userFacingError(outcome.failure));
        co_return false;
    }
    co_return true;
}

// How a change asked of the hub ended, for the screen that asked for it.
enum class ChangeEnding {
    done,     // the hub answered that it made it
    refused,  // the hub refused it, or it never left: nothing changed
    notKnown, // nothing proves either: the screen shows what the hub holds (read back)
    screenGone
};

// A guarded change whose failure the screen reports: a refusal after `refusedPrefix` with
// userFacingError, an outcome not known in the one wording that names `change`
// (changeFailureText). The screen reads back what the hub holds after notKnown.
inline QCoro::Task<ChangeEnding> guardedChangeShowingFailure(QWidget *screen, QCoro::Task<> step,
                                                             QString refusedPrefix, QString change)
{
    const QPointer<QWidget> alive(screen);
    const TaskOutcome<void> outcome = co_await outcomeOf(std::move(step));
    if (!alive)
        co_return ChangeEnding::screenGone;
    if (!outcome.failure)
        co_return ChangeEnding::done;
    showAppMessage(screen, changeFailureText(refusedPrefix, change, outcome.failure));
    co_return provesHubRefusal(outcome.failure) ? ChangeEnding::refused : ChangeEnding::notKnown;
}
