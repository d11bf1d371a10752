#pragma once

#include <QObject>
#include <QPointer>

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

// One awaited step on behalf of an owner (a screen, any QObject): nothing when the owner was
// destroyed while the step ran, so that its coroutine ends quietly without touching it; else
// the step's value, or its failure thrown again. In place of a QPointer to the screen taken
// before the co_await and tested after it, a screen writes
//   std::optional<Value> value = co_await guardedStep(this, step);
//   if (!value)
//       co_return;
// A screen that goes on after a failure awaits guardedStep(this, outcomeOf(step)) instead.
template<typename T>
QCoro::Task<std::optional<T>> guardedStep(const QObject *owner, QCoro::Task<T> step)
{
    const QPointer<const QObject> alive(owner);
    std::optional<T> value;
    std::exception_ptr failure;
    try {
        value.emplace(co_await std::move(step));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return std::optional<T>();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(value);
}

// The same for a step without a value: false when the owner is gone.
inline QCoro::Task<bool> guardedStep(const QObject *owner, QCoro::Task<> step)
{
    const QPointer<const QObject> alive(owner);
    std::exception_ptr failure;
    try {
        co_await std::move(step);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return false;
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}
