// The attachments of the conversation's messages: an image opens full screen, any other file is
// downloaded into the private download folder and opened with its default application (a
// save-as dialog stands in for the share sheet when none opens it), and an image can go as a
// fax.

#include "chat/screens/chat_room_screen.h"

#include "chat/fax/fax_pdf.h"
#include "chat/fax/fax_send_screen.h"
#include "chat/screens/download_and_open.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/zoomable_image_page.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_box.h"

#include <QUrl>

namespace {

QCoro::Task<> pageResultIgnored(QCoro::Task<QVariant> task)
{
    co_await std::move(task);
}

// Where a download's bytes come from and the name it is stored under.
struct DownloadSource
{
    bool fromPath = false;
    QString location; // the storage path or the URL
    QString name;
};

std::optional<DownloadSource> downloadSourceOf(const Attachment &attachment)
{
    const QString given = attachment.name().value_or(QString());
    const QString path = attachment.path().value_or(QString());
    if (!path.isEmpty())
        return DownloadSource{true, path,
                              given.isEmpty() ? path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)
                                              : given};
    if (!attachment.url().isEmpty())
        return DownloadSource{false, attachment.url(),
                              given.isEmpty() ? QUrl(attachment.url()).fileName(QUrl::FullyDecoded)
                                              : given};
    return std::nullopt;
}

QCoro::Task<QByteArray> downloadBytes(DownloadSource source)
{
    if (source.fromPath)
        co_return co_await ChatApiService::downloadAttachmentBytes(source.location);
    co_return co_await ChatApiService::downloadAttachmentFromUrl(source.location);
}

} // namespace

void ChatRoomScreen::_openImage(const QString &imageUrl)
{
    if (Navigator *navigator = Navigator::of(this))
        runUnawaited(pageResultIgnored(navigator->push(new ZoomableImagePage(imageUrl))));
}

QCoro::Task<> ChatRoomScreen::_downloadAttachment(Attachment attachment)
{
    const std::optional<DownloadSource> source = downloadSourceOf(attachment);
    if (!source)
        co_return;
    const DownloadSource from = *source;
    const std::function<QCoro::Task<QByteArray>()> fetch = [from] { return downloadBytes(from); };
    const QString failureLine = QStringLiteral("ChatRoomScreen._downloadAttachment: failed");
    co_await downloadAndOpen(this, from.name, fetch, failureLine);
}

QCoro::Task<> ChatRoomScreen::_sendImageFax(Attachment attachment)
{
    const QString path = attachment.path().value_or(QString());
    if (path.isEmpty()) {
        showAppMessage(this, utf8Text("この画像は FAX 送信できません"));
        co_return;
    }
    QPointer<ChatRoomScreen> self(this);
    QPointer<QWidget> progress = progressBox(QStringLiteral("ImageFaxProgress"));
    if (OverlayHost *host = OverlayHost::of(this))
        runUnawaited(pageResultIgnored(host->showDialog(progress, false)));
    QByteArray pdf;
    std::optional<QString> failure;
    try {
        const QByteArray bytes = co_await ChatApiService::downloadAttachmentBytes(path);
        pdf = co_await FaxPdf::imageBytesToPdf(bytes);
    } catch (...) {
        failure = userFacingError(std::current_exception());
    }
    // The spinner lies above every page: it goes even when this page went meanwhile.
    if (progress)
        OverlayHost::closeModal(progress);
    if (!self)
        co_return;
    if (failure) {
        showAppMessage(this, utf8Text("画像を準備できませんでした: ") + *failure);
        co_return;
    }
    const QString name = attachment.name().value_or(QString());
    const QString documentName = name.isEmpty() ? utf8Text("画像") : name;
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new FaxSendScreen(_room.id(), pdf, documentName));
}
