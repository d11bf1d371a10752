#include "chat/fax/fax_pdf.h"

#include "chat/fax/grey_image_pdf.h"
#include "utils/allocation_limit_raise.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>

#include <qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace {

QImage decodeUpright(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format is named, so the reader tells it from the content.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A phone's photo decoded whole passes Qt's image allocation limit, so a large one is read
    // at the fax bound already. The stored pixels may lie on their side: the bound applies to
    // the upright picture.
    const QSize stored = reader.size();
    std::optional<AllocationLimitRaise> raise;
    if (stored.isValid()) {
        const bool sideways =
                reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = sideways ? stored.transposed() : stored;
        const QSize bounded = FaxPdf::boundedSize(upright);
        if (bounded != upright)
            reader.setScaledSize(sideways ? bounded.transposed() : bounded);
        // A reader that cannot scale while reading (BMP, for one) decodes the whole picture
        // before it is scaled.
        if (bounded != upright && !reader.supportsOption(QImageIOHandler::ScaledSize))
            raise.emplace(qint64(stored.width()) * stored.height(),
                          QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel());
    }
    QImage image = reader.read();
    if (image.isNull())
        throw FaxPdfFormatError();
    return image;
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

struct Converted
{
    QByteArray pdf;
    std::exception_ptr error;
};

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
    QImage grey = onWhite(decodeUpright(imageBytes)).convertToFormat(QImage::Format_Grayscale8);
    const QSize bounded = boundedSize(grey.size());
    if (bounded != grey.size())
        grey = grey.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "PNG");
    return GreyImagePdf::write(QSizeF(pageWidth, pageHeight), png);
}

QCoro::Task<QByteArray> FaxPdf::imageBytesToPdf(QByteArray imageBytes)
{
    auto promise = std::make_shared<QPromise<Converted>>();
    QFuture<Converted> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, imageBytes] {
        Converted result;
        try {
            result.pdf = convert(imageBytes);
        } catch (...) {
            result.error = std::current_exception();
        }
        promise->addResult(result);
        promise->finish();
    });
    const Converted converted = co_await future;
    if (converted.error)
        std::rethrow_exception(converted.error);
    co_return converted.pdf;
}
