/*
 * Turns the chat calls into requests on one HubHttp client shared by every call. API calls carry
 * the JSON header set, and image and attachment requests carry the accept-only set. Paths are
 * given relative to the hub and made into URLs by the client, except where a full URL is passed.
 * Attachments are read through StreamedDownload within the file time and size bounds, and answers
 * that must be JSON objects go through _bodyObject.
 */
#include "chat/services/chat_api_service.h"

#include "chat/attachment_util.h"
#include "utils/api_exception.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"
#include "utils/ordered_json_object.h"
#include "utils/streamed_download.h"

#include <QUrlQuery>

namespace {
const HubRequestOptions jsonHeaders{HubHeaderSet::json, true};
const HubRequestOptions acceptHeaders{HubHeaderSet::acceptOnly, true};
} // namespace

HubHttp &ChatApiService::_http()
{
    // A function-local static: created on first use and shared by every call, so a transfer
    // timeout set once applies to all later requests.
    static HubHttp client;
    return client;
}

QString ChatApiService::_roomPath(qint64 roomId)
{
    // The hub uses both the singular and the plural room path; which one a call needs depends on
    // the call.
    return QStringLiteral("/api/chat/room/") + QString::number(roomId);
}

QString ChatApiService::_roomsPath(qint64 roomId)
{
    return QStringLiteral("/api/chat/rooms/") + QString::number(roomId);
}

QString ChatApiService::baseUrl()
{
    return HubHttp::baseUrl();
}

void ChatApiService::setTransferTimeout(std::chrono::milliseconds timeout)
{
    _http().setTransferTimeout(timeout);
}

HubResponse::Headers ChatApiService::imageHeaders()
{
    // The headers a download from the hub gets, so that the token is read in one place.
    const QNetworkRequest request = HubHttp::buildRequest(QUrl(baseUrl()), acceptHeaders);
    HubResponse::Headers headers;
    for (const QByteArray &name : request.rawHeaderList())
        headers.append({name, request.rawHeader(name)});
    return headers;
}

QString ChatApiService::imageProxyUrl(const QString &attachmentPath)
{
    // The whole path is percent-encoded, slashes included, so "a/b c.png" becomes
    // "/api/image/a%2Fb%20c.png".
    return baseUrl() + QStringLiteral("/api/image/")
            + QString::fromLatin1(QUrl::toPercentEncoding(attachmentPath));
}

bool ChatApiService::isLoadableImageUrl(const QUrl &url)
{
    // Pictures may lie on any web host (a CDN); the request builder keeps the login to hub
    // URLs, and a URL carrying credentials of its own is not followed.
    return HubHttp::isWebUrl(url);
}

std::optional<QNetworkRequest> ChatApiService::imageRequest(const QUrl &url)
{
    if (!isLoadableImageUrl(url))
        return std::nullopt;
    // Any URL that fails the check gets no request at all.
    return HubHttp::buildRequest(url, acceptHeaders);
}

QString ChatApiService::guessAttachmentType(const QString &fileName)
{
    // Images are checked before PDFs, and anything that is neither becomes "file".
    if (fileNameIsImage(fileName))
        return QStringLiteral("image");
    if (fileNameIsPdf(fileName))
        return QStringLiteral("pdf");
    return QStringLiteral("file");
}

QString ChatApiService::_guessContentType(const QString &fileName)
{
    // The match is on the lowercased suffix, so "SCAN.JPEG" gives image/jpeg; an unknown or
    // missing suffix gives application/octet-stream.
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.endsWith(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (lower.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    if (lower.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

QCoro::Task<HubResponse> ChatApiService::_get(const QString &path)
{
    return _http().get(path, jsonHeaders);
}

QCoro::Task<HubResponse> ChatApiService::_getQuery(const QString &path, const QUrlQuery &query)
{
    return _http().get(path, jsonHeaders, query);
}

QCoro::Task<HubResponse> ChatApiService::_getUrl(const QUrl &url)
{
    // Takes a full URL, such as a link the hub returned, instead of a path to be joined to the
    // base URL.
    return _http().send("GET", url, QByteArray(), jsonHeaders);
}

QCoro::Task<HubResponse> ChatApiService::_send(const QByteArray &method, const QString &path,
                                               const OrderedJsonObject &body)
{
    return _http().send(method, HubHttp::url(path), body.toJson(), jsonHeaders);
}

QCoro::Task<HubResponse> ChatApiService::_postWithoutBody(const QString &path)
{
    return _http().postWithoutBody(path, jsonHeaders);
}

QCoro::Task<HubResponse> ChatApiService::_delete(const QString &path)
{
    return _http().deleteResource(path, jsonHeaders);
}

QCoro::Task<HubResponse> ChatApiService::_download(const QUrl &url)
{
    // An attachment may be far larger than any JSON answer: read on the download thread, within
    // the file bounds.
    const StreamedDownload::Bounds bounds{_http().transferTimeout(), HubHttp::fileTransferDeadline,
                                          HubHttp::fileSizeLimit};
    // The bounds pair the client's current transfer timeout with the file deadline and size limit,
    // so a timeout change also affects downloads.
    return StreamedDownload::fetch(HubHttp::buildRequest(url, acceptHeaders), bounds);
}

QJsonObject ChatApiService::_bodyObject(const HubResponse &response)
{
    // Every answer that must be a JSON object goes through this one check, with
    // NotJson::formatException chosen for bodies that are not.
    return JsonFields::requireBodyObject(response.body(), JsonFields::NotJson::formatException);
}
