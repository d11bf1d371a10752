#pragma once

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QVariant>

#include <qcorofuture.h>
#include <qcorotask.h>

#include <chrono>
#include <memory>

// A one-shot result that one side completes and another awaits, e.g. a page that answers its
// push when it pops. Completing twice keeps the first result.
class Completion
{
public:
    Completion() { _state->promise.start(); }

    void complete(const QVariant &result = QVariant()) const
    {
        if (_state->done)
            return;
        _state->done = true;
        _state->result = result;
        _state->promise.finish();
    }

    bool isDone() const { return _state->done; }
    // Copies share one result.
    bool sameAs(const Completion &other) const { return _state == other._state; }

    QCoro::Task<QVariant> wait() const
    {
        auto state = _state; // keeps the result alive while the caller waits
        co_await state->promise.future();
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty
        // the shared result for every later waiter.
        const QVariant result = state->result;
        co_return result;
    }

    // The result, or an empty one once `bound` has passed without it.
    QCoro::Task<QVariant> wait(std::chrono::milliseconds bound) const
    {
        completeAfter(bound);
        return wait();
    }

    // Completes with `result` once `bound` has passed, unless it is done by then: the bound of a
    // wait that starts later. The timer keeps the shared result alive, not the waiter.
    void completeAfter(std::chrono::milliseconds bound, const QVariant &result = QVariant()) const
    {
        QTimer::singleShot(bound, [done = *this, result] { done.complete(result); });
    }

private:
    struct State
    {
        QPromise<void> promise;
        QVariant result;
        bool done = false;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};
