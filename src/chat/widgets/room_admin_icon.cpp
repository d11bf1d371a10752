/*
 * Draws each administration icon as vector strokes on a 24-by-24 grid and turns it into a pixmap
 * or icon of any size. roomAdminIconPixmap prepares a transparent pixmap and a painter scaled from
 * the grid to the requested size. drawIcon then picks the shape from the enum. The document and
 * file icons share one page outline.
 */
#include "chat/widgets/room_admin_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Draws a page with its top-right corner folded. The polygon cuts the corner from (14,3) to
// (19,8), and the polyline draws the fold's inner edge between the same two points.
void drawFileOutline(QPainter &p)
{
    p.drawPolygon(QPolygonF(
            {QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)}));
    p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
}

void drawIcon(QPainter &p, RoomAdminIcon icon, const QColor &color)
{
    // Every shape is stroked with the same 2-unit, round-capped pen and no fill, unless a case
    // changes that, as the dots do.
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case RoomAdminIcon::send:
        // The fourth point at (5.5,12) notches the tail of the arrowhead; a centre line then runs
        // from that notch to (13,12).
        p.drawPolygon(
                QPolygonF({QPointF(3, 4), QPointF(21, 12), QPointF(3, 20), QPointF(5.5, 12)}));
        p.drawLine(QPointF(5.5, 12), QPointF(13, 12));
        break;
    case RoomAdminIcon::printer:
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRoundedRect(QRectF(3, 8, 18, 9), 1.5, 1.5);
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case RoomAdminIcon::phone: {
        QPainterPath handset;
        handset.moveTo(6.5, 3.5);
        handset.lineTo(9.5, 3.5);
        handset.lineTo(11, 8);
        handset.lineTo(8.5, 9.5);
        handset.cubicTo(9.5, 12, 12, 14.5, 14.5, 15.5);
        handset.lineTo(16, 13);
        handset.lineTo(20.5, 14.5);
        handset.lineTo(20.5, 17.5);
        handset.cubicTo(20.5, 19.5, 19, 20.5, 17, 20.5);
        handset.cubicTo(10, 20, 4, 14, 3.5, 7);
        handset.cubicTo(3.5, 5, 4.5, 3.5, 6.5, 3.5);
        p.drawPath(handset);
        break;
    }
    case RoomAdminIcon::moreVertical:
        // The dots are filled rather than stroked: no pen and a brush in the icon colour. Their
        // centres sit at y 5.5, 12 and 18.5, each with radius 2.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int dot = 0; dot < 3; ++dot)
            p.drawEllipse(QPointF(12, 5.5 + dot * 6.5), 2, 2);
        break;
    case RoomAdminIcon::removeCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case RoomAdminIcon::personAdd:
        p.drawEllipse(QRectF(5.5, 4, 7, 7));
        // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the
        // ellipse, forming the shoulders below the head.
        p.drawArc(QRectF(2, 13.5, 14, 12), 0, 180 * 16);
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case RoomAdminIcon::image:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 17.5), QPointF(9, 11.5), QPointF(13, 15.5),
                                  QPointF(15.5, 13), QPointF(20.5, 17.5)}));
        p.drawEllipse(QPointF(15.5, 8.5), 1.5, 1.5);
        break;
    case RoomAdminIcon::document:
        drawFileOutline(p);
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 15), QPointF(16, 15));
        p.drawLine(QPointF(9, 18), QPointF(13.5, 18));
        break;
    case RoomAdminIcon::file:
        drawFileOutline(p);
        break;
    case RoomAdminIcon::folderOpen:
        p.drawPolyline(QPolygonF({QPointF(3, 19), QPointF(3, 5), QPointF(9, 5), QPointF(11, 7.5),
                                  QPointF(19, 7.5), QPointF(19, 10)}));
        p.drawPolygon(
                QPolygonF({QPointF(3, 19), QPointF(6, 10), QPointF(22, 10), QPointF(19, 19)}));
        break;
    case RoomAdminIcon::contacts:
        p.drawRoundedRect(QRectF(5, 2.5, 15, 19), 1.5, 1.5);
        p.drawEllipse(QRectF(10, 7, 5, 5));
        p.drawArc(QRectF(8, 13, 9, 7), 0, 180 * 16);
        p.drawLine(QPointF(3, 7), QPointF(6.5, 7));
        p.drawLine(QPointF(3, 12), QPointF(6.5, 12));
        p.drawLine(QPointF(3, 17), QPointF(6.5, 17));
        break;
    }
}

} // namespace

QPixmap roomAdminIconPixmap(RoomAdminIcon icon, const QColor &color, int size)
{
    // The pixmap is always made at twice the requested size with device pixel ratio 2. For
    // example, size 24 gives a 48-by-48 pixmap that reports 24 logical points.
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales grid units to logical units, on top of the ratio the painter takes from the pixmap.
    // Size 18 scales by 0.75, so the grid's (24,24) lands at (18,18), which is 36 device pixels.
    painter.scale(size / 24.0, size / 24.0);
    drawIcon(painter, icon, color);
    return pixmap;
}

QIcon roomAdminIcon(RoomAdminIcon icon, const QColor &color, int size)
{
    return QIcon(roomAdminIconPixmap(icon, color, size));
}
