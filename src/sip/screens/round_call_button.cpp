/*
 * A fixed-size round button whose enabled state depends only on whether an action was given.
 * Painting stacks a colour shadow, the fill, the focus ring and a centred white icon inside a 70
 * px circle. The circle is offset within the 78×78 size so that the shadow, which sits 3 px lower,
 * still fits.
 */
#include "sip/screens/round_call_button.h"

#include "widgets/focus_ring.h"

#include <QPainter>

RoundCallButton::RoundCallButton(LineIcon icon, const QColor &color, std::function<void()> onTap,
                                 QWidget *parent)
    : QAbstractButton(parent), _icon(icon), _color(color)
{
    setObjectName(QStringLiteral("RoundCallButton"));
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(labelFor(icon));
    setToolTip(labelFor(icon));
    // The size is fixed to 78×78: the circle at (4, 2) leaves room at the sides, and the 3
    // px-lower shadow still fits at the bottom.
    setFixedSize(sizeHint());
    // An empty function disables the button and connects nothing. Otherwise the lambda holds its
    // own copy of the action.
    setEnabled(bool(onTap));
    if (onTap) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
}

QString RoundCallButton::labelFor(LineIcon icon)
{
    switch (icon) {
    case LineIcon::phone:
        return QStringLiteral("Call");
    case LineIcon::callEnd:
        return QStringLiteral("Hang up");
    case LineIcon::pause:
        return QStringLiteral("Hold");
    case LineIcon::play:
        return QStringLiteral("Resume");
    case LineIcon::phoneForwarded:
        return QStringLiteral("Transfer");
    case LineIcon::parking:
        return QStringLiteral("Park");
    // Any icon without its own label is read as "Action".
    default:
        return QStringLiteral("Action");
    }
}

void RoundCallButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(4, 2, diameter, diameter);
    // The opacity applies to everything painted after it, so a disabled button draws fill, ring
    // and icon faintly and skips the shadow.
    if (!isEnabled())
        painter.setOpacity(0.35);
    painter.setPen(Qt::NoPen);
    if (isEnabled()) {
        QColor shadow = _color;
        shadow.setAlpha(60);
        painter.setBrush(shadow);
        painter.drawEllipse(circle.translated(0, 3));
    }
    painter.setBrush(isDown() ? _color.darker(115) : _color);
    painter.drawEllipse(circle);
    // The ring is inset 4 px from the circle's edge so that it sits on the filled colour.
    paintFocusRing(painter, *this, circle.adjusted(4, 4, -4, -4), FocusRingOn::filled);
    const QPixmap glyph = lineIconPixmap(_icon, Qt::white, 30);
    // Centring uses the device-independent size, so a pixmap rendered at a higher pixel ratio is
    // not pushed off-centre.
    const QSizeF glyphSize = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF(circle.center().x() - glyphSize.width() / 2,
                               circle.center().y() - glyphSize.height() / 2),
                       glyph);
}
