/*
 * Keeps decoded pictures per URL in a cost-bounded cache and tracks where each URL's load stands.
 * image and prefetch call _start, which records a shared decode order in _loading and runs _load
 * unawaited. _load files the result as a cached pixmap, a run-long refusal or a timed failure,
 * then emits finished. state checks the cache first, so a kept picture wins over any old failure
 * entry.
 */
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
// A picture that failed to arrive counts as failed for 60 s; after that the next image or prefetch
// call loads it again.
constexpr int retryAfterFailureMs = 60'000;

int costOf(const QPixmap &image)
{
    // Cost in kilobytes at four bytes a pixel, at least 1: a 64×64 picture costs 64·64·4/1024 =
    // 16. The qint64 keeps the product from overflowing for large pictures.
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
    // The QPointer goes null once the application deletes the cache, so a later call builds a new
    // one instead of using a deleted object.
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
    if (_refused.contains(url))
        return State::failed;
    const auto failure = _failed.constFind(url);
    // An expired deadline reads as none, so loading may start again; a Forever deadline never
    // expires.
    if (failure != _failed.constEnd() && !failure->hasExpired())
        return State::failed;
    return State::none;
}

OutsidePicture::Why AvatarImageCache::refusal(const QString &url) const
{
    return _refused.value(url, OutsidePicture::Why::none);
}

QPixmap AvatarImageCache::image(const QString &url, OutsidePicture::Kind kind)
{
    if (const QPixmap *kept = _images.object(url))
        return *kept;
    _start(url, kind, true);
    return QPixmap();
}

void AvatarImageCache::prefetch(const QString &url, OutsidePicture::Kind kind)
{
    if (!_images.contains(url))
        _start(url, kind, false);
}

void AvatarImageCache::_start(const QString &url, OutsidePicture::Kind kind, bool onScreen)
{
    if (const auto loading = _loading.constFind(url); loading != _loading.constEnd()) {
        // Painted while it waits: it moves ahead of what is not on screen.
        (*loading)->onScreen = (*loading)->onScreen || onScreen;
        return;
    }
    if (state(url) != State::none)
        return;
    if (!ChatApiService::isLoadableImageUrl(QUrl(url))) {
        // A URL the hub image rule rejects is marked failed for good, with no request, until
        // clear.
        _failed.insert(url, QDeadlineTimer(QDeadlineTimer::Forever));
        return;
    }
    // The order is shared with the running load, so a later paint of the same URL can still mark
    // it on screen.
    auto order = std::make_shared<DecodeQueue::Order>();
    order->onScreen = onScreen;
    _loading.insert(url, order);
    runUnawaited(_load(url, kind, order));
}

QCoro::Task<> AvatarImageCache::_load(QString url, OutsidePicture::Kind kind,
                                      std::shared_ptr<DecodeQueue::Order> order)
{
    QPointer<AvatarImageCache> self(this);
    // Kept at the size avatars and message pictures are drawn at, decoded at it off the
    // window's thread (a JPEG read at that scale already).
    const OutsidePicture::Fit kept = AvatarImage::thumbnailFit();
    const AvatarImage::Picture picture = co_await AvatarImage::load(url, kind, kept, order);
    // The cache may be gone, or clear may have dropped this load; then the result is dropped
    // without touching any map.
    if (!self || _loading.value(url) != order)
        co_return;
    _loading.remove(url);
    if (picture.refused()) {
        _refused.insert(url, picture.why);
    } else if (picture.image.isNull()) {
        _failed.insert(url, QDeadlineTimer(retryAfterFailureMs));
    } else {
        _images.insert(url, new QPixmap(picture.image), costOf(picture.image));
        _failed.remove(url);
    }
    // Emitted for every settled load, success or not, so waiting views can ask image or state
    // again.
    Q_EMIT finished(url);
}

void AvatarImageCache::clear()
{
    _images.clear();
    _loading.clear();
    _failed.clear();
    _refused.clear();
    AvatarImage::forgetRefusals();
}
