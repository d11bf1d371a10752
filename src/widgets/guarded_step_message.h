#pragma once

#include "utils/guarded_step.h"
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
