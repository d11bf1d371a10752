#pragma once

#include <qcorotask.h>

#include <exception>
#include <optional>

// How a task ended: the value it answered, or what it threw. A caller that must go on after a
// failure (a screen checks first that it is still shown, then reports) awaits outcomeOf(task)
// instead of catching around the co_await.
template<typename T>
struct TaskOutcome
{
    std::optional<T> value;     // set when the task answered
    std::exception_ptr failure; // set when it threw
};

template<>
struct TaskOutcome<void>
{
    std::exception_ptr failure;
};

template<typename T>
QCoro::Task<TaskOutcome<T>> outcomeOf(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<TaskOutcome<void>> outcomeOf(QCoro::Task<> task)
{
    TaskOutcome<void> outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
