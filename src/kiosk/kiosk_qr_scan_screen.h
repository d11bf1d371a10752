#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class KioskController;
class QCamera;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QVideoFrame;
class QVideoSink;

// Provisioning of kiosk mode: reads the administrator's QR code from the camera (or from a
// picture file), fetches the device's credentials with it, and installs the kiosk account.
// `onDone` runs after a successful installation.
class KioskQrScanScreen : public QWidget
{
    Q_OBJECT

public:
    KioskQrScanScreen(KioskController *controller, std::function<void()> onDone,
                      QWidget *parent = nullptr);
    ~KioskQrScanScreen() override;

    const std::function<void()> &onDone() const { return _onDone; }
    bool isBusy() const { return _busy; }

    // The codes found at once in a camera frame or a picture: the first non-empty one starts a
    // registration, unless one is running.
    void onDetect(const QStringList &rawValues);

private:
    QCoro::Task<> _register(QString value);
    // Completes once no call is up (at once when none is), saying meanwhile that the
    // registration waits for it.
    QCoro::Task<> _untilNoCall();
    QCoro::Task<> _openImageFile();
    void _scanCodes(const QStringList &codes);
    void _startCamera();
    void _onFrame(const QVideoFrame &frame);
    void _showStatus(const QString &text);
    void _fail(const QString &text);

    KioskController *_controller;
    std::function<void()> _onDone;
    bool _busy = false;
    std::optional<QString> _status;
    QLabel *_viewfinder;
    QLabel *_statusLabel;
    QPushButton *_openImage;
    std::unique_ptr<QCamera> _camera;
    std::unique_ptr<QVideoSink> _sink;
    // Last, so that it goes first: it refers to the camera and the sink.
    std::unique_ptr<QMediaCaptureSession> _session;
    QElapsedTimer _sinceLastDecode;
};
