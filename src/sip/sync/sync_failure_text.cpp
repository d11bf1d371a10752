/*
 * Turns the results of the account sync's create, update, delete and fetch requests into Japanese
 * text for the user. Sends and fetches check faults in the same order: a transport failure first,
 * then an HTTP status through serverError, and the fixed unreadable-answer sentence when neither
 * is set. This keeps one fault reading the same whichever request met it.
 */
#include "sip/sync/sync_failure_text.h"

#include "utils/api_exception.h"
#include "utils/user_facing_error.h"
#include "variant/brand_terms.h"

#include <stdexcept>

// Used when a result carries neither a transport failure nor an HTTP status.
const char *const SyncFailureText::unreadableAnswer = "サーバーの応答を読み取れませんでした。";

QString SyncFailureText::serverError(int httpStatus)
{
    // No hub answer logs the user out by itself: a 401 only says that a login is needed.
    if (httpStatus == 401)
        return ApiException::statusText(401);
    // Any other status shows its number, e.g. 500 gives "サーバーエラー (500)".
    return QStringLiteral("サーバーエラー (") + QString::number(httpStatus) + QLatin1Char(')');
}

QString SyncFailureText::ofSend(const SipAccountSyncCreateResult &result)
{
    switch (result.status) {
    case SipAccountSyncCreateStatus::ok:
        return QString();
    case SipAccountSyncCreateStatus::unauthenticated:
        return BrandTerms::current().loginRequiredSentence();
    case SipAccountSyncCreateStatus::forbidden:
        return ApiException::statusText(403);
    // The hub's message goes through ApiException::messageFor as a 422 answer. The resulting
    // reason reaches userFacingError wrapped in a runtime_error, with the fixed sentence as the
    // last argument.
    case SipAccountSyncCreateStatus::validation: {
        // The hub's reason when it gives one in words for the user.
        const QString reason =
                ApiException::messageFor(422, result.message.value_or(QString()).toUtf8());
        return userFacingError(std::runtime_error(reason.toStdString()), QString(),
                               QStringLiteral("入力内容を hub が受け付けませんでした。"));
    }
    case SipAccountSyncCreateStatus::error:
        // The error case leaves the switch for the checks below, which run in the same order as
        // ofFetch's.
        break;
    }
    if (result.transportFailure)
        return userFacingError(result.transportFailure);
    if (result.httpStatus)
        return serverError(*result.httpStatus);
    return QString::fromUtf8(unreadableAnswer);
}

QString SyncFailureText::ofDelete(const SipAccountSyncDeleteResult &result)
{
    if (result.transportFailure)
        return userFacingError(result.transportFailure);
    const QString reason = result.error.value_or(QString()).trimmed();
    // A missing or blank error reads "不明なエラー"; otherwise the hub's text is shown trimmed of
    // surrounding blanks.
    return reason.isEmpty() ? QStringLiteral("不明なエラー") : reason;
}

std::optional<QString> SyncFailureText::ofFetch(const SipAccountSyncFetchResult &result)
{
    if (result.transportFailure) {
        // An offline failure yields no text, so the caller's own network sentence stands alone.
        if (isOfflineError(result.transportFailure))
            return std::nullopt;
        return userFacingError(result.transportFailure);
    }
    if (result.httpStatus)
        return serverError(*result.httpStatus);
    return QString::fromUtf8(unreadableAnswer);
}
