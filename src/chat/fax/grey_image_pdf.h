#pragma once

#include <QByteArray>
#include <QSizeF>

// A PDF document of one page of any size in points, holding one 8-bit grey image (DeviceGray,
// Flate) as large as fits with its aspect ratio kept, centred. Written by hand because the
// toolkit's writer rounds page sizes to whole points and embeds grey images as RGB.
namespace GreyImagePdf {

// `png` is the image as PNG. An 8-bit grey, non-interlaced PNG goes in as it stands (its
// compressed rows with their PNG predictors); any other is decoded and its grey rows
// compressed afresh. Throws std::runtime_error when `png` is not an image.
QByteArray write(const QSizeF &pageSize, const QByteArray &png);

} // namespace GreyImagePdf
