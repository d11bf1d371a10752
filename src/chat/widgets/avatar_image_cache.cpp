#include "chat/widgets/avatar_image_cache.h"

#include "chat/services/chat_api_service.h"
#include "utils/avatar_image.h"
#include "utils/unawaited.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

namespace {

// Room for about 500 kept pictures (the cost is in kilobytes).
constexpr int maxCostKb = 64 * 1024;
constexpr int retryAfterFailureMs = 60'000;

int costOf(const QPixmap &image)
{
    return std::max(1, int(qint64(image.width()) * image.height() * 4 / 1024));
}

} // namespace

AvatarImageCache::AvatarImageCache(QObject *parent) : QObject(parent)
{
    _images.setMaxCost(maxCostKb);
}

AvatarImageCache &AvatarImageCache::instance()
{
    // Owned by the application, so that the pictures go before the application does.
    static QPointer<AvatarImageCache> cache;
    if (!cache)
        cache = new AvatarImageCache(QCoreApplication::instance());
    return *cache;
}

AvatarImageCache::State AvatarImageCache::state(const QString &url) const
{
    if (_images.contains(url))
        return State::loaded;
    if (_loading.contains(url))
        return State::loading;
    const auto failure = _failed.constFind(url);
    if (failure != _failed.constEnd() && !failure->hasExpired())
        return State::failed;
    return State::none;
}

QPixmap AvatarImageCache::image(const QString &url)
{
    if (const QPixmap *kept = _images.object(url))
        return *kept;
    if (state(url) != State::none)
        return QPixmap();
    if (!ChatApiService::isLoadableImageUrl(QUrl(url))) {
        _failed.insert(url, QDeadlineTimer(QDeadlineTimer::Forever));
        return QPixmap();
    }
    _loading.insert(url);
    runUnawaited(_load(url));
    return QPixmap();
}

QCoro::Task<> AvatarImageCache::_load(QString url)
{
    QPointer<AvatarImageCache> self(this);
    // Kept at the size avatars and message pictures are drawn at, decoded at it off the
    // window's thread (a JPEG read at that scale already).
    const OutsidePicture::Fit kept = AvatarImage::thumbnailFit();
    const QPixmap image = co_await AvatarImage::fetch(url, kept);
    if (!self)
        co_return;
    _loading.remove(url);
    if (image.isNull()) {
        _failed.insert(url, QDeadlineTimer(retryAfterFailureMs));
    } else {
        _images.insert(url, new QPixmap(image), costOf(image));
        _failed.remove(url);
    }
    Q_EMIT finished(url);
}

void AvatarImageCache::clear()
{
    _images.clear();
    _loading.clear();
    _failed.clear();
}
