#pragma once

#include <QFuture>
#include <QPromise>
#include <QVariant>

#include <qcorofuture.h>
#include <qcorotask.h>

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
        co_return state->result;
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
