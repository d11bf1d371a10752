#include "feedback/debug_log_collection.h"

#include "feedback/log_masker.h"
#include "utils/debug_logger.h"

std::optional<QString> maskedLogTail(const QString &log)
{
    if (log.isEmpty())
        return std::nullopt;
    // Cut after masking, so that a masked value is never half cut and the tail keeps its size.
    const QString masked = maskSecrets(log);
    if (masked.size() > maxAttachedLogLength)
        return masked.right(maxAttachedLogLength);
    return masked;
}

QCoro::Task<std::optional<QString>> collectMaskedDebugLog()
{
    const QString log = co_await DebugLogger::instance().readAll();
    co_return maskedLogTail(log);
}
