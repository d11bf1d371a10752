#include "utils/avatar_image.h"

#include "utils/allocation_limit_raise.h"
#include "utils/hub_http.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>

namespace AvatarImage {

namespace {
// Enough for a hub that hands a picture to its storage and a storage that moves it once more.
constexpr int maxRedirects = 5;

// An uncompressed picture of a camera or a scanner (an 8000 by 6000 BMP is 144 MB) is a
// picture all the same.
constexpr qint64 maxPictureBytes = qint64(256) * 1024 * 1024;

HubHttp &imageHttp()
{
    static HubHttp http;
    static const bool bounded = (http.setAnswerSizeLimit(maxPictureBytes), true);
    Q_UNUSED(bounded);
    return http;
}

// A picture is kept at most this large on its longer side: sharp on a full-screen view, and a
// camera's or a scanner's picture never takes hundreds of megabytes.
constexpr int maxPictureSide = 4096;

// The picture in `bytes`, the format told from the content, read at most maxPictureSide on its
// longer side. Formats that can (JPEG, for one) scale while they read; the others (BMP, for one)
// are read whole, up to the largest picture a fax is made from, and scaled after.
QImage readPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize stored = reader.size();
    std::optional<AllocationLimitRaise> raise;
    QSize bounded = stored;
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxPictureSide) {
        bounded = stored.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio);
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(bounded);
        else
            raise.emplace(qint64(stored.width()) * stored.height(),
                          QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel());
    }
    QImage image = reader.read();
    if (!image.isNull() && image.size() != bounded && bounded.isValid())
        image = image.scaled(bounded, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect from `from` leads: nothing when it names no web URL or steps down from
// https to http.
std::optional<QUrl> redirectTarget(const QUrl &from, const HubResponse &response)
{
    const QByteArray location = response.header("Location");
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    if (!HubHttp::isWebUrl(target))
        return std::nullopt;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return target;
}

// A hub URL is asked with the login, and only while the way there never left the hub; any
// other host gets a plain request without added headers.
HubRequestOptions pictureRequest(bool onHub)
{
    HubRequestOptions options = onHub ? HubRequestOptions(HubHeaderSet::acceptOnly, true)
                                      : HubRequestOptions(HubHeaderSet::none, false);
    options.redirectsToCaller = true;
    return options;
}
} // namespace

QCoro::Task<QPixmap> fetch(QString url)
{
    QPixmap image;
    QUrl at(url);
    // Only web pictures: a file:, data: or qrc: URL handed out by the hub is never read.
    if (!HubHttp::isWebUrl(at))
        co_return image;
    bool onHub = true;
    try {
        for (int hop = 0; hop <= maxRedirects; ++hop) {
            onHub = onHub && HubHttp::isHubUrl(at);
            const HubRequestOptions options = pictureRequest(onHub);
            const HubResponse response =
                    co_await imageHttp().send("GET", at, QByteArray(), options);
            const int status = response.statusCode();
            if (status == 200)
                image = QPixmap::fromImage(readPicture(response.body()));
            if (!isRedirect(status))
                break;
            const std::optional<QUrl> next = redirectTarget(at, response);
            if (!next)
                break;
            at = *next;
        }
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
