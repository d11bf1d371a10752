#include "theme/app_icons.h"

#include "app_variant.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

// The resources live in the static core library, so their registration must be referenced.
static void registerAppIconResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(app_icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace AppIcons {

namespace {

// Each glyph is drawn on a 24 x 24 grid.
void drawGlyph(QPainter &painter, Glyph glyph, const QColor &color)
{
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    switch (glyph) {
    case Glyph::sparkle: {
        const auto star = [](QPointF c, double r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c.x() + r * 0.12, c.y() - r * 0.12, c.x() + r, c.y());
            path.quadTo(c.x() + r * 0.12, c.y() + r * 0.12, c.x(), c.y() + r);
            path.quadTo(c.x() - r * 0.12, c.y() + r * 0.12, c.x() - r, c.y());
            path.quadTo(c.x() - r * 0.12, c.y() - r * 0.12, c.x(), c.y() - r);
            return path;
        };
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(star(QPointF(10.5, 13.5), 8.5));
        painter.drawPath(star(QPointF(19, 5), 3.5));
        painter.drawPath(star(QPointF(19.5, 19.5), 2.2));
        break;
    }
    case Glyph::person:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 8), 4, 4);
        painter.drawChord(QRectF(4, 14, 16, 13), 0, 180 * 16);
        break;
    case Glyph::television:
        painter.drawRoundedRect(QRectF(2.5, 4.5, 19, 13), 2, 2);
        painter.drawLine(QPointF(8, 21), QPointF(16, 21));
        break;
    case Glyph::mailRead: {
        QPainterPath envelope;
        envelope.moveTo(3, 10);
        envelope.lineTo(12, 4);
        envelope.lineTo(21, 10);
        envelope.lineTo(21, 20);
        envelope.lineTo(3, 20);
        envelope.closeSubpath();
        painter.drawPath(envelope);
        painter.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(12, 15.5), QPointF(21, 10)}));
        break;
    }
    case Glyph::systemUpdate:
        painter.drawRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        painter.drawLine(QPointF(12, 7), QPointF(12, 15));
        painter.drawPolyline(QPolygonF({QPointF(9, 12.5), QPointF(12, 15.5), QPointF(15, 12.5)}));
        break;
    case Glyph::openInNew:
        painter.drawPolyline(QPolygonF(
            {QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
        painter.drawLine(QPointF(11, 13), QPointF(20, 4));
        painter.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
        break;
    }
}

} // namespace

QPixmap glyph(Glyph which, int size, const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    drawGlyph(painter, which, color);
    return pixmap;
}

QIcon glyphIcon(Glyph which, const QColor &color)
{
    QIcon icon;
    for (const int size : {16, 20, 24, 32, 48, 64})
        icon.addPixmap(glyph(which, size, color));
    return icon;
}

QString resourcePath(const QString &asset)
{
    return QStringLiteral(":/") + asset;
}

QPixmap appIcon(const QString &asset, int size)
{
    registerAppIconResources();
    QPixmap source(resourcePath(asset));
    if (source.isNull())
        return source;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap scaled =
        source.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QPixmap currentAppIcon(int size)
{
    return appIcon(AppVariant::appIconAsset(), size);
}

} // namespace AppIcons
