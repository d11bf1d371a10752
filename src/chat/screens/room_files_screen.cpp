/*
 * Implements the behaviour of a room's file list page: loading, reloading by wheel or F5, opening,
 * downloading, reposting, faxing and deleting files. The widgets are built by the methods in
 * room_files_screen_view.cpp. _reload sets _state, renders through _showList, awaits the server
 * list and renders again, and a generation counter lets only the newest reload change the state.
 * Actions run as coroutines started with runUnawaited, and their awaits go through guardedStep or
 * a QPointer check before touching the page again. _resent records whether a file was reposted and
 * is what the back button closes the page with.
 */
#include "chat/screens/room_files_screen.h"

#include "chat/fax/fax_pdf.h"
#include "chat/fax/fax_send_screen.h"
#include "chat/screens/back_with_result.h"
#include "chat/screens/download_and_open.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/zoomable_image_page.h"
#include "utils/guarded_step.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/guarded_step_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_box.h"

#include <QKeySequence>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Built outside the coroutines that show them: no brace-initialised lists in coroutine bodies.
AppDialog *deleteDialog(const RoomFile &file)
{
    const QList<AppDialogButton> buttons = {AppDialogButton(utf8Text("キャンセル"), false),
                                            AppDialogButton(utf8Text("削除"), true, true)};
    // The file name is passed through ShownText::line before it is quoted in the message.
    return new AppDialog(utf8Text("ファイルを削除"),
                         utf8Text("「") + ShownText::line(file.name())
                                 + utf8Text("」を削除します。元に戻せません。"),
                         buttons);
}

// Awaits a task that yields a QVariant and drops the value, so page pushes and dialogs can be
// started with runUnawaited.
QCoro::Task<> resultIgnored(QCoro::Task<QVariant> task)
{
    co_await std::move(task);
}

// The name a download is stored under: the file's name, or the last segment of its path.
QString downloadName(const RoomFile &file)
{
    // For example, an empty name with path "a/b/c.pdf" gives "c.pdf". For a path without '/',
    // lastIndexOf gives -1, plus 1 is 0, so the whole path is used.
    if (!file.name().isEmpty())
        return file.name();
    return file.path().mid(file.path().lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// _chips stays null until _buildChips runs. _scroll is created without a parent and is given this
// page as parent below.
RoomFilesScreen::RoomFilesScreen(qint64 roomId, QWidget *parent)
    : QWidget(parent), _roomId(roomId), _chips(nullptr), _scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("RoomFilesScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(utf8Text("ファイル"), this, this);
    // _resent is read when the page closes, not now, so reposts made while the page is open count.
    closeWithResultOnBack(bar, this, [this] { return QVariant(_resent); });
    layout->addWidget(bar);
    layout->addWidget(_buildChips());

    _scroll->setObjectName(QStringLiteral("RoomFilesScroll"));
    _scroll->setParent(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Pulling down past the top (the wheel, or a two-finger swipe) reloads, as does F5.
    _scroll->viewport()->installEventFilter(this);
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { runUnawaited(_reloadIgnored()); });
    layout->addWidget(_scroll, 1);

    // _state starts as loading, so this first render shows the spinner before the fetch begins.
    _showList();
    runUnawaited(_reloadIgnored());
}

// The loop stops at GB or as soon as the value drops below 1024. For example, 1048575 bytes
// divides once to about 1023.999, which stays in KB and prints as "1024.0KB". Bytes print as a
// whole number with no decimal.
QString RoomFilesScreen::humanSize(qint64 bytes)
{
    if (bytes <= 0)
        return QString();
    static const char *units[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QString number =
            unit == 0 ? QString::number(qint64(value)) : QString::number(value, 'f', 1);
    return number + QLatin1String(units[unit]);
}

bool RoomFilesScreen::canFax(const RoomFile &file)
{
    return file.isImage() || file.name().toLower().endsWith(QLatin1String(".pdf"));
}

bool RoomFilesScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Wheel events are ignored while loading, so repeated scrolling cannot stack overlapping
    // reloads.
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel
        && _state != ListState::loading) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QScrollBar *bar = _scroll->verticalScrollBar();
        // Only an upward wheel step with the list already at its top reloads, and the event is
        // consumed so the list does not also scroll.
        if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum()) {
            runUnawaited(_reloadIgnored());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> RoomFilesScreen::_reloadIgnored()
{
    co_await _reload();
}

QCoro::Task<RoomFilesScreen::ReloadOutcome> RoomFilesScreen::_reload()
{
    // Each call takes a new generation; a reply that arrives after a newer call started is not
    // allowed to overwrite the state.
    const int generation = ++_generation;
    _state = ListState::loading;
    _showList();
    const std::optional<TaskOutcome<QList<RoomFile>>> fetched = co_await guardedStep(
            this, outcomeOf(ChatApiService::fetchRoomFiles(_roomId, _category)));
    ReloadOutcome outcome;
    // When guardedStep yields none, the outcome goes back empty and nothing on the page is
    // touched.
    if (!fetched)
        co_return outcome;
    outcome.failure = fetched->failure;
    // A stale reply still reports its failure to the caller but leaves the state and list alone.
    if (generation != _generation)
        co_return outcome;
    if (outcome.failure) {
        _state = ListState::failed;
        _failureText = userFacingError(outcome.failure);
    } else {
        _state = ListState::loaded;
        _files = *fetched->value;
    }
    _showList();
    co_return outcome;
}

void RoomFilesScreen::_selectCategory(const std::optional<QString> &category)
{
    // The category is stored before the reload, so the fetch uses the new filter.
    _category = category;
    runUnawaited(_reloadIgnored());
}

QCoro::Task<> RoomFilesScreen::_open(RoomFile file)
{
    if (file.isImage()) {
        _viewImage(file);
        co_return;
    }
    co_await _download(file);
}

void RoomFilesScreen::_viewImage(const RoomFile &file)
{
    if (Navigator *navigator = Navigator::of(this))
        runUnawaited(resultIgnored(navigator->push(
                new ZoomableImagePage(ChatApiService::imageProxyUrl(file.path())))));
}

QCoro::Task<> RoomFilesScreen::_download(RoomFile file)
{
    const QString path = file.path();
    // Captures a copy of the path, so downloadAndOpen can call the fetch later regardless of the
    // file object.
    const std::function<QCoro::Task<QByteArray>()> fetch = [path] {
        return ChatApiService::downloadAttachmentBytes(path);
    };
    const QString failureLine = QStringLiteral("RoomFilesScreen._download: failed");
    co_await downloadAndOpen(this, downloadName(file), fetch, failureLine);
}

QCoro::Task<> RoomFilesScreen::_resend(RoomFile file)
{
    // done marks a repost and confirms it; notKnown only marks it; any other ending stops without
    // marking.
    const ChangeEnding ended = co_await guardedChangeShowingFailure(
            this, ChatApiService::resendRoomFile(_roomId, file.path()), QString(),
            QStringLiteral("ルームへの再送"));
    // Not known, it may stand in the room as a new message: the room reads again when it shows.
    if (ended == ChangeEnding::notKnown)
        _resent = true;
    if (ended != ChangeEnding::done)
        co_return;
    _resent = true;
    showAppMessage(this, utf8Text("ルームに再送しました"));
}

QCoro::Task<> RoomFilesScreen::_sendFax(RoomFile file)
{
    if (!canFax(file)) {
        showAppMessage(this, utf8Text("FAX で送れるのは画像か PDF のファイルです"));
        co_return;
    }
    // Checked after the awaits, because the page may close while the download or conversion runs.
    QPointer<RoomFilesScreen> self(this);
    QPointer<QWidget> progress = progressBox(QStringLiteral("RoomFilesFaxProgress"));
    // Without an overlay host no spinner is shown, and the rest of the send goes ahead anyway.
    if (OverlayHost *host = OverlayHost::of(this))
        runUnawaited(resultIgnored(host->showDialog(progress, false)));
    QByteArray pdf;
    std::optional<QString> failure;
    // A single catch covers both the download and the image-to-PDF conversion. A PDF file's bytes
    // pass through unchanged.
    try {
        const QByteArray bytes = co_await ChatApiService::downloadAttachmentBytes(file.path());
        if (file.isImage())
            pdf = co_await FaxPdf::imageBytesToPdf(bytes);
        else
            pdf = bytes;
    } catch (...) {
        failure = userFacingError(std::current_exception());
    }
    // The spinner lies above every page: it goes even when this page went meanwhile.
    if (progress)
        OverlayHost::closeModal(progress);
    if (!self)
        co_return;
    if (failure) {
        showAppMessage(this, utf8Text("ファイルを準備できませんでした: ") + *failure);
        co_return;
    }
    // Pushes the fax screen with the prepared PDF and waits until that screen closes.
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new FaxSendScreen(_roomId, pdf, file.name()));
}

QCoro::Task<> RoomFilesScreen::_delete(RoomFile file)
{
    // Anything but true, including a dismissed dialog or a closed page, stops before the delete is
    // sent.
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, deleteDialog(file)));
    if (!answer || *answer != QVariant(true))
        co_return;
    const ChangeEnding ended = co_await guardedChangeShowingFailure(
            this, ChatApiService::deleteRoomFile(_roomId, file.path()), QString(),
            QStringLiteral("ファイルの削除"));
    if (ended == ChangeEnding::refused || ended == ChangeEnding::screenGone)
        co_return;
    // Done, or not known: the list shows what the hub holds.
    if (ended == ChangeEnding::done)
        showAppMessage(this, utf8Text("削除しました"));
    // Reloads after both done and notKnown. A reload failure is also shown as a message on top of
    // the list's failure state.
    const std::optional<ReloadOutcome> reloaded = co_await guardedStep(this, _reload());
    if (reloaded && reloaded->failure)
        showAppMessage(this, userFacingError(reloaded->failure));
}
