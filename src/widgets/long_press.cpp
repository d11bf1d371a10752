/*
 * Turns mouse presses on the target into tap and long-press signals through an event filter owned
 * by the target. A left press starts a single-shot hold timer whose timeout emits the long press,
 * and a release before that timeout emits a tap. Press and release events are consumed, so the
 * target itself never receives them.
 */
#include "widgets/long_press.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

LongPress::LongPress(QWidget *target) : QObject(target), _target(target), _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    _timer->setInterval(holdMs);
    connect(_timer, &QTimer::timeout, this, [this] {
        _fired = true;
        Q_EMIT longPressed(_pressedAt);
    });
    target->installEventFilter(this);
}

bool LongPress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        _pressedAt = press->position().toPoint();
        _fired = false;
        if (press->button() == Qt::RightButton) {
            _fired = true;
            Q_EMIT longPressed(_pressedAt);
            return true;
        }
        if (press->button() == Qt::LeftButton)
            _timer->start();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *release = static_cast<QMouseEvent *>(event);
        // An inactive timer at release means the hold elapsed or never started, so the release is
        // not a tap.
        const bool wasHeld = _fired || !_timer->isActive();
        _timer->stop();
        if (release->button() == Qt::LeftButton && !wasHeld
            && _target->rect().contains(release->position().toPoint()))
            Q_EMIT tapped();
        _fired = false;
        return true;
    }
    default:
        return false;
    }
}
