#include "utils/avatar_image.h"

#include "utils/hub_http.h"
#include "utils/streamed_download.h"

#include <QHash>
#include <QNetworkRequest>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>

namespace AvatarImage {

namespace {
// Enough for a hub that hands a picture to its storage and a storage that moves it once more.
constexpr int maxRedirects = 5;

// The hub client's bounds, and the largest file a picture of its kind may take.
StreamedDownload::Bounds downloadBounds(OutsidePicture::Kind kind)
{
    return StreamedDownload::Bounds{HubHttp::defaultTransferTimeout, HubHttp::defaultTotalDeadline,
                                    OutsidePicture::maxFileBytes(kind)};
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
QNetworkRequest pictureRequest(const QUrl &url, bool onHub,
                               const std::shared_ptr<const DecodeQueue::Order> &order)
{
    HubRequestOptions options = onHub ? HubRequestOptions(HubHeaderSet::acceptOnly, true)
                                      : HubRequestOptions(HubHeaderSet::none, false);
    options.redirectsToCaller = true;
    QNetworkRequest request = HubHttp::buildRequest(url, options);
    if (!order || order->onScreen)
        request.setPriority(QNetworkRequest::HighPriority);
    return request;
}

// Refusals remembered for the run: by URL, kind and what the fit keeps of the largest picture
// (a thumbnail's refusal does not stand for the full-screen view, nor the other way round).
QHash<QString, OutsidePicture::Why> &refusals()
{
    static QHash<QString, OutsidePicture::Why> remembered;
    return remembered;
}

QString refusalKey(const QString &url, OutsidePicture::Kind kind, const OutsidePicture::Fit &fit)
{
    const QSize largest = fit(QSize(1 << 16, 1 << 16));
    return QString::number(int(kind)) + QLatin1Char(' ') + QString::number(largest.width())
            + QLatin1Char('x') + QString::number(largest.height()) + QLatin1Char(' ') + url;
}

// What the head of a picture arriving tells, kept for the decoding that follows.
struct HeadJudgement
{
    OutsidePicture::Judged judged;
};

StreamedDownload::Judge judgeOf(const std::shared_ptr<HeadJudgement> &kept,
                                OutsidePicture::Kind kind, const OutsidePicture::Fit &fit)
{
    return [kept, kind, fit](const QByteArray &head, bool whole) {
        kept->judged = OutsidePicture::judge(head, whole, kind, OutsidePicture::shown, fit);
        StreamedDownload::Verdict verdict;
        verdict.refusal = kept->judged.refusal;
        verdict.sizeLimit = kept->judged.fileBytes;
        verdict.decided = kept->judged.decided;
        return verdict;
    };
}

// One hop's answer turned into the picture, or into the next hop.
struct Hop
{
    Picture picture;
    QString refusal;
    std::optional<QUrl> next;
};

QCoro::Task<Hop> loadHop(QUrl at, bool onHub, OutsidePicture::Kind kind, OutsidePicture::Fit fit,
                         std::shared_ptr<const DecodeQueue::Order> order)
{
    Hop hop;
    auto kept = std::make_shared<HeadJudgement>();
    const StreamedDownload::Answer answer = co_await StreamedDownload::get(
            pictureRequest(at, onHub, order), downloadBounds(kind), judgeOf(kept, kind, fit));
    if (!answer.refusal.isEmpty()) {
        hop.picture.why = kept->judged.why;
        hop.refusal = answer.refusal;
        co_return hop;
    }
    if (answer.tooLarge) {
        hop.picture.why = OutsidePicture::Why::file;
        hop.refusal = OutsidePicture::fileRefusal(answer.sizeLimit);
        co_return hop;
    }
    if (answer.status == 200) {
        std::optional<qint64> heldBytes;
        if (kept->judged.decided)
            heldBytes = kept->judged.heldBytes;
        const OutsidePicture::Decoded decoded = co_await OutsidePicture::read(
                answer.body, OutsidePicture::shown, fit, order, heldBytes);
        // Already in a format the pixmap takes as it is.
        hop.picture.image = QPixmap::fromImage(decoded.image);
        hop.picture.why = decoded.why;
        hop.refusal = decoded.refusal;
        co_return hop;
    }
    if (isRedirect(answer.status))
        hop.next = redirectTarget(at, answer.response());
    co_return hop;
}
} // namespace

QCoro::Task<Picture> load(QString url, OutsidePicture::Kind kind, OutsidePicture::Fit fit,
                          std::shared_ptr<const DecodeQueue::Order> order)
{
    Picture picture;
    QUrl at(url);
    // Only web pictures: a file:, data: or qrc: URL handed out by the hub is never read.
    if (!HubHttp::isWebUrl(at))
        co_return picture;
    const QString key = refusalKey(url, kind, fit);
    if (const auto remembered = refusals().constFind(key); remembered != refusals().constEnd()) {
        picture.why = *remembered;
        co_return picture;
    }
    bool onHub = true;
    try {
        for (int hop = 0; hop <= maxRedirects; ++hop) {
            onHub = onHub && HubHttp::isHubUrl(at);
            const Hop answered = co_await loadHop(at, onHub, kind, fit, order);
            picture = answered.picture;
            if (!answered.refusal.isEmpty())
                OutsidePicture::logRefusal(answered.refusal);
            if (!answered.next)
                break;
            at = *answered.next;
        }
    } catch (...) {
        // The caller keeps its person icon for a picture that cannot be loaded.
    }
    if (picture.refused())
        refusals().insert(key, picture.why);
    co_return picture;
}

QCoro::Task<QPixmap> fetch(QString url, OutsidePicture::Fit fit, OutsidePicture::Kind kind)
{
    const Picture picture = co_await load(std::move(url), kind, std::move(fit));
    co_return picture.image;
}

void forgetRefusals()
{
    refusals().clear();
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
