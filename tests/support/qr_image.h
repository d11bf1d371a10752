#pragma once

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QColor>
#include <QImage>
#include <QString>

// A QR code of `text` as a printed picture: black modules on white, with a quiet zone.
inline QImage qrImage(const QString &text, int side = 320)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(4);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), side, side);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixelColor(x, y, matrix.get(x, y) ? QColor(Qt::black) : QColor(Qt::white));
    }
    return image;
}
