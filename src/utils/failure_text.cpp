/*
 * Awaits the step, turns any exception it throws into userFacingError text, and yields none on
 * success.
 */
#include "utils/failure_text.h"

#include "utils/user_facing_error.h"

QCoro::Task<std::optional<QString>> failureTextOf(QCoro::Task<> step)
{
    std::optional<QString> failure;
    try {
        co_await std::move(step);
    } catch (...) {
        failure = userFacingError(std::current_exception());
    }
    co_return failure;
}
