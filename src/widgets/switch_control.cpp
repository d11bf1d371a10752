/*
 * Animates a checkable button between off and on. A toggle starts a 150-ms slide of _position from
 * wherever it is to 0 or 1, and paintEvent derives every colour and the thumb's size and place
 * from that one number.
 */
#include "widgets/switch_control.h"

#include "theme/app_theme.h"
#include "theme/palette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int slideMs = 150;
constexpr qreal outlineWidth = 2.0;
// Thumb diameters in pixels, off and on; the drawn diameter grows linearly with the position.
constexpr qreal thumbOff = 16.0;
constexpr qreal thumbOn = 24.0;
} // namespace

SwitchControl::SwitchControl(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(trackSize);
    _slide.setDuration(slideMs);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _position = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // The slide starts from the current _position, so a toggle in mid-slide turns back
        // smoothly from where the thumb is.
        _slide.stop();
        // Not shown yet: no slide to watch.
        if (!isVisible()) {
            _position = on ? 1.0 : 0.0;
            update();
            return;
        }
        _slide.setStartValue(_position);
        _slide.setEndValue(on ? 1.0 : 0.0);
        _slide.start();
    });
}

QSize SwitchControl::sizeHint() const
{
    return trackSize;
}

QSize SwitchControl::minimumSizeHint() const
{
    return trackSize;
}

bool SwitchControl::hitButton(const QPoint &pos) const
{
    // The whole widget takes the click, not only the thumb.
    return rect().contains(pos);
}

void SwitchControl::keyPressEvent(QKeyEvent *event)
{
    // Enter toggles too, as Space does for every button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SwitchControl::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = appTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 to leave room for the focus ring. At 52 by 32 the track is 50 by 30, with a
    // radius of 15.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const qreal t = _position;
    // A straight-line blend of red, green and blue by t, with alpha dropped. At t 0.5 it lies
    // halfway between the off colour and navy.
    const auto mix = [t](const QColor &from, const QColor &to) {
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                from.greenF() + (to.greenF() - from.greenF()) * t,
                                from.blueF() + (to.blueF() - from.blueF()) * t);
    };
    QColor fill = mix(Palette::switchOffTrack, theme.navy);
    QColor outline = mix(Palette::switchOffOutline, theme.navy);
    QColor thumb = mix(Palette::switchOffOutline, Qt::white);
    if (!isEnabled()) {
        fill.setAlphaF(0.38);
        outline.setAlphaF(0.38);
        thumb.setAlphaF(0.6);
    }
    painter.setPen(QPen(outline, outlineWidth));
    painter.setBrush(fill);
    // The outline is drawn half a pen inside the track, so its whole width stays within it.
    const qreal half = outlineWidth / 2;
    painter.drawRoundedRect(track.adjusted(half, half, -half, -half), radius - half, radius - half);

    const qreal diameter = thumbOff + (thumbOn - thumbOff) * t;
    // travel is 20 here: the thumb's centre moves from x 16 to 36. At t 0.5 it sits at 26 with a
    // diameter of 20.
    const qreal travel = track.width() - track.height();
    const QPointF centre(track.left() + radius + travel * t, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);

    // Drawn only for a tab-focusable switch, which the StrongFocus set in the constructor makes
    // it.
    if (hasFocus() && (focusPolicy() & Qt::TabFocus)) {
        QColor ring = theme.navy;
        ring.setAlphaF(0.35);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 0.5,
                                radius + 0.5);
    }
}
