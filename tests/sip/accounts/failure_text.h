#pragma once

#include "support/task_runner.h"

#include <QString>

#include <functional>

// The text of what a step threw, or "no failure".
inline QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

inline QString failureOf(QCoro::Task<> task)
{
    return failureOf([&task] { runTask(std::move(task)); });
}
