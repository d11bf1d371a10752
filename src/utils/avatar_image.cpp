#include "utils/avatar_image.h"

#include "utils/hub_http.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>

namespace AvatarImage {

namespace {
// Enough for a hub that hands a picture to its storage and a storage that moves it once more.
constexpr int maxRedirects = 5;

// The largest picture the loader shows, stored uncompressed, and no more.
constexpr qint64 maxPictureBytes = OutsidePicture::maxShownFileBytes;

HubHttp &imageHttp()
{
    static HubHttp http;
    static const bool bounded = (http.setAnswerSizeLimit(maxPictureBytes), true);
    Q_UNUSED(bounded);
    return http;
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

QCoro::Task<QPixmap> fetch(QString url, OutsidePicture::Fit fit)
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
            if (status == 200) {
                QImage picture =
                        co_await OutsidePicture::load(response.body(), OutsidePicture::shown, fit);
                // Already in a format the pixmap takes as it is.
                image = QPixmap::fromImage(std::move(picture));
            }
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

OutsidePicture::Fit thumbnailFit()
{
    return OutsidePicture::covering(QSize(thumbnailSide, thumbnailSide));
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
