#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QWidget>

// A PNG of one colour, as the hub sends avatars and icons.
inline QByteArray solidPng(const QColor &color, int side = 64)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The colour a widget shows at `point`, as painted now.
inline QColor shownColor(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}
