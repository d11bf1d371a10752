#pragma once

#include "utils/task_outcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <qcorotask.h>

#include <optional>
#include <stdexcept>

namespace TaskRunnerDetail {

struct Outcome
{
    bool done = false;
    std::exception_ptr error;
};

// Coroutine parameters live in the coroutine frame; a capturing lambda's captures would not.
template<typename T>
QCoro::Task<> collect(QCoro::Task<T> task, Outcome *outcome, std::optional<T> *value)
{
    TaskOutcome<T> result = co_await outcomeOf(std::move(task));
    *value = std::move(result.value);
    outcome->error = result.failure;
    outcome->done = true;
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, Outcome *outcome)
{
    const TaskOutcome<void> result = co_await outcomeOf(std::move(task));
    outcome->error = result.failure;
    outcome->done = true;
}

inline void wait(Outcome &outcome, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!outcome.done && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!outcome.done)
        throw std::runtime_error("task did not finish in time");
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}

} // namespace TaskRunnerDetail

// Runs a task on the test's event loop until it completes, failing after `timeoutMs`.
// A failure thrown by the task is thrown again here.
template<typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    TaskRunnerDetail::Outcome outcome;
    std::optional<T> value;
    auto running = TaskRunnerDetail::collect(std::move(task), &outcome, &value);
    TaskRunnerDetail::wait(outcome, timeoutMs);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 10000)
{
    TaskRunnerDetail::Outcome outcome;
    auto running = TaskRunnerDetail::collectVoid(std::move(task), &outcome);
    TaskRunnerDetail::wait(outcome, timeoutMs);
}
