/*
 * Draws a 270-degree arc and turns it with a timer while the ring is visible: showEvent starts the
 * timer and hideEvent stops it, so a hidden ring costs no repaints.
 */
#include "widgets/progress_ring.h"

#include <QPainter>

ProgressRing::ProgressRing(const QColor &color, int diameter, QWidget *parent)
    : QWidget(parent), _color(color)
{
    setObjectName(QStringLiteral("ProgressRing"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 8 degrees every 16 ms: one full turn in 45 ticks, about 0.72 s.
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 8) % 360;
        update();
    });
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter, at least 2: 3.6 for 36, 2 for 20. The inset by a whole stroke keeps
    // the round caps inside the widget.
    const qreal stroke = std::max(2.0, width() / 10.0);
    painter.setPen(QPen(_color, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Angles are in sixteenths of a degree; the start moves by -_angle each tick, so the open
    // quarter travels clockwise.
    painter.drawArc(ring, -_angle * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}
