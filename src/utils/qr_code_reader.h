#pragma once

#include <QImage>
#include <QStringList>

// The texts of the QR codes found in an image (a camera frame or a picture file), in the order
// the decoder found them; empty when there is none or the image is null.
QStringList readQrCodes(const QImage &image);
