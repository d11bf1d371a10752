/*
 * One event filter on the application sees every widget's events. At polish it moves value
 * controls off wheel focus. At a wheel over an unfocused value control, it hands the wheel to the
 * viewport of the scroll area above and swallows it.
 */
#include "widgets/unfocused_wheel_guard.h"

#include "widgets/closest_ancestor.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

void UnfocusedWheelGuard::install()
{
    // Set only once. With no application it does nothing, so a later call can still install it.
    static UnfocusedWheelGuard *guard = nullptr;
    if (guard || !qApp)
        return;
    guard = new UnfocusedWheelGuard(qApp);
    qApp->installEventFilter(guard);
}

bool UnfocusedWheelGuard::_isValueControl(const QWidget *widget)
{
    if (qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    // Scroll bars are left out: they are the page's own scrolling.
    return qobject_cast<const QAbstractSlider *>(widget)
            && !qobject_cast<const QScrollBar *>(widget);
}

bool UnfocusedWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    // This filter sees all events, so every other type leaves at once.
    if (event->type() != QEvent::Polish && event->type() != QEvent::Wheel)
        return false;
    auto *control = qobject_cast<QWidget *>(watched);
    if (!control || !_isValueControl(control))
        return false;
    // Polish reaches a widget before it is first shown, so the policy changes before any wheel can
    // arrive.
    if (event->type() == QEvent::Polish) {
        // Qt hands the focus to a wheel-focus control before the wheel reaches it.
        if (control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (control->hasFocus())
        return false;
    // The page under the control scrolls instead; without one the wheel does nothing here.
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (auto *page = closestAncestor<QAbstractScrollArea>(control->parentWidget())) {
        QWidget *viewport = page->viewport();
        // The wheel's global position is mapped into the viewport, so the page scrolls as if the
        // wheel were over it there.
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(),
                              wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &forwarded);
    }
    // Filtered either way: the control never sees the wheel, so its value stays.
    wheel->accept();
    return true;
}
