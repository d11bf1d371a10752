#include "chat/fax/fax_pdf.h"

#include "chat/fax/grey_image_pdf.h"
#include "utils/outside_picture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QImage decodeUpright(const QByteArray &bytes)
{
    // Upright, and kept at the fax bound: a JPEG is read at that scale already, other formats
    // (BMP, for one) decode whole within the fax's larger bound before they are scaled.
    OutsidePicture::Decoded decoded =
            OutsidePicture::decode(bytes, OutsidePicture::faxed, &FaxPdf::boundedSize);
    if (decoded.image.isNull())
        throw FaxPdfFormatError(decoded.refusal);
    return decoded.image;
}

// Transparent parts show as the white of the paper, as a viewer would show them.
QImage onWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

} // namespace

QSize FaxPdf::boundedSize(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= maxWidth && h <= maxHeight)
        return size;
    const double scale = std::min(double(maxWidth) / w, double(maxHeight) / h);
    const int width = std::max(1, int(std::lround(w * scale)));
    const int height = std::max(1, int(std::lround(double(width) * h / w)));
    return QSize(width, height);
}

QByteArray FaxPdf::convert(const QByteArray &imageBytes)
{
    // Decoded at the bounded size already.
    const QImage grey =
            onWhite(decodeUpright(imageBytes)).convertToFormat(QImage::Format_Grayscale8);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "PNG");
    return GreyImagePdf::write(QSizeF(pageWidth, pageHeight), png);
}

QCoro::Task<QByteArray> FaxPdf::imageBytesToPdf(QByteArray imageBytes)
{
    // On the picture loader's workers, like every picture from outside, in its turn: counted
    // at the fax's whole bound, it runs alone unless it fits beside what runs.
    std::function<QByteArray()> work = [imageBytes] { return convert(imageBytes); };
    try {
        const QByteArray pdf = co_await OutsidePicture::decoders().run<QByteArray>(
                OutsidePicture::faxed.bytes, nullptr, std::move(work));
        co_return pdf;
    } catch (const FaxPdfFormatError &error) {
        if (!error.refusal.isEmpty())
            OutsidePicture::logRefusal(error.refusal);
        throw;
    }
}
