#include "utils/unawaited.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"

namespace {
QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logUncaughtZoneError(std::current_exception());
    }
}
} // namespace

void logUncaughtZoneError(const std::exception_ptr &error)
{
    DebugLogger::instance().log(QStringLiteral("Uncaught zone error"), errorText(error));
}

void runUnawaited(QCoro::Task<> task)
{
    // QCoro tasks start eagerly; dropping the handle detaches the coroutine, which frees itself
    // when it finishes.
    auto running = guarded(std::move(task));
    Q_UNUSED(running);
}
