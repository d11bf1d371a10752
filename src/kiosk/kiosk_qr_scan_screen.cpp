/*
 * Registers the device as a kiosk from a provisioning QR code read from the default camera's
 * frames or from a chosen picture file. Camera frames reach _onFrame and are decoded at most every
 * 250 ms; file codes pass through _openImageFile and _scanCodes. Both paths end in onDetect, which
 * starts _register for the first non-empty value. _register fetches the credentials through
 * KioskController, installs the account and then calls onDone. _busy is set by _register and
 * cleared only by _fail, so no second code starts a registration while one runs.
 */
#include "kiosk/kiosk_qr_scan_screen.h"

#include "kiosk/kiosk_controller.h"
#include "kiosk/kiosk_registration_refused.h"
#include "sip/active_call_signal.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/file_dialog_choice.h"
#include "utils/guarded_step.h"
#include "utils/hub_http.h"
#include "utils/outside_picture.h"
#include "utils/qr_code_reader.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/utf8_text.h"
#include "utils/worker_task.h"
#include "widgets/app_bar.h"

#include <build_config.h>

#include <QCamera>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// A camera gives many frames a second; looking at a few of them is enough.
constexpr qint64 decodeIntervalMs = 250;

QString registeringText()
{
    return utf8Text("登録しています…");
}

QString waitingForTheCallText()
{
    return utf8Text("通話が終わりしだい登録します…");
}

QString statusText(KioskEnterStatus status)
{
    switch (status) {
    case KioskEnterStatus::invalidQr:
        return utf8Text("QR を認識できませんでした。もう一度お試しください。");
    case KioskEnterStatus::alreadyRegistered:
        return utf8Text(
                "この QR は別の端末で登録済みです。管理者に QR の再発行を依頼してください。");
    case KioskEnterStatus::failed:
    // Success also falls through to the generic failure text; _register calls this only for other
    // statuses.
    case KioskEnterStatus::success:
        break;
    }
    return utf8Text("登録に失敗しました。時間をおいて再度お試しください。");
}

// The codes in the picture file at `path`, read as any picture from outside is: judged by its
// size first and decoded off the window's thread, the file read and the codes looked for there
// too. None for a file that cannot be read or is larger than a picture can be.
QCoro::Task<QStringList> qrCodesInFile(QString path)
{
    // Runs on a worker thread. Checking the size before opening avoids reading a file larger than
    // any shown picture. An oversized or unreadable file gives empty bytes.
    std::function<QByteArray()> readFile = [path] {
        QFile file(path);
        if (file.size() > OutsidePicture::maxShownFileBytes || !file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    };
    const QByteArray bytes =
            co_await onWorker<QByteArray>(*QThreadPool::globalInstance(), std::move(readFile));
    // No codes here makes _scanCodes answer with the invalid-QR text.
    if (bytes.isEmpty())
        co_return QStringList();
    const OutsidePicture::Fit kept = OutsidePicture::within(OutsidePicture::shownSide);
    const QImage picture = co_await OutsidePicture::load(bytes, OutsidePicture::shown, kept);
    // Captures the decoded picture by value, so the worker holds its own handle on it.
    std::function<QStringList()> read = [picture] { return readQrCodes(picture); };
    const QStringList codes =
            co_await onWorker<QStringList>(*QThreadPool::globalInstance(), std::move(read));
    co_return codes;
}

QString networkFailureText()
{
    return utf8Text("登録に失敗しました。ネットワークをご確認ください。");
}

// Why the installation failed, for the person holding the device: a registrar that refused
// the code's credentials is named, since only the administrator can help; any other failure
// (no answer, a key store that failed) points at the network.
QString installFailureText(const std::exception_ptr &failure)
{
    // Rethrows to test the type. Only a refusal of the credentials gets its own text; other
    // refusal reasons and every other exception fall through to the network text.
    try {
        std::rethrow_exception(failure);
    } catch (const KioskRegistrationRefused &refused) {
        if (refused.refusesCredentials())
            return utf8Text("登録に失敗しました。QR の SIP アカウントがサーバーに拒否されました"
                            "（認証エラー）。管理者にお問い合わせください。");
    } catch (...) { }
    return networkFailureText();
}

QString kioskUserAgent()
{
    return QStringLiteral("TamselSIP-Kiosk/") + QString::fromLatin1(BuildConfig::version);
}

void logFailure(const std::exception_ptr &failure)
{
    DebugLogger::instance().log(utf8Text("[kiosk] 据え置き登録に失敗"), errorText(failure));
}

QFileDialog *imageDialog(QWidget *context)
{
    // Parented to the context's top-level window rather than the screen widget itself.
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(utf8Text("画像 (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    dialog->setWindowTitle(utf8Text("QR の画像を選択"));
    dialog->setObjectName(QStringLiteral("KioskImageDialog"));
    return dialog;
}

} // namespace

// Child widgets are made without a parent; adding them to the layouts reparents them.
KioskQrScanScreen::KioskQrScanScreen(KioskController *controller, std::function<void()> onDone,
                                     QWidget *parent)
    : QWidget(parent),
      _controller(controller),
      _onDone(std::move(onDone)),
      _viewfinder(new QLabel),
      _statusLabel(new QLabel),
      _openImage(new QPushButton(utf8Text("画像ファイルから読み取る")))
{
    const AppTheme &theme = appTheme();
    setObjectName(QStringLiteral("KioskQrScanScreen"));
    // A plain QWidget paints a style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#KioskQrScanScreen { background: %1; }").arg(theme.beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(utf8Text("据え置きモードで登録"), this, this));

    _viewfinder->setObjectName(QStringLiteral("KioskViewfinder"));
    _viewfinder->setAlignment(Qt::AlignCenter);
    _viewfinder->setWordWrap(true);
    _viewfinder->setMinimumHeight(200);
    // An ignored horizontal policy keeps a pixmap scaled to the label's size from setting the
    // label's width hint.
    _viewfinder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    _viewfinder->setStyleSheet(
            QStringLiteral("#KioskViewfinder { background: #1E1E1E; color: #DDDDDD;"
                           " font-size: 14px; padding: 24px; }"));
    layout->addWidget(_viewfinder, 1);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("KioskScanFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#KioskScanFooter { background: white; }"));
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(20, 16, 20, 20);
    footerLayout->setSpacing(10);
    auto *instruction =
            new QLabel(utf8Text("管理画面（Chat > 電話機）で発行した QR を読み取ってください。"));
    instruction->setObjectName(QStringLiteral("KioskScanInstruction"));
    instruction->setWordWrap(true);
    instruction->setStyleSheet(
            QStringLiteral("color: %1; font-size: 14px;").arg(theme.bodyLarge.name()));
    footerLayout->addWidget(instruction);
    _statusLabel->setObjectName(QStringLiteral("KioskScanStatus"));
    _statusLabel->setWordWrap(true);
    _statusLabel->hide();
    footerLayout->addWidget(_statusLabel);
    _openImage->setObjectName(QStringLiteral("KioskOpenImage"));
    _openImage->setCursor(Qt::PointingHandCursor);
    // A slot cannot await, so the file flow runs unawaited.
    connect(_openImage, &QPushButton::clicked, this, [this] { runUnawaited(_openImageFile()); });
    footerLayout->addWidget(_openImage, 0, Qt::AlignLeft);
    layout->addWidget(footer);

    // Started last, since its error handler and frames write into _viewfinder.
    _startCamera();
}

KioskQrScanScreen::~KioskQrScanScreen()
{
    // _camera is null when no camera was found.
    if (_camera)
        _camera->stop();
}

// Skipped while busy. Only the first non-empty value is used and the rest are ignored. An empty
// list does nothing, so a camera frame without a code stays silent.
void KioskQrScanScreen::onDetect(const QStringList &rawValues)
{
    if (_busy)
        return;
    for (const QString &value : rawValues) {
        if (value.isEmpty())
            continue;
        runUnawaited(_register(value));
        return;
    }
}

QCoro::Task<> KioskQrScanScreen::_register(QString value)
{
    // The screen may be destroyed while a step is awaited; self is checked before members are
    // touched afterwards.
    QPointer<KioskQrScanScreen> self(this);
    // Set before the first await, so frames arriving during the wait for a call are not registered
    // again.
    _busy = true;
    // The kiosk's registration starts the engine anew: a call up now would be cut.
    const bool noCallFirst = co_await guardedStep(this, _untilNoCall());
    if (!noCallFirst)
        co_return;
    _showStatus(registeringText());
    const QString baseUrl = HubHttp::baseUrl();
    const TaskOutcome<KioskEnterResult> fetched =
            co_await outcomeOf(_controller->fetchFromScannedValue(baseUrl, value));
    // The fetch is not guarded by the screen, so a screen closed meanwhile must not be touched.
    if (!self)
        co_return;
    // A thrown failure, such as no answer, a body that is not JSON or an unreadable device id, is
    // shown as a network failure.
    if (fetched.failure) {
        logFailure(fetched.failure);
        _fail(networkFailureText());
        co_return;
    }
    const KioskEnterResult result = *fetched.value;
    if (result.status != KioskEnterStatus::success) {
        _fail(statusText(result.status));
        co_return;
    }
    // A missing PIN becomes empty, which KioskController::verifyPin accepts for any input.
    const QString pin = result.kioskPin.value_or(QString());
    // Checked again because a call may have started during the fetch.
    const bool noCallNow = co_await guardedStep(this, _untilNoCall());
    if (!noCallNow)
        co_return;
    const TaskOutcome<void> installed =
            co_await outcomeOf(_controller->install(*result.account, pin, kioskUserAgent()));
    if (installed.failure) {
        logFailure(installed.failure);
        // _fail clears _busy, so another code can be tried after the message.
        if (self)
            _fail(installFailureText(installed.failure));
        co_return;
    }
    // The screen stays busy until it closes.
    if (self && _onDone)
        _onDone();
}

QCoro::Task<> KioskQrScanScreen::_untilNoCall()
{
    // With no call up, this returns at once without touching the status.
    if (!ActiveCallSignal::callUp())
        co_return;
    DebugLogger::instance().log(QStringLiteral("[kiosk] 通話中のため通話終了後に登録する"));
    _showStatus(waitingForTheCallText());
    co_await ActiveCallSignal::untilNoCall();
}

QCoro::Task<> KioskQrScanScreen::_openImageFile()
{
    const std::optional<QString> path = co_await guardedStep(this, chosenFile(imageDialog(this)));
    // An empty path is taken as a cancelled dialog.
    if (!path || path->isEmpty())
        co_return;
    const std::optional<QStringList> codes = co_await guardedStep(this, qrCodesInFile(*path));
    if (codes)
        _scanCodes(*codes);
}

void KioskQrScanScreen::_scanCodes(const QStringList &codes)
{
    // Also guards the file path, so a late choice cannot overwrite the registering status with an
    // error.
    if (_busy)
        return;
    if (codes.isEmpty()) {
        // Unlike a camera frame, a chosen picture without a code gets an answer.
        _fail(statusText(KioskEnterStatus::invalidQr));
        return;
    }
    onDetect(codes);
}

void KioskQrScanScreen::_startCamera()
{
    // Without a camera only the file button remains, and _camera stays null.
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        _viewfinder->setText(
                utf8Text("カメラが見つかりません。QR の画像ファイルから読み取れます。"));
        return;
    }
    // Uses the system default input, which need not be the first in the list.
    _camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    _sink = std::make_unique<QVideoSink>();
    _session = std::make_unique<QMediaCaptureSession>();
    _session->setCamera(_camera.get());
    _session->setVideoSink(_sink.get());
    connect(_sink.get(), &QVideoSink::videoFrameChanged, this, &KioskQrScanScreen::_onFrame);
    connect(_camera.get(), &QCamera::errorOccurred, this,
            [this](QCamera::Error, const QString &message) {
                DebugLogger::instance().log(QStringLiteral("[kiosk] camera: ") + message);
                _viewfinder->setText(
                        utf8Text("カメラを使えません。QR の画像ファイルから読み取れます。"));
            });
    _viewfinder->setText(utf8Text("カメラを起動しています…"));
    // Started before the camera, so frames within the first 250 ms are skipped. For example, a
    // frame at 100 ms is dropped; one at 260 ms is decoded and restarts the timer.
    _sinceLastDecode.start();
    _camera->start();
}

void KioskQrScanScreen::_onFrame(const QVideoFrame &frame)
{
    if (!frame.isValid() || _sinceLastDecode.elapsed() < decodeIntervalMs)
        return;
    _sinceLastDecode.restart();
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    // The viewfinder keeps showing frames while busy; only decoding stops. The first pixmap
    // replaces the starting text.
    _viewfinder->setPixmap(QPixmap::fromImage(image).scaled(
            _viewfinder->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (!_busy)
        onDetect(readQrCodes(image));
}

void KioskQrScanScreen::_showStatus(const QString &status)
{
    _status = status;
    // The colour follows _busy at call time: _register's messages show while it is true, and _fail
    // clears it first, so failures show in red.
    const QColor colour = _busy ? appTheme().bodyLarge : appTheme().red;
    _statusLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(colour.name()));
    _statusLabel->setText(status);
    _statusLabel->setVisible(true);
}

void KioskQrScanScreen::_fail(const QString &status)
{
    _busy = false;
    _showStatus(status);
}
