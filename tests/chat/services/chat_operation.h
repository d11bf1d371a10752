#pragma once

#include "support/task_runner.h"

#include "utils/api_exception.h"

#include <QMetaType>
#include <QString>

#include <qcorotask.h>

#include <functional>

// A chat client call as a table cell: started when the test runs it, its result dropped or
// shown as a text.
using ChatOperation = std::function<QCoro::Task<>()>;
using ChatReading = std::function<QCoro::Task<QString>()>;
Q_DECLARE_METATYPE(ChatOperation)
Q_DECLARE_METATYPE(ChatReading)

namespace ChatOperationDetail {
template<typename T>
QCoro::Task<> discarded(QCoro::Task<T> task)
{
    co_await std::move(task);
}

inline QCoro::Task<> discarded(QCoro::Task<> task)
{
    co_await std::move(task);
}

inline QCoro::Task<QString> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return QStringLiteral("done");
}

template<typename T>
QCoro::Task<QString> shownWith(QCoro::Task<T> task, std::function<QString(const T &)> show)
{
    const T value = co_await std::move(task);
    co_return show(value);
}
} // namespace ChatOperationDetail

// `start` is a callable that starts the call and gives its task.
template<typename Start>
ChatOperation operation(Start start)
{
    return [start]() { return ChatOperationDetail::discarded(start()); };
}

template<typename Start, typename Show>
ChatReading reading(Start start, Show show)
{
    using Value = typename decltype(start())::value_type;
    return [start, show]() {
        return ChatOperationDetail::shownWith<Value>(start(),
                                                     std::function<QString(const Value &)>(show));
    };
}

// A reading of a call without a result: "done" when it succeeds.
template<typename Start>
ChatReading completion(Start start)
{
    return [start]() { return ChatOperationDetail::finished(start()); };
}

// What a reading gave: its text, "ApiException <status>" for a refusal, or "error" for any
// other failure.
inline QString outcomeOf(const ChatReading &read)
{
    try {
        return runTask(read());
    } catch (const ApiException &refusal) {
        return QStringLiteral("ApiException ") + QString::number(refusal.statusCode());
    } catch (const std::exception &) {
        return QStringLiteral("error");
    }
}
