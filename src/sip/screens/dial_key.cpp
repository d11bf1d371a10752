/*
 * Paints one dial-pad key and keeps its fixed size tied to the current diameter. The constructor
 * and setDiameter both fix the widget to sizeHint, which adds the shadow margin to the circle, so
 * a diameter change resizes the key before it repaints. The digit and the letters line take their
 * positions and the digit its size from the ratio of the current diameter to the full one.
 */
#include "sip/screens/dial_key.h"

#include "theme/app_theme.h"
#include "widgets/focus_ring.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

DialKey::DialKey(QString digit, QString letters, QWidget *parent)
    : QAbstractButton(parent), _digit(std::move(digit)), _letters(std::move(letters))
{
    setObjectName(QStringLiteral("DialKey"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_digit);
    setFixedSize(sizeHint());
}

void DialKey::setDiameter(int diameter)
{
    // Out-of-range values are pulled into range before the comparison: setDiameter(100) becomes 76
    // and setDiameter(30) becomes 48, so a repeat of the current size costs no relayout.
    diameter = std::clamp(diameter, compactDiameter, DialKey::diameter);
    if (diameter == _diameter)
        return;
    _diameter = diameter;
    setFixedSize(sizeHint());
    update();
}

void DialKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle sits 3 px in from the left and 2 px from the top of the 6 px margin, which leaves
    // 3 px on the right and 4 px below for the shadow drawn 2 px lower.
    const QRectF circle(3, 2, _diameter, _diameter);
    // At the compact size the scale is 48/76 ≈ 0.63, so the digit font is qRound(30 × 0.63) = 19
    // px and its band 40 × 0.63 ≈ 25 px high.
    const qreal scale = qreal(_diameter) / diameter;
    // A light shadow under the key.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 18));
    painter.drawEllipse(circle.translated(0, 2));
    painter.setBrush(isDown() ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::white));
    painter.setPen(QPen(QColor(0, 0, 0, 20), 1));
    painter.drawEllipse(circle);
    paintFocusRing(painter, *this, circle.adjusted(1.5, 1.5, -1.5, -1.5), FocusRingOn::light);

    const AppTheme &theme = appTheme();
    painter.setPen(theme.bodyLarge);
    painter.setFont(theme.font(qRound(30 * scale), QFont::Normal));
    const QRectF digitArea(circle.left(), circle.top() + 10 * scale, circle.width(), 40 * scale);
    painter.drawText(digitArea, Qt::AlignCenter, _digit);
    if (_letters.isEmpty())
        return;
    // The letters keep a fixed 9 px font and a 14 px band at every diameter; only their top
    // follows the scale.
    QFont small = theme.font(9, QFont::Medium);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    painter.setFont(small);
    painter.setPen(theme.body);
    painter.drawText(QRectF(circle.left(), circle.top() + 50 * scale, circle.width(), 14),
                     Qt::AlignCenter, _letters);
}
