/*
 * Runs the kiosk's locked phone. The constructor embeds a kiosk-locked phone screen, keeps
 * navigation from leaving this page, turns the wake lock on and installs an application-wide event
 * filter. The filter starts a single-shot timer on a left press inside the top-right corner, and
 * stops it on release or when the pointer leaves the corner. When the timer fires, the next
 * release is swallowed and _attemptExit runs unawaited. _attemptExit checks for a PIN, then
 * prompts for it and verifies it when one is set, and hands over to _doExit; _exiting keeps a
 * second attempt from starting meanwhile.
 */
#include "kiosk/kiosk_screen.h"

#include "kiosk/kiosk_controller.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/screen_wake_lock.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/utf8_text.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Errors of the wake lock change nothing for the kiosk; they are only logged.
QCoro::Task<> switchWakeLock(bool on)
{
    // Enable and disable both go through outcomeOf, so one check of outcome.failure covers either
    // direction.
    ScreenWakeLock &lock = ScreenWakeLock::instance();
    TaskOutcome<void> outcome;
    if (on)
        outcome = co_await outcomeOf(lock.enable());
    else
        outcome = co_await outcomeOf(lock.disable());
    if (outcome.failure)
        DebugLogger::instance().log(QStringLiteral("[kiosk] wake lock: ")
                                    + errorText(outcome.failure));
}

// The PIN question: an obscured digits field that Enter also confirms.
AppDialog *pinDialog()
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("KioskPinField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(utf8Text("解除 PIN"));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData);
    field->setMinimumWidth(220);
    // Enter closes the modal with the typed text, the same result the unlock button gives through
    // resultOf; Cancel's result is an empty QVariant, which _promptPin reads as no answer.
    QObject::connect(field, &QLineEdit::returnPressed, field,
                     [field] { OverlayHost::closeModal(field, field->text()); });
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(utf8Text("キャンセル"), QVariant()));
    AppDialogButton unlock(utf8Text("解除"), QVariant());
    unlock.resultOf = [field] { return QVariant(field->text()); };
    buttons.append(unlock);
    auto *dialog = new AppDialog(utf8Text("据え置きモードの解除"), field, buttons);
    dialog->setObjectName(QStringLiteral("KioskPinDialog"));
    // Focus is deferred with a zero timer, so it is set after pinDialog has returned and the
    // caller has taken the dialog.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return dialog;
}

void showWrongPin(QWidget *context)
{
    showAppMessage(context, utf8Text("PIN が違います"));
}

} // namespace

KioskScreen::KioskScreen(KioskController *controller, std::function<void()> onExit, QWidget *parent)
    : QWidget(parent),
      _controller(controller),
      _onExit(std::move(onExit)),
      _phone(new SIPHomeScreen({}, false))
{
    setObjectName(QStringLiteral("KioskScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _phone->lockForKiosk();
    layout->addWidget(_phone);
    // Nothing but the corner leaves this page.
    Navigator::setLeavable(this, false);
    // Single-shot: a hold of longPressMs (500 ms) fires once, and the release still to come is
    // marked to be swallowed before the exit attempt starts.
    _longPress.setSingleShot(true);
    _longPress.setInterval(longPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        _swallowRelease = true;
        runUnawaited(_attemptExit());
    });
    // Filtering at the application level sees presses aimed at the phone screen's child widgets,
    // which this widget would not otherwise receive.
    qApp->installEventFilter(this);
    runUnawaited(switchWakeLock(true));
}

KioskScreen::~KioskScreen()
{
    // The filter is removed first, so no event reaches the object being destroyed; the wake lock
    // switch-off is only started, unawaited.
    qApp->removeEventFilter(this);
    runUnawaited(switchWakeLock(false));
}

QRect KioskScreen::exitCorner() const
{
    // Example: at a width of 400 the corner is QRect(344, 0, 56, 56), covering x 344 to 399 and y
    // 0 to 55.
    return QRect(width() - exitCornerSize, 0, exitCornerSize, exitCornerSize);
}

bool KioskScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    // Only events of widgets in this screen's window count, and only while this screen is visible;
    // everything else passes on untouched.
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || target->window() != window() || !isVisible())
        return QWidget::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // The global position is mapped into this widget, so a press on any child is tested against
    // the same corner.
    const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
    const bool inCorner = exitCorner().contains(local);
    // Each press clears a stale swallow flag; the timer starts only for the left button inside the
    // corner, and not while an exit is under way.
    if (type == QEvent::MouseButtonPress) {
        _swallowRelease = false;
        if (inCorner && mouse->button() == Qt::LeftButton && !_exiting)
            _longPress.start();
    } else if (type == QEvent::MouseButtonRelease && _swallowRelease) {
        // The buttons of the phone screen lie under the corner; the release that ends a long
        // press must not click them as well.
        _swallowRelease = false;
        // A button pressed under the corner would otherwise stay in its pressed state once its
        // release is eaten.
        if (auto *button = qobject_cast<QAbstractButton *>(target))
            button->setDown(false);
        return true;
    } else if (type == QEvent::MouseButtonRelease || !inCorner) {
        _longPress.stop();
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> KioskScreen::_attemptExit()
{
    if (_exiting)
        co_return;
    _exiting = true;
    // An empty result from guardedStep ends the attempt at once and leaves _exiting set.
    const std::optional<TaskOutcome<bool>> pinSet =
            co_await guardedStep(this, outcomeOf(_controller->hasPin()));
    if (!pinSet)
        co_return;
    if (pinSet->failure) {
        // Without knowing the PIN the kiosk stays locked.
        DebugLogger::instance().log(QStringLiteral("[kiosk] hasPin: ")
                                    + errorText(pinSet->failure));
        _exiting = false;
        co_return;
    }
    // No PIN was issued, so the long press alone is enough.
    if (!*pinSet->value) {
        co_await _doExit();
        co_return;
    }
    const std::optional<std::optional<QString>> entered = co_await guardedStep(this, _promptPin());
    if (!entered)
        co_return;
    // The dialog was cancelled: the kiosk stays locked and a later long press may try again.
    if (!*entered) {
        _exiting = false;
        co_return;
    }
    const std::optional<TaskOutcome<bool>> verified =
            co_await guardedStep(this, outcomeOf(_controller->verifyPin(**entered)));
    if (!verified)
        co_return;
    // A failed verification counts the same as a wrong PIN.
    const bool matches = !verified->failure && *verified->value;
    if (matches) {
        co_await _doExit();
        co_return;
    }
    _exiting = false;
    showWrongPin(this);
}

QCoro::Task<std::optional<QString>> KioskScreen::_promptPin()
{
    const QVariant answer = co_await AppDialog::ask(this, pinDialog());
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<> KioskScreen::_doExit()
{
    // The wake lock goes off before the controller is asked to exit; if the exit fails, it is
    // switched back on below.
    co_await switchWakeLock(false);
    const std::optional<TaskOutcome<void>> left =
            co_await guardedStep(this, outcomeOf(_controller->exit()));
    if (!left)
        co_return;
    if (left->failure) {
        // The flag is still on: the kiosk stays as it was, awake.
        DebugLogger::instance().log(QStringLiteral("[kiosk] exit: ") + errorText(left->failure));
        _exiting = false;
        runUnawaited(switchWakeLock(true));
        co_return;
    }
    if (_onExit)
        _onExit();
}
