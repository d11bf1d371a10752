#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcorofuture.h>
#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What a piece of work on a worker thread gave: its value, or what it threw.
template<typename T>
struct WorkerOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `work` on a thread of `pool` and completes on the awaiting thread with its value, or
// throws there what it threw. Only for pure work (bytes in, a value out): the work must touch
// no object of the caller's thread, since the caller's loop runs on meanwhile.
template<typename T>
QCoro::Task<T> onWorker(QThreadPool &pool, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<WorkerOutcome<T>>>();
    QFuture<WorkerOutcome<T>> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)] {
        WorkerOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    WorkerOutcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    T value = std::move(*outcome.value);
    co_return value;
}
