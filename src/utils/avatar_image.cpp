#include "utils/avatar_image.h"

#include "utils/hub_http.h"

#include <QPainter>
#include <QPainterPath>

namespace AvatarImage {

namespace {
HubHttp &imageHttp()
{
    static HubHttp http;
    return http;
}
} // namespace

QCoro::Task<QPixmap> fetch(QString url)
{
    QPixmap image;
    // Only web pictures: a file:, data: or qrc: URL handed out by the hub is never read.
    if (!HubHttp::isWebUrl(QUrl(url)))
        co_return image;
    try {
        const HubResponse response = co_await imageHttp().send(
                "GET", QUrl(url), QByteArray(), HubRequestOptions(HubHeaderSet::acceptOnly, true));
        if (response.statusCode() == 200)
            image.loadFromData(response.body());
    } catch (...) {
        // The caller keeps its person icon for a picture that cannot be loaded.
    }
    co_return image;
}

QPixmap circled(const QPixmap &source, int size)
{
    const QPixmap scaled =
            source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap result(size, size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, size, size);
    painter.setClipPath(clip);
    painter.drawPixmap((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return result;
}

} // namespace AvatarImage
