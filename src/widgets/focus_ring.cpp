/*
 * Draws the keyboard-focus ring in two ways: as style-sheet rules that give a control a
 * transparent 2 px border which takes a colour on :focus, and as an antialiased ellipse that a
 * self-painting control draws only while it has the focus.
 */
#include "widgets/focus_ring.h"

#include "theme/app_theme.h"
#include "theme/palette.h"

#include <QPainter>
#include <QWidget>

namespace {

QColor edgeColour(FocusRingOn on)
{
    return on == FocusRingOn::filled ? Palette::amber : appTheme().navy;
}

} // namespace

QString focusRingRules(const QString &type, FocusRingOn on, int radius)
{
    // %1 and %2 take the type and the colour name, and %3 the radius: QPushButton, filled and 8
    // give an 8px-rounded transparent border that turns amber on focus.
    return QStringLiteral("%1 { border: 2px solid transparent; border-radius: %3px; }"
                          " %1:focus { border-color: %2; }")
            .arg(type, edgeColour(on).name())
            .arg(radius);
}

void paintFocusRing(QPainter &painter, const QWidget &widget, const QRectF &ring, FocusRingOn on)
{
    if (!widget.hasFocus())
        return;
    // save and restore keep the caller's pen, brush and render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(on == FocusRingOn::filled ? QColor(Qt::white) : appTheme().navy, 2.5));
    painter.drawEllipse(ring);
    painter.restore();
}
