#include "utils/hub_refusal.h"

#include "utils/api_exception.h"
#include "utils/network_exception.h"
#include "utils/user_facing_error.h"

bool statusProvesRefusal(int status)
{
    return status >= 400 && status < 500 && status != 408;
}

bool provesHubRefusal(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &answered) {
        return statusProvesRefusal(answered.statusCode());
    } catch (const NetworkException &unanswered) {
        return unanswered.neverSent();
    } catch (...) {
        // A body of the wrong shape under a success status: the hub has acted.
        return false;
    }
}

QString unknownOutcomeText(const QString &change)
{
    return change + QStringLiteral("がサーバーに届いたか、まだ確認できていません。");
}

QString changeFailureText(const QString &refusedPrefix, const QString &change,
                          const std::exception_ptr &failure)
{
    if (provesHubRefusal(failure))
        return refusedPrefix + userFacingError(failure);
    // Logged as any failure shown to the user is.
    userFacingError(failure);
    return unknownOutcomeText(change);
}
