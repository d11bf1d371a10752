#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class KioskController;
class SIPHomeScreen;

// The locked phone of kiosk mode: the phone screen as in the chat flavour, without a way out
// but a long press on its top-right corner (and the exit PIN, when one was issued). Keeps the
// screen awake while it is shown.
class KioskScreen : public QWidget
{
    Q_OBJECT

public:
    // The side of the hidden corner that takes the long press.
    static constexpr int exitCornerSize = 56;
    static constexpr int longPressMs = 500;

    KioskScreen(KioskController *controller, std::function<void()> onExit,
                QWidget *parent = nullptr);
    ~KioskScreen() override;

    const std::function<void()> &onExit() const { return _onExit; }
    SIPHomeScreen *phoneScreen() const { return _phone; }
    // The hidden corner, in this screen's coordinates.
    QRect exitCorner() const;

protected:
    // Watches presses anywhere in the window without taking them, so that a tap on the corner
    // still reaches the phone screen beneath.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _attemptExit();
    QCoro::Task<std::optional<QString>> _promptPin();
    QCoro::Task<> _doExit();

    KioskController *_controller;
    std::function<void()> _onExit;
    SIPHomeScreen *_phone;
    QTimer _longPress;
    bool _exiting = false;
    // A long press fired: the press's release is the corner's, not a click on what lies under it.
    bool _swallowRelease = false;
};
