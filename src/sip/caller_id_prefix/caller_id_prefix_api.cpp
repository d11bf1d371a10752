/*
 * Asks the hub once for the organisation's caller-ID prefixes and turns every outcome into a
 * CallerIdPrefixFetchResult. fetch checks the session token, builds the request options around the
 * stored ETag, awaits one GET on a shared HubHttp and hands the response to answerOf. answerOf
 * maps the status code and, for a 200, lets readPrefixes read the body. Transport failures are
 * caught in fetch and logged through logTransportFailure, so the caller only ever sees a status.
 */
#include "sip/caller_id_prefix/caller_id_prefix_api.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(QStringLiteral("CallerIdPrefixApi.fetch: ") + message, error);
}

// Only an ok result is later given a list; every other result keeps prefixes empty. The ETag is
// set only when the caller passes one.
CallerIdPrefixFetchResult withStatus(CallerIdPrefixFetchStatus status,
                                     std::optional<QString> etag = std::nullopt)
{
    CallerIdPrefixFetchResult result;
    result.status = status;
    result.etag = std::move(etag);
    return result;
}

// An absent or empty stored ETag sends no If-None-Match, so the hub answers with the full list
// instead of a 304.
HubRequestOptions requestOptions(const std::optional<QString> &storedEtag)
{
    HubResponse::Headers extra;
    if (storedEtag && !storedEtag->isEmpty())
        extra.append({QByteArrayLiteral("If-None-Match"), storedEtag->toUtf8()});
    return HubRequestOptions(HubHeaderSet::acceptOnly, true, extra);
}

// A 200 answer: the "prefixes" list, or an error when the body has none.
CallerIdPrefixFetchResult readPrefixes(const HubResponse &response,
                                       const std::optional<QString> &etag)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        log(QStringLiteral("応答の JSON 解析に失敗"),
            QStringLiteral("FormatException: ") + parseError.errorString());
        return withStatus(CallerIdPrefixFetchStatus::error);
    }
    // document.object() gives an empty object for a body that is not an object, so this lookup is
    // harmless; the isObject check below then rejects that body.
    const QJsonValue list = document.object().value(QStringLiteral("prefixes"));
    if (!document.isObject() || !list.isArray()) {
        log(QStringLiteral("応答形式が不正（prefixes が List でない）"));
        return withStatus(CallerIdPrefixFetchStatus::error);
    }
    // An empty "prefixes" array still counts as ok, with an empty list.
    CallerIdPrefixFetchResult result = withStatus(CallerIdPrefixFetchStatus::ok, etag);
    result.prefixes = JsonFields::records<CallerIdPrefix>(list.toArray());
    return result;
}

CallerIdPrefixFetchResult answerOf(const HubResponse &response)
{
    // A null etag() means the header was absent and becomes none. A header that is present but
    // empty stays an empty string, which the repository's store treats as no ETag.
    const QString etag = response.etag();
    const std::optional<QString> responseEtag =
            etag.isNull() ? std::nullopt : std::optional<QString>(etag);
    switch (response.statusCode()) {
    case 304:
        return withStatus(CallerIdPrefixFetchStatus::notModified, responseEtag);
    case 401:
        return withStatus(CallerIdPrefixFetchStatus::unauthenticated, responseEtag);
    case 200:
        return readPrefixes(response, responseEtag);
    default:
        log(QStringLiteral("想定外ステータス status=") + QString::number(response.statusCode()));
        return withStatus(CallerIdPrefixFetchStatus::error, responseEtag);
    }
}

// Kept out of the coroutine: non-ASCII literals inside coroutine bodies trip GCC 12.
void logTransportFailure(const std::exception_ptr &error)
{
    log(QStringLiteral("GET /api/me/organization/callerid-prefixes 通信失敗"), errorText(error));
}

} // namespace

// Created on first use and shared by every fetch.
HubHttp &CallerIdPrefixApi::_http()
{
    static HubHttp *http = new HubHttp;
    return *http;
}

QCoro::Task<CallerIdPrefixFetchResult> CallerIdPrefixApi::fetch(std::optional<QString> storedEtag)
{
    // Checked before anything is sent, so a signed-out user causes no request.
    if (SessionToken::instance().value().isEmpty())
        co_return withStatus(CallerIdPrefixFetchStatus::unauthenticated);
    const HubRequestOptions options = requestOptions(storedEtag);
    try {
        const HubResponse response = co_await _http().get(QString::fromLatin1(path), options);
        co_return answerOf(response);
    } catch (...) {
        logTransportFailure(std::current_exception());
    }
    // Reached only after a caught transport failure, because every answered request returns inside
    // the try.
    co_return withStatus(CallerIdPrefixFetchStatus::error);
}
