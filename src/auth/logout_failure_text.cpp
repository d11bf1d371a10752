/*
 * Rethrows the failure only to learn its type. A LogoutIncompleteError's own sentence is shown
 * unchanged, and any other failure's user text follows a could-not-log-out prefix.
 */
#include "auth/logout_failure_text.h"

#include "auth/logout_incomplete_error.h"
#include "utils/user_facing_error.h"

QString logoutFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LogoutIncompleteError &) {
        return userFacingError(failure, QStringLiteral("logout"));
    } catch (...) { }
    return QStringLiteral("ログアウトできませんでした: ")
            + userFacingError(failure, QStringLiteral("logout"));
}
