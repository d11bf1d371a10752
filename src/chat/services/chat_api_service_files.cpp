/*
 * Uploads chat files as multipart, downloads attachments, and lists, deletes and resends a room's
 * files. Downloads go through _download and accept only 200, while uploads and the file calls
 * accept 200 or 201. A full file URL from the hub is reduced to its path and query and then
 * rebuilt on the base URL before it is fetched.
 */
#include "chat/models/chat_json.h"
#include "chat/services/chat_api_service.h"

#include "utils/api_exception.h"
#include "utils/hub_http.h"
#include "utils/hub_multipart_part.h"
#include "utils/ordered_json_object.h"

#include <QUrlQuery>

#include <stdexcept>

namespace {

const char *unreadableFileText = "ファイルを読み込めませんでした";

// The hub URL of a download from the hub's URL of a file: only the path and the query are
// kept, so the request goes to the hub whatever host the URL names.
QUrl hubUrlOf(const QUrl &attachmentUrl)
{
    // The path is taken fully encoded so escapes such as %2F survive the rebuild. A relative or
    // empty path gets a leading slash, so "files/a.pdf" becomes "<base>/files/a.pdf".
    QString path = attachmentUrl.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QUrl url(ChatApiService::baseUrl() + path);
    if (attachmentUrl.hasQuery())
        url.setQuery(attachmentUrl.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

OrderedJsonObject pathBody(const QString &path)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("path"), path);
    return body;
}

} // namespace

QCoro::Task<QJsonObject> ChatApiService::uploadChatFile(PickedFile file, qint64 roomId)
{
    const QString mediaType = _guessContentType(file.name);
    QList<HubMultipartPart> parts;
    // Bytes win when both bytes and a path are set. With neither, the call throws before any part
    // or request is built.
    if (file.bytes)
        parts.append(HubMultipartPart::fileFromBytes(QStringLiteral("file"), file.name, *file.bytes,
                                                     mediaType));
    else if (file.path)
        parts.append(HubMultipartPart::fileFromPath(QStringLiteral("file"), file.name, *file.path,
                                                    mediaType));
    else
        throw std::runtime_error(unreadableFileText);
    const QString path =
            QStringLiteral("/api/chat/") + QString::number(roomId) + QStringLiteral("/upload");
    // The path is "/api/chat/<roomId>/upload", not the room-family path that _roomPath gives.
    const HubResponse response = co_await _http().postMultipart(path, parts, true);
    ApiException::requireStatus(response, 200, 201);
    co_return _bodyObject(response);
}

QCoro::Task<QByteArray> ChatApiService::downloadAttachmentBytes(QString attachmentPath)
{
    // toPercentEncoding encodes the whole path as one component, so "docs/a b.pdf" becomes
    // "docs%2Fa%20b.pdf" and reaches the hub as a single segment.
    const QUrl url = HubHttp::url(QStringLiteral("/api/files/download/")
                                  + QString::fromLatin1(QUrl::toPercentEncoding(attachmentPath)));
    const HubResponse response = co_await _download(url);
    ApiException::requireStatus(response, 200);
    co_return response.body();
}

QCoro::Task<QByteArray> ChatApiService::downloadAttachmentFromUrl(QString attachmentUrl)
{
    const HubResponse response = co_await _download(hubUrlOf(QUrl(attachmentUrl)));
    ApiException::requireStatus(response, 200);
    co_return response.body();
}

QCoro::Task<QList<RoomFile>> ChatApiService::fetchRoomFiles(qint64 roomId,
                                                            std::optional<QString> category)
{
    QUrlQuery query;
    // An empty category is treated like no category, which gives the plain listing with no query.
    if (category && !category->isEmpty())
        query.addQueryItem(QStringLiteral("category"), *category);
    const HubResponse response =
            co_await _getQuery(_roomPath(roomId) + QStringLiteral("/files"), query);
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<RoomFile>(_bodyObject(response), QStringLiteral("files"));
}

QCoro::Task<> ChatApiService::deleteRoomFile(qint64 roomId, QString path)
{
    const HubResponse response =
            co_await _send("DELETE", _roomPath(roomId) + QStringLiteral("/files"), pathBody(path));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::resendRoomFile(qint64 roomId, QString path)
{
    const HubResponse response = co_await _send(
            "POST", _roomPath(roomId) + QStringLiteral("/files/resend"), pathBody(path));
    ApiException::requireStatus(response, 200, 201);
}
