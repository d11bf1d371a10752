#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <qcorotask.h>

#include <optional>
#include <stdexcept>

// Runs a task on the test's event loop until it completes, failing after `timeoutMs`.
// A failure thrown by the task is thrown again here.
template<typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }();
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 10000)
{
    bool done = false;
    std::exception_ptr error;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }();
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
}
