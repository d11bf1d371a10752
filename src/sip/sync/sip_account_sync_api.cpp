/*
 * Talks to the hub's account-sync endpoints through one shared HubHttp client: three list fetches,
 * create (POST), update (PUT) and delete. Every call first checks that a session token is present
 * and answers without any request when it is not. A thrown transport error becomes an error result
 * that keeps the exception, and every received answer is mapped by its status code to a result
 * struct. Parse failures inside a success body are caught and returned as error results instead of
 * propagating, and each step logs with the "[sip-sync-api]" prefix.
 */
#include "sip/sync/sip_account_sync_api.h"

#include "sip/sync/sync_failure_text.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/ordered_json_object.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <stdexcept>

namespace {

// Separates the request from its outcome in log lines, as in "fetch <path> → http=200".
const QString arrow = QString::fromUtf8(" \u2192 ");

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[sip-sync-api] ") + message);
}

bool hasToken()
{
    // Only checks that a token is present. Whether the hub accepts it shows in the answer, for
    // example a 403.
    return !SessionToken::instance().value().isEmpty();
}

std::optional<QString> responseEtag(const HubResponse &response)
{
    const QByteArray value = response.header("etag");
    // A null array from header() means no ETag. An empty but non-null value is kept as an empty
    // tag, which fetchOptions then ignores.
    return value.isNull() ? std::nullopt : std::optional<QString>(QString::fromLatin1(value));
}

HubRequestOptions fetchOptions(const std::optional<QString> &etag)
{
    HubResponse::Headers extra;
    // With no tag or an empty one, no If-None-Match is sent, so the request is unconditional.
    if (etag && !etag->isEmpty())
        extra.append({QByteArrayLiteral("If-None-Match"), etag->toUtf8()});
    return HubRequestOptions(HubHeaderSet::acceptOnly, true, extra);
}

// The body as JSON; a body that is no JSON at all throws, like a malformed record.
QJsonDocument decodeBody(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Any parse error throws, so the callers' catch blocks report it as "parse failed" together
    // with the error text.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("FormatException: " + error.errorString().toStdString());
    return document;
}

SipAccountSyncFetchResult fetchResult(SipAccountSyncStatus status)
{
    SipAccountSyncFetchResult result;
    result.status = status;
    return result;
}

SipAccountSyncFetchResult fetchFailure(const QString &message,
                                       std::optional<int> httpStatus = std::nullopt)
{
    // The message is shown as is; the HTTP status is set only when an answer arrived.
    SipAccountSyncFetchResult result = fetchResult(SipAccountSyncStatus::error);
    result.message = message;
    result.httpStatus = httpStatus;
    return result;
}

void logTokenMissing(const QString &path)
{
    log(QStringLiteral("fetch ") + path + arrow
        + QStringLiteral("token missing (unauthenticated)"));
}

SipAccountSyncFetchResult fetchTransportFailure(const QString &path,
                                                const std::exception_ptr &error)
{
    log(QStringLiteral("fetch ") + path + arrow + QStringLiteral("NETWORK ERROR ")
        + errorKindName(error));
    // The original exception travels with its text, so a caller can tell a transport failure apart
    // from an error answer.
    SipAccountSyncFetchResult result = fetchFailure(errorText(error));
    result.transportFailure = error;
    return result;
}

// A 200 answer: an object whose "sip_accounts" is a list; its object elements are the records.
SipAccountSyncFetchResult readList(const QString &path, const HubResponse &response)
{
    const QString head = QStringLiteral("fetch ") + path + arrow;
    try {
        const QJsonDocument document = decodeBody(response.body());
        // object() of a non-object document is empty, so `list` is undefined there. Either failing
        // check gives the same unexpected-shape result.
        const QJsonValue list = document.object().value(QStringLiteral("sip_accounts"));
        if (!document.isObject() || !list.isArray()) {
            log(head + QStringLiteral("unexpected body shape"));
            return fetchFailure(QStringLiteral("unexpected body shape"));
        }
        SipAccountSyncFetchResult result = fetchResult(SipAccountSyncStatus::ok);
        for (const QJsonValue &element : list.toArray()) {
            // Elements that are not objects are skipped silently. An object that fromJson rejects
            // throws and fails the whole list, not just that record.
            if (element.isObject())
                result.accounts.append(RemoteSipAccount::fromJson(element.toObject()));
        }
        // The tag from a successful read is what the caller passes back later as If-None-Match.
        result.etag = responseEtag(response);
        log(head + QStringLiteral("ok count=") + QString::number(result.accounts.size()));
        return result;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log(head + QStringLiteral("PARSE FAILED ") + errorKindName(error));
        return fetchFailure(QStringLiteral("parse failed: ") + errorText(error));
    }
}

SipAccountSyncFetchResult fetchAnswer(const QString &path, const HubResponse &response)
{
    log(QStringLiteral("fetch ") + path + arrow + QStringLiteral("http=")
        + QString::number(response.statusCode()));
    // 304 gives notModified, 403 forbidden and 200 a parsed list. Any other status, 401 and 5xx
    // included, is an error carrying the body text and the status.
    switch (response.statusCode()) {
    case 304: {
        SipAccountSyncFetchResult result = fetchResult(SipAccountSyncStatus::notModified);
        // A 304 may carry a fresh tag, which is kept as well.
        result.etag = responseEtag(response);
        return result;
    }
    case 403:
        return fetchResult(SipAccountSyncStatus::forbidden);
    case 200:
        return readList(path, response);
    default:
        return fetchFailure(response.text(), response.statusCode());
    }
}

SipAccountSyncCreateResult createResult(SipAccountSyncCreateStatus status,
                                        std::optional<QString> message = std::nullopt)
{
    SipAccountSyncCreateResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

// "create" for the POST, "update" for the PUT.
QString logWord(const QByteArray &method)
{
    // Only "POST" and "PUT" are passed in, so anything that is not POST is logged as an update.
    return method == "POST" ? QStringLiteral("create") : QStringLiteral("update");
}

SipAccountSyncCreateResult sendTransportFailure(const QString &word,
                                                const std::exception_ptr &error)
{
    log(word + arrow + QStringLiteral("NETWORK ERROR ") + errorKindName(error));
    SipAccountSyncCreateResult result =
            createResult(SipAccountSyncCreateStatus::error, errorText(error));
    result.transportFailure = error;
    return result;
}

// A 200 or 201 answer: the record under "sip_account", or the body itself.
SipAccountSyncCreateResult readRecord(const QString &word, const HubResponse &response)
{
    try {
        const QJsonDocument document = decodeBody(response.body());
        QJsonValue record;
        if (document.isObject()) {
            const QJsonValue wrapped = document.object().value(QStringLiteral("sip_account"));
            // {"sip_account": {...}} yields the inner object. A body such as {"sync_id": "a"}
            // without that object is taken as the record itself.
            record = wrapped.isObject() ? wrapped : QJsonValue(document.object());
        }
        // A non-object document, such as an array, leaves `record` undefined and ends here.
        if (!record.isObject()) {
            log(word + arrow + QStringLiteral("unexpected body shape"));
            return createResult(SipAccountSyncCreateStatus::error,
                                QStringLiteral("unexpected body shape"));
        }
        SipAccountSyncCreateResult result = createResult(SipAccountSyncCreateStatus::ok);
        // A record that fromJson rejects throws into the catch below instead of giving an ok
        // result.
        result.sipAccount = RemoteSipAccount::fromJson(record.toObject());
        return result;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log(word + arrow + QStringLiteral("PARSE FAILED ") + errorKindName(error));
        return createResult(SipAccountSyncCreateStatus::error,
                            QStringLiteral("parse failed: ") + errorText(error));
    }
}

SipAccountSyncCreateResult sendAnswer(const QString &word, const HubResponse &response)
{
    log(word + arrow + QStringLiteral("http=") + QString::number(response.statusCode()));
    // 200 and 201 are parsed and 403 gives forbidden. 422 gives validation with the hub's body
    // text, and any other status gives an error with the text and the status.
    switch (response.statusCode()) {
    case 200:
    case 201:
        return readRecord(word, response);
    case 403:
        return createResult(SipAccountSyncCreateStatus::forbidden);
    case 422:
        return createResult(SipAccountSyncCreateStatus::validation, response.text());
    default: {
        SipAccountSyncCreateResult result =
                createResult(SipAccountSyncCreateStatus::error, response.text());
        result.httpStatus = response.statusCode();
        return result;
    }
    }
}

SipAccountSyncDeleteResult deleteResult(std::optional<QString> error)
{
    SipAccountSyncDeleteResult result;
    // `ok` is true exactly when there is no error text, so the two fields cannot disagree.
    result.ok = !error;
    result.error = std::move(error);
    return result;
}

SipAccountSyncDeleteResult deleteWithoutToken()
{
    // Unlike the fetch path, a missing token here is not logged; the result carries a
    // login-required message instead.
    return deleteResult(QStringLiteral("ログインが必要です。"));
}

SipAccountSyncDeleteResult deleteTransportFailure(const std::exception_ptr &error)
{
    log(QStringLiteral("delete") + arrow + QStringLiteral("NETWORK ERROR ") + errorKindName(error));
    SipAccountSyncDeleteResult result = deleteResult(errorText(error));
    result.transportFailure = error;
    return result;
}

SipAccountSyncDeleteResult deleteAnswer(const HubResponse &response)
{
    const int status = response.statusCode();
    log(QStringLiteral("delete") + arrow + QStringLiteral("http=") + QString::number(status));
    // 404 counts as success, because a record the hub no longer has is already deleted.
    if (status == 200 || status == 204 || status == 404)
        return deleteResult(std::nullopt);
    // The error text is built from the status alone, and the status is kept beside it.
    SipAccountSyncDeleteResult result = deleteResult(SyncFailureText::serverError(status));
    result.httpStatus = status;
    return result;
}

} // namespace

HubHttp &SipAccountSyncApi::_http()
{
    // Made on first use and never deleted, so every call in the process shares this one client and
    // its settings.
    static HubHttp *http = new HubHttp;
    return *http;
}

void SipAccountSyncApi::setTransferTimeoutForTest(std::chrono::milliseconds timeout)
{
    // This changes the shared client for every later call, not just the next one.
    _http().setTransferTimeout(timeout);
}

void SipAccountSyncApi::setChangeAnswerWaitForTest(std::chrono::milliseconds wait)
{
    _http().setChangeAnswerWait(wait);
}

QString SipAccountSyncApi::recordPath(const QString &syncId)
{
    // The syncId is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb".
    return QLatin1String(accountsPath) + QLatin1Char('/')
            + QString::fromLatin1(QUrl::toPercentEncoding(syncId));
}

QCoro::Task<SipAccountSyncFetchResult>
SipAccountSyncApi::fetchTamselExtension(std::optional<QString> etag)
{
    // The three fetchers differ only in the path; _fetchList does all the work.
    return _fetchList(QLatin1String(tamselExtensionPath), std::move(etag));
}

QCoro::Task<SipAccountSyncFetchResult>
SipAccountSyncApi::fetchOrgDistributed(std::optional<QString> etag)
{
    return _fetchList(QLatin1String(orgDistributedPath), std::move(etag));
}

QCoro::Task<SipAccountSyncFetchResult> SipAccountSyncApi::fetchPersonal(std::optional<QString> etag)
{
    return _fetchList(QLatin1String(personalPath), std::move(etag));
}

QCoro::Task<SipAccountSyncFetchResult> SipAccountSyncApi::_fetchList(QString path,
                                                                     std::optional<QString> etag)
{
    if (!hasToken()) {
        logTokenMissing(path);
        // No request is made; the result has neither message nor tag.
        co_return fetchResult(SipAccountSyncStatus::unauthenticated);
    }
    const HubRequestOptions options = fetchOptions(etag);
    // The response is declared outside the try so that it can be used after the catch, which
    // returns on every transport failure.
    std::optional<HubResponse> response;
    try {
        response = co_await _http().get(path, options);
    } catch (...) {
        co_return fetchTransportFailure(path, std::current_exception());
    }
    // An answer with an error status arrives here as a response rather than an exception, and
    // fetchAnswer maps it.
    co_return fetchAnswer(path, *response);
}

QCoro::Task<SipAccountSyncCreateResult> SipAccountSyncApi::create(OrderedJsonObject payload)
{
    return _send("POST", QLatin1String(accountsPath), std::move(payload));
}

QCoro::Task<SipAccountSyncCreateResult> SipAccountSyncApi::update(QString syncId,
                                                                  OrderedJsonObject payload)
{
    return _send("PUT", recordPath(syncId), std::move(payload));
}

QCoro::Task<SipAccountSyncCreateResult> SipAccountSyncApi::_send(QByteArray method, QString path,
                                                                 OrderedJsonObject payload)
{
    // Unlike a fetch, a send without a token returns without logging.
    if (!hasToken())
        co_return createResult(SipAccountSyncCreateStatus::unauthenticated);
    const QString word = logWord(method);
    const HubRequestOptions options(HubHeaderSet::json, true);
    const QUrl url = HubHttp::url(path);
    // The payload is serialised once before the await, in the order the ordered object holds.
    const QByteArray body = payload.toJson();
    std::optional<HubResponse> response;
    try {
        response = co_await _http().send(method, url, body, options);
    } catch (...) {
        co_return sendTransportFailure(word, std::current_exception());
    }
    // From here the path matches the fetch: sendAnswer maps any answer that arrived.
    co_return sendAnswer(word, *response);
}

QCoro::Task<SipAccountSyncDeleteResult> SipAccountSyncApi::deleteAccount(QString syncId)
{
    if (!hasToken())
        co_return deleteWithoutToken();
    // A delete sends no body, so only the accept header set is used.
    const HubRequestOptions options(HubHeaderSet::acceptOnly, true);
    std::optional<HubResponse> response;
    try {
        // The same encoded record path as update, so both address the same record for a given
        // syncId.
        response = co_await _http().deleteResource(recordPath(syncId), options);
    } catch (...) {
        co_return deleteTransportFailure(std::current_exception());
    }
    co_return deleteAnswer(*response);
}
