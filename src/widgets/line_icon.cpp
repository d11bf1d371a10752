/*
 * Draws a set of line icons with QPainter on a 24 by 24 unit grid. lineIconPixmap makes a
 * transparent pixmap at twice the logical size, scales the painter by size/24 and lets drawIcon
 * paint the chosen icon in one colour with a 2-unit, round-capped pen. lineIcon wraps that pixmap
 * in a QIcon, and lineIconButton sets it on a flat, named tool button. Several icons share one
 * case and differ only by an added stroke, and a few call drawFilledHandset under a transform.
 */
#include "widgets/line_icon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// A filled handset, its ear at the top left and its mouth at the bottom right.
void drawFilledHandset(QPainter &p, const QColor &color)
{
    // The outline starts at the ear's top edge, and its last curve ends on the start point (6.5,
    // 3), so the filled shape closes without a gap.
    QPainterPath handset;
    handset.moveTo(6.5, 3);
    handset.lineTo(9.5, 3.5);
    handset.lineTo(10.5, 8);
    handset.lineTo(8.5, 10);
    handset.cubicTo(9.5, 12, 12, 14.5, 14, 15.5);
    handset.lineTo(16, 13.5);
    handset.lineTo(20.5, 14.5);
    handset.lineTo(21, 17.5);
    handset.cubicTo(21, 19.5, 19.5, 21, 17.5, 21);
    handset.cubicTo(9.5, 20.5, 3.5, 14.5, 3, 6.5);
    handset.cubicTo(3, 4.5, 4.5, 3, 6.5, 3);
    // save and restore keep this fill-only pen from leaking into the strokes that the call icons
    // draw after the handset with the caller's 2-unit pen.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(handset);
    p.restore();
}

// Every icon is drawn on a 24 x 24 grid and scaled to the requested size.
void drawText(QPainter &painter, const QRectF &box, const QString &text, int pixelSize)
{
    // Starts from the painter's font, so only size and weight change; the pixel size is in grid
    // units and scales with the painter, so 13 becomes 6.5 logical pixels at icon size 12.
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, text);
}

void drawIcon(QPainter &p, LineIcon icon, const QColor &color)
{
    // Every stroke uses this pen unless a case changes it: width 2 on the grid is 1 logical pixel
    // at size 12, and the round cap makes drawPoint give a round dot of that width.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A case may change pen, brush or transform without restoring them, because the painter is
    // made for one icon in lineIconPixmap and ends with it.
    switch (icon) {
    case LineIcon::helpOutline:
        // The ring spans 3 to 21, a 3-unit margin on each side; several other cases reuse this
        // same circle.
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // The question mark is bold text centred in the same 18-unit box as the ring.
        drawText(p, QRectF(3, 3, 18, 18), QStringLiteral("?"), 13);
        break;
    case LineIcon::close:
        // Two diagonals across 6 to 18 cross at the centre (12, 12).
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case LineIcon::check:
        // Round joins soften the tick's corner at (10, 17).
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17), QPointF(19, 7)}));
        break;
    case LineIcon::checkCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // A smaller tick than `check`, from x 8 to 16.5, so it fits inside the ring.
        p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(11, 15.5), QPointF(16.5, 9)}));
        break;
    case LineIcon::cancelCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case LineIcon::errorCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        // A stroke with a dot below it; the dot is a point made round by the pen's cap. `info`
        // draws the reverse, with the dot on top.
        p.drawPoint(QPointF(12, 16.5));
        break;
    case LineIcon::clock:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // Clock hands from the centre: one up to y 7, one down to the right to (15.5, 14).
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case LineIcon::personCircleOutline:
    case LineIcon::personCircle: {
        // The filled form turns the pen off and paints a 22-unit disc in `color`, then paints head
        // and shoulders over it in white, so the figure shows white rather than transparent; the
        // outline form strokes a similar figure.
        const bool filled = icon == LineIcon::personCircle;
        if (filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(1, 1, 22, 22));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(8.5, 5, 7, 7));
            // Qt angles are in sixteenths of a degree: 0 to 180 × 16 keeps the upper half of an
            // ellipse centred at y 19.5, so the shoulders run from y 13.5 to 19.5, inside the
            // disc.
            p.drawChord(QRectF(5, 13.5, 14, 12), 0, 180 * 16);
        } else {
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.drawEllipse(QRectF(9, 6, 6, 6));
            QPainterPath shoulders;
            shoulders.moveTo(6.5, 18.5);
            // One curve for the shoulders, open at its ends, from (6.5, 18.5) to (17.5, 18.5).
            shoulders.cubicTo(8, 14.5, 16, 14.5, 17.5, 18.5);
            p.drawPath(shoulders);
        }
        break;
    }
    case LineIcon::camera:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        // The bump on the body's top edge rises from y 7 to 4.5 and comes back down.
        p.drawPolyline(
                QPolygonF({QPointF(8, 7), QPointF(9.5, 4.5), QPointF(14.5, 4.5), QPointF(16, 7)}));
        p.drawEllipse(QRectF(8.5, 10, 7, 7));
        break;
    case LineIcon::pencil:
        // drawPolygon closes the shape back to (4, 20), and with no brush it is only outlined.
        p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15.5), QPointF(16, 4.5),
                                 QPointF(19.5, 8), QPointF(8.5, 19)}));
        // A short cross stroke near the pencil's top end.
        p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
        break;
    case LineIcon::mail:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 1.5, 1.5);
        // The flap: a V from the top corners down to (12, 13), kept half a unit inside the
        // envelope's sides.
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case LineIcon::dialpad:
        // Filled dots with no pen: a 3 × 3 grid at x 6, 12, 18 and y 4.5, 10, 15.5 (4.5 + 2 ×
        // 5.5), then one more centred at y 21.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                p.drawEllipse(QPointF(6 + column * 6, 4.5 + row * 5.5), 1.8, 1.8);
        }
        p.drawEllipse(QPointF(12, 21), 1.8, 1.8);
        break;
    case LineIcon::building:
        p.drawRect(QRectF(5, 3, 10, 18));
        p.drawRect(QRectF(15, 9, 5, 12));
        // Window dots at x 8 and 12 and y 7, 11 and 15, inside the tall block.
        for (int row = 0; row < 3; ++row) {
            p.drawPoint(QPointF(8, 7 + row * 4));
            p.drawPoint(QPointF(12, 7 + row * 4));
        }
        break;
    case LineIcon::group:
        p.drawEllipse(QRectF(5, 5, 6, 6));
        p.drawEllipse(QRectF(14, 6, 5, 5));
        // Upper half-arcs as shoulders under each head; the second figure is smaller, as its head
        // is.
        p.drawArc(QRectF(2, 13, 12, 10), 0, 180 * 16);
        p.drawArc(QRectF(12.5, 13.5, 9, 8), 0, 180 * 16);
        break;
    case LineIcon::book:
        // Two outlined pages that meet on the spine at x 12, each lower at its outer edge.
        p.drawPolygon(QPolygonF({QPointF(12, 6), QPointF(4, 4), QPointF(4, 18), QPointF(12, 20)}));
        p.drawPolygon(
                QPolygonF({QPointF(12, 6), QPointF(20, 4), QPointF(20, 18), QPointF(12, 20)}));
        break;
    case LineIcon::feedback:
        // A box with a tail at the lower left, and the mark inside made of a stroke and a round
        // dot.
        p.drawPolygon(QPolygonF(
                {QPointF(3, 4), QPointF(21, 4), QPointF(21, 17), QPointF(8, 17), QPointF(3, 21)}));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 11.5));
        p.drawPoint(QPointF(12, 14));
        break;
    case LineIcon::conversation:
        p.drawPolygon(QPolygonF(
                {QPointF(3, 3), QPointF(15, 3), QPointF(15, 12), QPointF(7, 12), QPointF(3, 15)}));
        // The back bubble is an open polyline that stops at (9, 14.5), under the front bubble,
        // instead of crossing it.
        p.drawPolyline(QPolygonF({QPointF(17.5, 7), QPointF(21, 7), QPointF(21, 20),
                                  QPointF(17.5, 17), QPointF(9, 17), QPointF(9, 14.5)}));
        break;
    case LineIcon::chevronRight:
        // Round joins and caps round the tip at (15, 12).
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
        break;
    case LineIcon::bringToFront:
        p.drawRect(QRectF(3, 3, 11, 11));
        // The brush is set after the back square is drawn, so only the front square (10 to 21) is
        // filled, and it covers the back square's lower right corner.
        p.setBrush(color);
        p.drawRect(QRectF(10, 10, 11, 11));
        break;
    case LineIcon::sidePanel:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
        // The divider at x 14 marks off a panel on the right.
        p.drawLine(QPointF(14, 4), QPointF(14, 20));
        break;
    case LineIcon::update:
        // The arc starts at 40° and sweeps 290° anticlockwise, leaving the right side open between
        // −30° and 40°; the arrowhead sits at the upper end of that gap.
        p.drawArc(QRectF(4, 4, 16, 16), 40 * 16, 290 * 16);
        // Arrowhead, then clock hands inside the circle.
        p.drawPolyline(QPolygonF({QPointF(15, 4.5), QPointF(18.5, 6.5), QPointF(17.5, 10.5)}));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(14.5, 14)}));
        break;
    case LineIcon::bin:
        // The lid line spans the full width, the handle rises above it, and the body tapers from
        // 12 units wide at the top to 10 at the bottom.
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF(
                {QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
        p.drawPolygon(QPolygonF(
                {QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        break;
    case LineIcon::undo:
        // Arrowhead at the left; its tip at (4, 8.5) is where the shaft starts.
        p.drawPolyline(QPolygonF({QPointF(8, 4.5), QPointF(4, 8.5), QPointF(8, 12.5)}));
        {
            QPainterPath path;
            path.moveTo(4.5, 8.5);
            path.lineTo(14, 8.5);
            // Both control points at x 22 bend the shaft back on itself, out to the right and down
            // to y 19.5, before it runs left to x 8.
            path.cubicTo(22, 8.5, 22, 19.5, 14, 19.5);
            path.lineTo(8, 19.5);
            p.drawPath(path);
        }
        break;
    case LineIcon::arrowBack:
        p.drawLine(QPointF(5, 12), QPointF(20, 12));
        // The shaft runs into the arrowhead's tip at (4.5, 12), just past the shaft's end at 5.
        p.drawPolyline(QPolygonF({QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)}));
        break;
    case LineIcon::sparkle: {
        // Four quadratic curves join tips at distance r above, right, below and left of c, and
        // each control point sits only 0.12 r from the centre, pinching the sides in. For r 8.5 at
        // (10.5, 13.5) the tips reach y 5 and 22, x 2 and 19.
        const auto star = [](QPointF c, double r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c.x() + r * 0.12, c.y() - r * 0.12, c.x() + r, c.y());
            path.quadTo(c.x() + r * 0.12, c.y() + r * 0.12, c.x(), c.y() + r);
            path.quadTo(c.x() - r * 0.12, c.y() + r * 0.12, c.x() - r, c.y());
            path.quadTo(c.x() - r * 0.12, c.y() - r * 0.12, c.x(), c.y() - r);
            return path;
        };
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // One large star and two small ones, filled with the pen off.
        p.drawPath(star(QPointF(10.5, 13.5), 8.5));
        p.drawPath(star(QPointF(19, 5), 3.5));
        p.drawPath(star(QPointF(19.5, 19.5), 2.2));
        break;
    }
    case LineIcon::person:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // A filled head, and a chord from the upper half of an ellipse centred at y 20.5, so the
        // shoulders run from y 14 to 20.5.
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawChord(QRectF(4, 14, 16, 13), 0, 180 * 16);
        break;
    case LineIcon::television:
        // A screen, with a stand line below it that is not joined to it.
        p.drawRoundedRect(QRectF(2.5, 4.5, 19, 13), 2, 2);
        p.drawLine(QPointF(8, 21), QPointF(16, 21));
        break;
    case LineIcon::mailRead: {
        // An open envelope: a closed pentagon whose peak at (12, 4) is the raised flap, with a V
        // inside for the fold.
        QPainterPath envelope;
        envelope.moveTo(3, 10);
        envelope.lineTo(12, 4);
        envelope.lineTo(21, 10);
        envelope.lineTo(21, 20);
        envelope.lineTo(3, 20);
        envelope.closeSubpath();
        p.drawPath(envelope);
        p.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(12, 15.5), QPointF(21, 10)}));
        break;
    }
    case LineIcon::systemUpdate:
        // A device outline with a downward arrow inside it.
        p.drawRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        p.drawLine(QPointF(12, 7), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(9, 12.5), QPointF(12, 15.5), QPointF(15, 12.5)}));
        break;
    case LineIcon::phoneHangUp:
        // The three transforms compose so that the handset's point (12, 13.5) lands on (12, 12)
        // and the rest turns 135° about it; no restore is needed, as nothing is drawn after it.
        p.translate(12, 12);
        p.rotate(135);
        p.translate(-12, -13.5);
        drawFilledHandset(p, color);
        break;
    case LineIcon::callReceived:
    case LineIcon::callMade: {
        // The handset shrinks to 0.8 and moves down; the translate acts in scaled units, so 6
        // becomes 4.8 and the handset spans x 2.4 to 16.8 and y 7.2 to 21.6, leaving the top right
        // for the arrow. save and restore here undo only that transform.
        p.save();
        p.scale(0.8, 0.8);
        p.translate(0, 6);
        drawFilledHandset(p, color);
        p.restore();
        // An arrow above the handset: into the phone or out of it.
        const bool incoming = icon == LineIcon::callReceived;
        const QPointF tip = incoming ? QPointF(13.5, 10.5) : QPointF(21, 3);
        const QPointF tail = incoming ? QPointF(21, 3) : QPointF(13.5, 10.5);
        p.drawLine(tail, tip);
        // dx flips the arrowhead: for an incoming call its arms go up and right from the tip at
        // (13.5, 10.5), back toward the tail; for an outgoing one they go down and left from the
        // tip at (21, 3).
        const double dx = incoming ? 1 : -1;
        p.drawPolyline(QPolygonF({tip + QPointF(0, -5.5 * dx), tip, tip + QPointF(5.5 * dx, 0)}));
        break;
    }
    case LineIcon::callMissed:
        p.save();
        p.scale(0.8, 0.8);
        p.translate(0, 6);
        drawFilledHandset(p, color);
        p.restore();
        // An arrow above the handset that came in and turned back.
        p.drawPolyline(QPolygonF({QPointF(11, 3), QPointF(16, 8), QPointF(21, 3)}));
        // An arrowhead at the V's right end, with its arms along the top and the right side.
        p.drawPolyline(QPolygonF({QPointF(17, 3), QPointF(21, 3), QPointF(21, 7)}));
        break;
    case LineIcon::history:
        // A negative span sweeps clockwise: from 200° through 310°, leaving 50° open at the lower
        // left, between 200° and 250°, next to the arrowhead at x 2.5 to 7.8.
        p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({QPointF(2.5, 9), QPointF(4.6, 12.6), QPointF(7.8, 10.2)}));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    case LineIcon::contacts:
        // An address book: a bound cover with a person on it.
        p.drawRoundedRect(QRectF(5, 2.5, 15, 19), 2, 2);
        // Three short strokes cross the cover's left edge at x 5, from 3 to 6.5.
        p.drawLine(QPointF(3, 7), QPointF(6.5, 7));
        p.drawLine(QPointF(3, 12), QPointF(6.5, 12));
        p.drawLine(QPointF(3, 17), QPointF(6.5, 17));
        p.drawEllipse(QRectF(10, 6.5, 5, 5));
        {
            QPainterPath shoulders;
            shoulders.moveTo(8.5, 17.5);
            shoulders.cubicTo(9.5, 13.5, 15.5, 13.5, 16.5, 17.5);
            p.drawPath(shoulders);
        }
        break;
    case LineIcon::chatBubble: {
        QPainterPath bubble;
        // united merges the tail with the rounded body into one outline, so no stroke crosses the
        // join between them.
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3.5, 3.5);
        QPainterPath tail;
        tail.moveTo(7, 16);
        tail.lineTo(6.5, 21);
        tail.lineTo(12, 16.5);
        p.drawPath(bubble.united(tail));
        break;
    }
    case LineIcon::openInNew:
        // A frame left open at its top right, from (11, 4) round to (20, 13), where the diagonal
        // arrow leaves it.
        p.drawPolyline(QPolygonF(
                {QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
        p.drawLine(QPointF(11, 13), QPointF(20, 4));
        p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
        break;
    case LineIcon::bell: {
        QPainterPath body;
        // The bell's outline flares out to x 5 and 19 at its rim, then closes along y 17.
        body.moveTo(5, 17);
        body.lineTo(6.5, 15);
        body.lineTo(6.5, 10.5);
        body.cubicTo(6.5, 3.5, 17.5, 3.5, 17.5, 10.5);
        body.lineTo(17.5, 15);
        body.lineTo(19, 17);
        body.closeSubpath();
        p.drawPath(body);
        // Starting at 180° and sweeping 180° anticlockwise gives the lower half, a clapper under
        // the rim.
        p.drawArc(QRectF(9.5, 17.5, 5, 4), 180 * 16, 180 * 16);
        break;
    }
    case LineIcon::image:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        // A small circle and a zigzag of hills inside a rounded frame.
        p.drawEllipse(QRectF(7, 7.5, 3.5, 3.5));
        p.drawPolyline(QPolygonF({QPointF(3.5, 18), QPointF(9.5, 12.5), QPointF(13, 15.5),
                                  QPointF(16, 13), QPointF(20.5, 17)}));
        break;
    case LineIcon::phone:
    case LineIcon::addCall:
    case LineIcon::phoneForwarded:
    case LineIcon::phoneOff: {
        // An outlined handset shared by four icons, drawn close to drawFilledHandset's outline but
        // not the same path; each variant then adds a plus, a forward arrow or a slash, or nothing
        // for `phone`.
        QPainterPath handset;
        handset.moveTo(6.5, 3.5);
        handset.lineTo(9.5, 3.5);
        handset.lineTo(11, 8);
        handset.lineTo(8.8, 9.8);
        handset.cubicTo(10, 12.5, 11.5, 14, 14.2, 15.2);
        handset.lineTo(16, 13);
        handset.lineTo(20.5, 14.5);
        handset.lineTo(20.5, 17.5);
        handset.cubicTo(20.5, 19.5, 19, 20.5, 17, 20.5);
        handset.cubicTo(9.5, 20, 4, 14.5, 3.5, 7);
        handset.cubicTo(3.5, 5, 4.5, 3.5, 6.5, 3.5);
        p.drawPath(handset);
        if (icon == LineIcon::addCall) {
            p.drawLine(QPointF(17.5, 2.5), QPointF(17.5, 9.5));
            p.drawLine(QPointF(14, 6), QPointF(21, 6));
        } else if (icon == LineIcon::phoneForwarded) {
            p.drawLine(QPointF(13.5, 6), QPointF(21, 6));
            p.drawPolyline(QPolygonF({QPointF(18, 3), QPointF(21, 6), QPointF(18, 9)}));
        } else if (icon == LineIcon::phoneOff) {
            // The slash runs corner to corner, from (3, 3) to (21, 21), over the handset.
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        }
        break;
    }
    case LineIcon::hourglass:
        // Top and bottom bars, then two mirrored sides that meet at the centre (12, 12).
        p.drawLine(QPointF(6, 3), QPointF(18, 3));
        p.drawLine(QPointF(6, 21), QPointF(18, 21));
        p.drawPolyline(QPolygonF({QPointF(7.5, 3), QPointF(7.5, 6.5), QPointF(12, 12),
                                  QPointF(7.5, 17.5), QPointF(7.5, 21)}));
        p.drawPolyline(QPolygonF({QPointF(16.5, 3), QPointF(16.5, 6.5), QPointF(12, 12),
                                  QPointF(16.5, 17.5), QPointF(16.5, 21)}));
        break;
    case LineIcon::info:
        // A stroke with a round dot above it, inside the ring.
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case LineIcon::fax:
        // The paper above and below, drawn over the body, with a single dot at its right.
        p.drawRect(QRectF(7, 3, 10, 6));
        p.drawRoundedRect(QRectF(3, 9, 18, 9), 1.5, 1.5);
        p.drawRect(QRectF(7, 14.5, 10, 6.5));
        p.drawPoint(QPointF(17.5, 12));
        break;
    case LineIcon::plus:
        // Two strokes of 14 units that cross at the centre.
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case LineIcon::copy:
        // The front sheet is drawn whole, and the back sheet only where it shows, as an open
        // polyline.
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 1.5, 1.5);
        p.drawPolyline(QPolygonF(
                {QPointF(16, 5), QPointF(16, 3), QPointF(4, 3), QPointF(4, 17), QPointF(6, 17)}));
        break;
    case LineIcon::refresh:
        // Starts at 60° and sweeps 300°, leaving the upper right open for the arrowhead near (15,
        // 2.5).
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15, 2.5), QPointF(16.2, 5.2), QPointF(13.5, 6.8)}));
        break;
    case LineIcon::linkOff:
    case LineIcon::webhook:
        // Two 10 by 7 links whose 3.5 radius rounds each end fully; they overlap by one unit, from
        // x 11.5 to 12.5.
        p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
        if (icon == LineIcon::linkOff) {
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        } else {
            // The webhook's centre dot is filled with the pen off, so its radius of 2 is its whole
            // size.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 12), 2, 2);
        }
        break;
    case LineIcon::phoneFilled:
        // The filled handset at full grid size, with no transform.
        drawFilledHandset(p, color);
        break;
    case LineIcon::sort:
        // Three lines of 16, 11 and 6 units, all starting at x 4.
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17.5), QPointF(10, 17.5));
        break;
    case LineIcon::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        // The upper half of an ellipse centred at y 9 forms the shackle; the two strokes carry it
        // down from y 9 to the body's top at 10.5.
        p.drawArc(QRectF(8, 3.5, 8, 11), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        break;
    case LineIcon::addPhoto:
        // A frame left open at its top right, where a plus is drawn at (19, 5.5).
        p.drawPolyline(QPolygonF(
                {QPointF(14, 5), QPointF(4, 5), QPointF(4, 20), QPointF(19, 20), QPointF(19, 11)}));
        p.drawPolyline(QPolygonF({QPointF(6.5, 17), QPointF(10, 12.5), QPointF(12.5, 15.5),
                                  QPointF(14, 14), QPointF(16.5, 17)}));
        p.drawLine(QPointF(19, 2.5), QPointF(19, 8.5));
        p.drawLine(QPointF(16, 5.5), QPointF(22, 5.5));
        break;
    case LineIcon::send:
        // A closed arrowhead notched at (5.5, 12), with a stroke from that notch into it.
        p.drawPolygon(
                QPolygonF({QPointF(3, 4), QPointF(21, 12), QPointF(3, 20), QPointF(5.5, 12)}));
        p.drawLine(QPointF(5.5, 12), QPointF(12, 12));
        break;
    case LineIcon::search:
    case LineIcon::searchOff:
        // A ring and a handle from its lower right; `searchOff` adds a corner-to-corner slash.
        p.drawEllipse(QRectF(4, 4, 12, 12));
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        if (icon == LineIcon::searchOff)
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case LineIcon::folder: {
        QPainterPath folder;
        // A folder outline whose tab rises from (9.5, 5.5) to (11.5, 8.5) along its top.
        folder.moveTo(3, 6.5);
        folder.lineTo(3, 19);
        folder.lineTo(21, 19);
        folder.lineTo(21, 8.5);
        folder.lineTo(11.5, 8.5);
        folder.lineTo(9.5, 5.5);
        folder.lineTo(4, 5.5);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case LineIcon::settings: {
        // A cog: eight short teeth around a ring.
        for (int tooth = 0; tooth < 8; ++tooth) {
            // Each tooth is the same radial stroke, from radius 7 to 9.5, drawn after rotating 45°
            // more about the centre; save and restore stop the rotations and translations from
            // adding up.
            p.save();
            p.translate(12, 12);
            p.rotate(tooth * 45.0);
            p.drawLine(QPointF(0, -7), QPointF(0, -9.5));
            p.restore();
        }
        // A ring of radius 6.5 just inside the teeth, and a hub of radius 2.5.
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    }
    case LineIcon::personAdd: {
        // A head and shoulders to the left, and a plus centred at (19, 11).
        p.drawEllipse(QRectF(5, 4, 7, 7));
        QPainterPath shoulders;
        shoulders.moveTo(2.5, 20);
        shoulders.cubicTo(3.5, 14, 13.5, 14, 14.5, 20);
        p.drawPath(shoulders);
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
        break;
    }
    case LineIcon::arrowDown:
        // A shaft ending at the arrowhead's tip at y 19.
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19));
        p.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(12, 19), QPointF(18, 13)}));
        break;
    case LineIcon::callSplit:
        // One call that parts two ways.
        p.drawLine(QPointF(12, 21), QPointF(12, 13));
        // Two arms from the join at (12, 13), each with an arrowhead at its outer top corner.
        p.drawPolyline(QPolygonF({QPointF(5, 4), QPointF(12, 13), QPointF(19, 4)}));
        p.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(5, 4), QPointF(9.5, 4)}));
        p.drawPolyline(QPolygonF({QPointF(14.5, 4), QPointF(19, 4), QPointF(19, 8.5)}));
        break;
    case LineIcon::voicemail:
        // Two circles joined along their bottoms at y 16.
        p.drawEllipse(QRectF(2.5, 8, 8, 8));
        p.drawEllipse(QRectF(13.5, 8, 8, 8));
        p.drawLine(QPointF(6.5, 16), QPointF(17.5, 16));
        break;
    case LineIcon::robot:
        // Body, antenna and side strokes are drawn first; then the pen is turned off to fill the
        // antenna ball and the two eyes.
        p.drawRoundedRect(QRectF(4, 8, 16, 12), 3, 3);
        p.drawLine(QPointF(12, 5), QPointF(12, 8));
        p.drawLine(QPointF(2, 13), QPointF(2, 16));
        p.drawLine(QPointF(22, 13), QPointF(22, 16));
        p.drawLine(QPointF(9.5, 16.5), QPointF(14.5, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 3.8), 1.5, 1.5);
        p.drawEllipse(QPointF(9, 12.5), 1.5, 1.5);
        p.drawEllipse(QPointF(15, 12.5), 1.5, 1.5);
        break;
    case LineIcon::tune:
        // Three full-width lines; the knobs that follow use a white brush with the coloured pen,
        // so each covers its line and shows as a ring with a white centre.
        p.drawLine(QPointF(3, 6), QPointF(21, 6));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawLine(QPointF(3, 18), QPointF(21, 18));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(15, 6), 2.2, 2.2);
        p.drawEllipse(QPointF(8, 12), 2.2, 2.2);
        p.drawEllipse(QPointF(13, 18), 2.2, 2.2);
        break;
    case LineIcon::recordVoice: {
        // A person speaking: a head, shoulders and two sound waves.
        p.drawEllipse(QRectF(3.5, 5, 7, 7));
        // Shoulders under the head, as one open curve.
        QPainterPath shoulders;
        shoulders.moveTo(1.5, 21);
        shoulders.cubicTo(2, 16, 12, 16, 12.5, 21);
        p.drawPath(shoulders);
        // Two arcs from −60° to 60°: waves opening to the right, the second larger and further
        // out.
        p.drawArc(QRectF(11, 4.5, 6, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(12, 1.5, 10, 14), -60 * 16, 120 * 16);
        break;
    }
    case LineIcon::label:
        // A tag pointed at (20.5, 12).
        p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(15.5, 7), QPointF(20.5, 12),
                                 QPointF(15.5, 17), QPointF(3, 17)}));
        break;
    case LineIcon::article:
        // A page with three text lines, the last one shorter.
        p.drawRoundedRect(QRectF(4.5, 3, 15, 18), 2, 2);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
        break;
    case LineIcon::callEnd: {
        // A handset lying on its back, as when a call is put down.
        QPainterPath handset;
        // A closed outline with the earpiece and mouthpiece at either side and a curved bridge
        // between them.
        handset.moveTo(2.5, 15.5);
        handset.lineTo(2.5, 12.5);
        handset.cubicTo(7, 8, 17, 8, 21.5, 12.5);
        handset.lineTo(21.5, 15.5);
        handset.lineTo(17, 15.5);
        handset.lineTo(16.5, 12.5);
        handset.cubicTo(13.5, 11.5, 10.5, 11.5, 7.5, 12.5);
        handset.lineTo(7, 15.5);
        handset.closeSubpath();
        p.drawPath(handset);
        break;
    }
    case LineIcon::volumeUp:
        // A speaker shape, then two arcs from −60° to 60° as sound waves, the second one wider.
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7, 9), QPointF(12, 4.5), QPointF(12, 19.5),
                                 QPointF(7, 15), QPointF(3, 15)}));
        p.drawArc(QRectF(11, 8, 5, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(11, 4, 10, 16), -60 * 16, 120 * 16);
        break;
    case LineIcon::globe:
        // A ring, a narrower ellipse for a meridian, and the equator.
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case LineIcon::checklist:
        // Two ticks at the left, each with a line to its right.
        p.drawPolyline(QPolygonF({QPointF(2.5, 7), QPointF(4.5, 9), QPointF(8, 5)}));
        p.drawPolyline(QPolygonF({QPointF(2.5, 16), QPointF(4.5, 18), QPointF(8, 14)}));
        p.drawLine(QPointF(11, 7), QPointF(21, 7));
        p.drawLine(QPointF(11, 16), QPointF(21, 16));
        break;
    case LineIcon::table:
        // A frame split by two row lines and one column line at x 10.
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p.drawLine(QPointF(3, 15), QPointF(21, 15));
        p.drawLine(QPointF(10, 4), QPointF(10, 20));
        break;
    case LineIcon::play:
        // Filled, with the pen still on, so the round-joined 2-unit outline rounds the triangle's
        // corners.
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
        break;
    case LineIcon::pause:
        p.setBrush(color);
        // Two filled bars, also rounded at the corners by the pen.
        p.drawRect(QRectF(6.5, 5, 3.5, 14));
        p.drawRect(QRectF(14, 5, 3.5, 14));
        break;
    case LineIcon::parking:
        // A "P" on a road sign.
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        // The P's stem, and its top stroke out to x 13.
        p.drawPolyline(QPolygonF({QPointF(9.5, 17), QPointF(9.5, 7), QPointF(13, 7)}));
        p.drawArc(QRectF(10.5, 7, 5, 5.5), -90 * 16, 180 * 16);
        p.drawLine(QPointF(9.5, 12.5), QPointF(13, 12.5));
        break;
    case LineIcon::backspace:
        // A key shape pointed at (2.5, 12), with a cross inside.
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(21, 5), QPointF(21, 19), QPointF(8, 19),
                                 QPointF(2.5, 12)}));
        p.drawLine(QPointF(11, 9), QPointF(17, 15));
        p.drawLine(QPointF(17, 9), QPointF(11, 15));
        break;
    case LineIcon::paste:
        // A board, a clip on its top edge, and two lines of text.
        p.drawRoundedRect(QRectF(5, 4.5, 14, 16.5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(9, 2.5, 6, 4), 1, 1);
        p.drawLine(QPointF(8.5, 11), QPointF(15.5, 11));
        p.drawLine(QPointF(8.5, 15), QPointF(15.5, 15));
        break;
    case LineIcon::cloudDone:
    case LineIcon::cloudOff:
    case LineIcon::cloudSync: {
        // One cloud outline shared by three icons; each adds a tick, a slash, or a circular arrow.
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.cubicTo(3, 19, 2, 13.5, 6, 12.5);
        cloud.cubicTo(6.5, 7, 14, 5, 17, 10);
        cloud.cubicTo(21.5, 10, 23, 18, 18, 19);
        cloud.closeSubpath();
        p.drawPath(cloud);
        if (icon == LineIcon::cloudDone) {
            p.drawPolyline(QPolygonF({QPointF(9, 14.5), QPointF(11.5, 17), QPointF(15.5, 12.5)}));
        } else if (icon == LineIcon::cloudOff) {
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        } else {
            // For cloudSync, an arc from 90° through 240° inside the cloud, with a short stroke
            // from its top end.
            p.drawArc(QRectF(9, 11, 6, 6), 90 * 16, 240 * 16);
            p.drawLine(QPointF(12, 11), QPointF(13.5, 9.8));
        }
        break;
    }
    case LineIcon::dragHandle:
        // Two full-width lines at y 9 and 15.
        p.drawLine(QPointF(4, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(20, 15));
        break;
    case LineIcon::visibility:
    case LineIcon::visibilityOff: {
        QPainterPath eye;
        // Two quadratic curves meet at the corners x 2 and 22, bulging up and down to make the
        // eye; the pupil has radius 3.
        eye.moveTo(2, 12);
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == LineIcon::visibilityOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case LineIcon::key:
        // A ring, a shaft to the right, and two teeth hanging from the shaft.
        p.drawEllipse(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case LineIcon::radioChecked:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // The outer ring is unfilled; the brush is set only for the inner dot of radius 5.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        break;
    case LineIcon::radioUnchecked:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    case LineIcon::login:
        // A door frame open on the right, with an arrow going in.
        p.drawPolyline(QPolygonF(
                {QPointF(13, 3.5), QPointF(20.5, 3.5), QPointF(20.5, 20.5), QPointF(13, 20.5)}));
        // An arrow from the left into the frame, its tip at x 15, past the frame's opening at x
        // 13.
        p.drawLine(QPointF(3.5, 12), QPointF(15, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 8), QPointF(15, 12), QPointF(11, 16)}));
        break;
    case LineIcon::contactPhone: {
        // A contact card: a person on the left, a small handset on the right.
        p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2, 2);
        // A head with shoulders beneath it on the card's left half.
        p.drawEllipse(QRectF(6, 8, 4, 4));
        QPainterPath shoulders;
        shoulders.moveTo(4.8, 16.5);
        shoulders.cubicTo(5.5, 13.5, 10.5, 13.5, 11.2, 16.5);
        p.drawPath(shoulders);
        QPainterPath handset;
        handset.moveTo(14.5, 8);
        handset.cubicTo(14, 11, 15.5, 14, 18.5, 16);
        p.drawPath(handset);
        p.drawLine(QPointF(14.5, 8), QPointF(16, 8));
        p.drawLine(QPointF(18.5, 16), QPointF(19, 14.5));
        break;
    }
    case LineIcon::addReaction:
        // A smiling face with a plus at its upper right.
        p.drawArc(QRectF(3, 5, 15, 15), 30 * 16, 330 * 16);
        // Eyes as round dots, inside a face ring left open at its upper right (from 0° to 30°)
        // where the plus is drawn.
        p.drawPoint(QPointF(8, 11));
        p.drawPoint(QPointF(13, 11));
        // From 200° sweeping 140° gives the lower arc of a smile.
        p.drawArc(QRectF(7, 11, 7, 5), 200 * 16, 140 * 16);
        p.drawLine(QPointF(19, 2.5), QPointF(19, 9.5));
        p.drawLine(QPointF(15.5, 6), QPointF(22.5, 6));
        break;
    case LineIcon::reply:
        // Arrowhead pointing left; the shaft leaves it at y 10.5 and bends down to (20.5, 19).
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(3.5, 10.5), QPointF(9, 16)}));
        {
            QPainterPath path;
            path.moveTo(4, 10.5);
            path.lineTo(13, 10.5);
            path.cubicTo(18, 10.5, 20.5, 13.5, 20.5, 19);
            p.drawPath(path);
        }
        break;
    case LineIcon::download:
        // An arrow down into an open tray along the bottom.
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
        p.drawPolyline(
                QPolygonF({QPointF(4, 16), QPointF(4, 20.5), QPointF(20, 20.5), QPointF(20, 16)}));
        break;
    case LineIcon::file:
    case LineIcon::pdf:
        // A page with its top right corner cut; the polyline draws the fold. `pdf` adds two text
        // lines.
        p.drawPolygon(QPolygonF({QPointF(5, 2.5), QPointF(14, 2.5), QPointF(19.5, 8),
                                 QPointF(19.5, 21.5), QPointF(5, 21.5)}));
        p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 8), QPointF(19.5, 8)}));
        if (icon == LineIcon::pdf) {
            p.drawLine(QPointF(8, 13), QPointF(16, 13));
            p.drawLine(QPointF(8, 17), QPointF(14, 17));
        }
        break;
    }
}

} // namespace

QPixmap lineIconPixmap(LineIcon icon, const QColor &color, int size)
{
    // Drawn at twice the logical size with a device pixel ratio of 2, so a 16-pixel icon is a 32
    // by 32 pixmap that still measures 16 logical pixels.
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto `size` logical pixels: at size 20 the scale is 0.833, so the
    // 3-to-21 ring lands at 2.5 to 17.5.
    painter.scale(size / 24.0, size / 24.0);
    drawIcon(painter, icon, color);
    return pixmap;
}

QIcon lineIcon(LineIcon icon, const QColor &color, int size)
{
    // The icon holds that single pixmap, drawn at `size` logical pixels.
    return QIcon(lineIconPixmap(icon, color, size));
}

QToolButton *lineIconButton(const QString &name, LineIcon icon, const QColor &color, int size,
                            QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    // Auto-raise leaves the button flat until the pointer is over it; the icon size equals the
    // pixmap's logical size, so the icon is shown without rescaling.
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(lineIcon(icon, color, size));
    button->setIconSize(QSize(size, size));
    return button;
}
