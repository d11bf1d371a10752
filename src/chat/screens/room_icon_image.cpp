/*
 * Fetches one picture with a shared network manager and decodes it into a pixmap, as a coroutine;
 * every way it can fail ends in a null pixmap rather than an error.
 */
#include "chat/screens/room_icon_image.h"

#include "chat/services/chat_api_service.h"
#include "utils/hub_http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoronetworkreply.h>

#include <memory>

namespace RoomIconImage {

namespace {

QNetworkAccessManager &network()
{
    // Owned by the application so that it goes before Qt does.
    static QPointer<QNetworkAccessManager> manager;
    // QPointer goes null if the manager is destroyed, so a later call builds a fresh one instead
    // of using a dangling pointer.
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QCoro::Task<QPixmap> fetch(QUrl url)
{
    QPixmap image;
    std::optional<QNetworkRequest> request = ChatApiService::imageRequest(url);
    if (!request)
        co_return image;
    // The duration's count is passed as milliseconds, the unit setTransferTimeout takes.
    request->setTransferTimeout(int(HubHttp::defaultTransferTimeout.count()));
    // The deleter defers deletion to the event loop, so the reply is released on every co_return
    // path, including the early ones after the await.
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network().get(*request));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect or a 404 leaves the pixmap null just as a network error does; loadFromData also
    // leaves it null when the bytes are no image.
    if (reply->error() == QNetworkReply::NoError && status == 200)
        image.loadFromData(reply->readAll());
    co_return image;
}

} // namespace RoomIconImage
