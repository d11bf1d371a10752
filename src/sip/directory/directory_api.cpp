/*
 * Performs one conditional GET of the organisation directory and reports it as a
 * DirectoryFetchResult. fetch checks the session token, adds If-None-Match for a stored ETag and
 * awaits the request. A 200 is read by readEntries and any other code is mapped by statusOf. The
 * answer's ETag is attached whatever the status; a transport failure becomes an error without one.
 */
#include "sip/directory/directory_api.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/session_token.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(QStringLiteral("DirectoryApi.fetch: ") + message, error);
}

DirectoryFetchResult withStatus(DirectoryFetchStatus status)
{
    DirectoryFetchResult result;
    result.status = status;
    return result;
}

// The entries of a 200 answer; an error result when the body is of another shape.
DirectoryFetchResult readEntries(const HubResponse &response)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        log(QStringLiteral("応答の JSON 解析に失敗"), parseError.errorString());
        return withStatus(DirectoryFetchStatus::error);
    }
    // document.object() on a body that is not an object is empty; the isObject check below then
    // rejects that body.
    const QJsonValue list = document.object().value(QStringLiteral("directory_entries"));
    if (!document.isObject() || !list.isArray()) {
        log(QStringLiteral("応答形式が不正（directory_entries が List でない）"));
        return withStatus(DirectoryFetchStatus::error);
    }
    DirectoryFetchResult result = withStatus(DirectoryFetchStatus::ok);
    // Items that are not objects, or that DirectoryEntry::fromJson rejects, are skipped, so one
    // bad entry does not fail the whole list.
    for (const QJsonValue &item : list.toArray()) {
        if (!item.isObject())
            continue;
        if (std::optional<DirectoryEntry> entry = DirectoryEntry::fromJson(item.toObject()))
            result.entries.append(std::move(*entry));
    }
    return result;
}

DirectoryFetchStatus statusOf(int statusCode)
{
    switch (statusCode) {
    // 200 never reaches this switch. A 403 becomes forbidden, on which the repository clears its
    // cache.
    case 304:
        return DirectoryFetchStatus::notModified;
    case 401:
        return DirectoryFetchStatus::unauthenticated;
    case 403:
        return DirectoryFetchStatus::forbidden;
    default:
        return DirectoryFetchStatus::error;
    }
}

} // namespace

HubHttp &DirectoryApi::_http()
{
    static HubHttp client;
    return client;
}

QCoro::Task<DirectoryFetchResult> DirectoryApi::fetch(std::optional<QString> etag)
{
    if (SessionToken::instance().value().isEmpty())
        co_return withStatus(DirectoryFetchStatus::unauthenticated);
    HubResponse::Headers extra;
    if (etag && !etag->isEmpty())
        extra.append({QByteArrayLiteral("If-None-Match"), etag->toLatin1()});
    const HubRequestOptions options(HubHeaderSet::acceptOnly, true, extra);
    // Declared outside the try so the answer can be used after it; the catch returns, so it is set
    // below.
    std::optional<HubResponse> response;
    try {
        response = co_await _http().get(QString::fromLatin1(path), options);
    } catch (...) {
        log(QStringLiteral("GET /api/me/organization/directory 通信失敗"),
            errorText(std::current_exception()));
        co_return withStatus(DirectoryFetchStatus::error);
    }
    const int statusCode = response->statusCode();
    DirectoryFetchResult result;
    if (statusCode == 200) {
        result = readEntries(*response);
    } else {
        result = withStatus(statusOf(statusCode));
        if (result.status == DirectoryFetchStatus::error)
            log(QStringLiteral("想定外ステータス status=") + QString::number(statusCode));
    }
    // A null etag() means no header. An empty header is kept as an empty string, which _save
    // treats as no ETag.
    const QString tag = response->etag();
    if (!tag.isNull())
        result.etag = tag;
    co_return result;
}
